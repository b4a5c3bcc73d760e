/*
 * Draws a piece preview on the simulated screen and reads the screen model back to check squares,
 * attributes and surroundings. For each pair of pieces it lays marks over the area, draws one
 * piece and then the second on top, so leftovers and overdrawing both show. The expected pictures
 * are literal strings, and box_row turns screen cells into the same notation so the two compare
 * directly.
 */
#include "game/engine/next_piece.h"

#include <gtest/gtest.h>

#include <string>

#include "front_ends/sim/sim.h"
#include "game/console/console.h"
#include "game/console/screen_model.h"

namespace {

constexpr int BOX_LEFT = 58;
constexpr int BOX_COLUMNS = 12;
// Two marks wider than the box on either side: written from column 56 they reach column 71, so a
// drawing that spills out of the box wipes some of them.
const std::string MARKS(BOX_COLUMNS + 4, '#');

// Columns 58 to 69 of a screen row: "[]" a white square, ' ' a blank, '?' anything else.
std::string box_row(int row) {
    const ScreenCell* line = screen_model().cell[row];
    std::string s;
    // A "[]" pair takes two columns and adds two characters, so character k of the result stands
    // for column 58 + k. The bound on c + 1 makes a lone left half in column 69 a '?' instead of
    // pairing it with column 70.
    for (int c = BOX_LEFT; c < BOX_LEFT + BOX_COLUMNS; ++c) {
        if (line[c].ch == ' ' && line[c].attr.kind == 0) {
            s += ' ';
        } else if (line[c].ch == 0x22 && line[c].attr.kind == 1 && c + 1 < BOX_LEFT + BOX_COLUMNS &&
                   line[c + 1].ch == 0x22 && line[c + 1].attr.kind == 3) {
            s += "[]";
            ++c;
        } else {
            s += '?';
        }
    }
    return s;
}

std::string text_at(int row, int column, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += static_cast<char>(screen_model().cell[row][column + i].ch);
    return s;
}

void write_at(int row, int column, const std::string& text) {
    con_locate(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
    con_write(static_cast<std::uint16_t>(text.size()), text.data());
}

struct Preview {
    int piece;
    const char* name;
    std::uint8_t cell;
    int first_column;  // where the drawing of each preview row begins
    const char* rows[2];
};

const Preview previews[] = {
    {0, "square", 0x2E, 62, {"    [][]    ", "    [][]    "}}, {1, "bar", 0x2A, 60, {"  [][][][]  ", "            "}},
    {2, "S", 0x2B, 61, {"     [][]   ", "   [][]     "}},      {3, "Z", 0x2C, 61, {"   [][]     ", "     [][]   "}},
    {4, "L", 0x2F, 61, {"   [][][]   ", "   []       "}},      {5, "J", 0x29, 61, {"   [][][]   ", "       []   "}},
    {6, "T", 0x2D, 61, {"   [][][]   ", "     []     "}},
};

TEST(NextPiece, EachPieceCentredInItsOwnAttributeOverWhateverWasShownBefore) {
    // The pairs include a piece after itself. The bar fills columns 60 to 67 and the square 62 to
    // 65, so a square after a bar must also blank 60, 61, 66 and 67.
    for (const Preview& before : previews) {
        for (const Preview& p : previews) {
            SCOPED_TRACE(std::string(p.name) + " after " + before.name);
            sim::load("");
            // Marks in and around the preview area show what the drawing covers.
            for (int row = 4; row <= 7; ++row) write_at(row, BOX_LEFT - 2, MARKS);
            draw_next_piece(before.piece);
            draw_next_piece(p.piece);

            const ScreenModel& m = screen_model();
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(box_row(5 + k), p.rows[k]) << "preview row " << k;
                for (int c = BOX_LEFT; c < BOX_LEFT + BOX_COLUMNS; ++c) {
                    const std::uint8_t want = p.rows[k][c - BOX_LEFT] == ' ' ? 0x07 : p.cell;
                    EXPECT_EQ(attr_byte(m.cell[5 + k][c].attr), want) << "row " << 5 + k << " column " << c;
                }
            }
            EXPECT_EQ(text_at(4, BOX_LEFT - 2, MARKS.size()), MARKS);
            EXPECT_EQ(text_at(7, BOX_LEFT - 2, MARKS.size()), MARKS);
            for (int row = 5; row <= 6; ++row) {
                EXPECT_EQ(text_at(row, BOX_LEFT - 2, 2), "##") << row;
                EXPECT_EQ(text_at(row, BOX_LEFT + BOX_COLUMNS, 2), "##") << row;
            }
            // Each preview row is four cells of two columns from its first column;
            // the cursor stays behind the last one and text is back at 07h.
            EXPECT_EQ(m.cursor_row, 6);
            // For the square this is 62 + 8 = 70, the first column past the box, which must still
            // hold its mark.
            EXPECT_EQ(m.cursor_column, p.first_column + 8);
            EXPECT_EQ(attr_byte(m.current), 0x07);
        }
    }
}

}  // namespace
