// The look of a column as every front end reads it: its place in a
// full-width character, its character, its style and whether it shows.
#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "game/console/cell_view.h"
#include "game/console/console.h"
#include "game/console/screen_model.h"

namespace {

using namespace std::string_view_literals;

TEST(CellView, PlaceStyleAndBlankOfEachKindOfColumn) {
    screen_model_reset();
    con_locate(0, 0);
    // 'A' with a flag that does not show, a plain space, a reversed space,
    // 'A' in attribute 00h, the white square, the full-width space plain and
    // reversed.
    con_write(
        "\x1BG\x35"
        "A\x1BG\x07 \x1BG\x0F \x1BG\x00"
        "A\x1BG\x2B\x81\xA0\x1BG\x07\x81\x40\x1BG\x0F\x81\x40"sv);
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

// Each rule alone, on columns holding exactly the kinds and attributes it is
// about: a pair is a first half (kind 1) just before a second (kind 3),
// in the first's attribute; a half without its other half is a space;
// attribute 00h shows nothing, nor does a space, half- or full-width (2121h
// and no other pair), unless reversed; the style keeps reverse, bright and
// the colour, and nothing else.
TEST(CellView, EachRuleOnItsOwn) {
    struct Painted {
        std::uint8_t ch;
        ConAttr attr;
    };
    struct Case {
        const char* rule;
        int from;  // the first column set, on row 10: -1 is the last of row 9, 80 the first of row 11
        std::vector<Painted> columns;
        int column;  // the one looked at
        CellPlace place;
        char32_t character;
        std::uint8_t style;
        bool blank;
    };
    const ConAttr plain{0, 0x00, 0x07, 0}, first{1, 0x00, 0x07, 0}, second{3, 0x00, 0x07, 0};
    const ConAttr first_reversed{1, 0x08, 0x07, 0}, second_reversed{3, 0x08, 0x07, 0};
    const Case cases[] = {
        {"attribute 00h hides a letter", 0, {{'A', {0, 0x00, 0x00, 0}}}, 0, CellPlace::single, U'A', PLAIN_STYLE, true},
        {"colour 0 with bright is not attribute 00h",
         0,
         {{'A', {0, 0x20, 0x00, 0}}},
         0,
         CellPlace::single,
         U'A',
         0x20,
         false},
        {"a plain space shows nothing", 0, {{' ', plain}}, 0, CellPlace::single, U' ', PLAIN_STYLE, true},
        {"a reversed space shows", 0, {{' ', {0, 0x08, 0x02, 0}}}, 0, CellPlace::single, U' ', 0x0A, false},
        {"a bright space shows nothing: only reverse shows a space",
         0,
         {{' ', {0, 0x20, 0x07, 0}}},
         0,
         CellPlace::single,
         U' ',
         PLAIN_STYLE,
         true},
        {"the flags that do not show leave the style",
         0,
         {{'A', {0, 0x50, 0x03, 0}}},
         0,
         CellPlace::single,
         U'A',
         0x03,
         false},
        {"reverse and bright stay in the style",
         0,
         {{'A', {0, 0x28, 0x05, 0}}},
         0,
         CellPlace::single,
         U'A',
         0x2D,
         false},
        {"a half-width katakana is its Unicode form", 0, {{0xB1, plain}}, 0, CellPlace::single, U'\uFF71', 0x07, false},
        {"the full-width space shows nothing",
         0,
         {{0x21, first}, {0x21, second}},
         0,
         CellPlace::pair_first,
         U'\u3000',
         PLAIN_STYLE,
         true},
        {"nor does its second half",
         0,
         {{0x21, first}, {0x21, second}},
         1,
         CellPlace::pair_second,
         U'\u3000',
         PLAIN_STYLE,
         true},
        {"the full-width space reversed shows",
         0,
         {{0x21, first_reversed}, {0x21, second_reversed}},
         0,
         CellPlace::pair_first,
         U'\u3000',
         0x0F,
         false},
        {"a pair that begins with 21h but is no space shows",
         0,
         {{0x21, first}, {0x22, second}},
         0,
         CellPlace::pair_first,
         U'\u3001',
         0x07,
         false},
        {"a pair that ends with 21h but is no space shows",
         0,
         {{0x22, first}, {0x21, second}},
         1,
         CellPlace::pair_second,
         U'\u25C6',
         0x07,
         false},
        {"a second half is drawn in its first half's attribute",
         0,
         {{0x22, {1, 0x08, 0x02, 0}}, {0x22, {3, 0x00, 0x00, 0}}},
         1,
         CellPlace::pair_second,
         U'\u25A1',
         0x0A,
         false},
        {"a first half before a single column is a space",
         0,
         {{0x22, first_reversed}, {'B', plain}},
         0,
         CellPlace::single,
         U' ',
         0x0F,
         false},
        {"a first half before another first half is a space",
         0,
         {{0x22, first_reversed}, {0x22, first}},
         0,
         CellPlace::single,
         U' ',
         0x0F,
         false},
        {"a second half after a single column is a space",
         0,
         {{'B', plain}, {0x22, second_reversed}},
         1,
         CellPlace::single,
         U' ',
         0x0F,
         false},
        // A full-width character never runs from one row into the next.
        {"a second half in the first column is a space",
         -1,
         {{0x22, first}, {0x22, second_reversed}},
         0,
         CellPlace::single,
         U' ',
         0x0F,
         false},
        {"a first half in the last column is a space",
         79,
         {{0x22, first_reversed}, {0x22, second}},
         79,
         CellPlace::single,
         U' ',
         0x0F,
         false},
    };
    // Written into a model of the test's own: the console's writes never
    // leave half a character, and the view must not rely on it.
    screen_model_reset();
    for (const Case& c : cases) {
        ScreenModel model = screen_model();
        for (std::size_t i = 0; i < c.columns.size(); ++i) {
            const int at = 10 * SCREEN_COLUMNS + c.from + static_cast<int>(i);
            model.cell[at / SCREEN_COLUMNS][at % SCREEN_COLUMNS] = {c.columns[i].ch, c.columns[i].attr};
        }
        const CellView view = cell_view(model, 10, c.column);
        EXPECT_EQ(view.place, c.place) << c.rule;
        EXPECT_EQ(cell_character(view), c.character) << c.rule;
        EXPECT_EQ(view.style, c.style) << c.rule;
        EXPECT_EQ(view.blank, c.blank) << c.rule;
    }
}

}  // namespace
