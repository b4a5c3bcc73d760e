// The look of a column as every front end reads it: its place in a
// full-width character, its character, its style and whether it shows.
#include <gtest/gtest.h>

#include <string_view>

#include "console/cell_view.h"
#include "console/console.h"
#include "console/screen_model.h"

namespace {

using namespace std::string_view_literals;

TEST(CellView, PlaceStyleAndBlankOfEachKindOfColumn) {
    screen_model_reset();
    con_locate(0, 0);
    // 'A' with a flag that does not show, a plain space, a reversed space,
    // 'A' in attribute 00h, the white square, the full-width space plain and
    // reversed.
    con_write("\x1BG\x35" "A\x1BG\x07 \x1BG\x0F \x1BG\x00" "A\x1BG\x2B\x81\xA0\x1BG\x07\x81\x40\x1BG\x0F\x81\x40"sv);
    // A square whose second half carries another attribute: the first rules.
    const std::uint8_t chars[2] = {0x22, 0x22};
    const ConAttr attrs[2] = {{1, 0x08, 0x02, 0}, {3, 0x00, 0x00, 0}};
    con_paint_row(20, 0, 2, chars, attrs);

    struct Case {
        int column;
        CellPlace place;
        char32_t character;
        std::uint8_t style;
        bool blank;
    };
    const Case cases[] = {
        {0, CellPlace::single, U'A', 0x25, false},
        {1, CellPlace::single, U' ', PLAIN_STYLE, true},
        {2, CellPlace::single, U' ', 0x0F, false},
        {3, CellPlace::single, U'A', PLAIN_STYLE, true},
        {4, CellPlace::pair_first, U'\u25A1', 0x2B, false},
        {5, CellPlace::pair_second, U'\u25A1', 0x2B, false},
        {6, CellPlace::pair_first, U'\u3000', PLAIN_STYLE, true},
        {7, CellPlace::pair_second, U'\u3000', PLAIN_STYLE, true},
        {8, CellPlace::pair_first, U'\u3000', 0x0F, false},
        {20, CellPlace::pair_first, U'\u25A1', 0x0A, false},
        {21, CellPlace::pair_second, U'\u25A1', 0x0A, false},
    };
    for (const Case& c : cases) {
        const CellView view = cell_view(screen_model(), 0, c.column);
        EXPECT_EQ(view.place, c.place) << "column " << c.column;
        EXPECT_EQ(cell_character(view), c.character) << "column " << c.column;
        EXPECT_EQ(view.style, c.style) << "column " << c.column;
        EXPECT_EQ(view.blank, c.blank) << "column " << c.column;
    }
}

}  // namespace
