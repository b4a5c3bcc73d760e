// The pixel screen: the console model drawn as the old machine's text screen,
// checked on the pixels of the buffer.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string_view>
#include <vector>

#include "game/console/console.h"
#include "game/console/screen_model.h"
#include "shared/pixels/glyphs.h"
#include "shared/pixels/pixel_screen.h"

namespace {

using namespace std::string_view_literals;

// One bit for each text row, bit 0 being the top one. The shift needs SCREEN_ROWS below 32; 25
// rows give 1FFFFFFh.
constexpr std::uint32_t ALL_ROWS = (1u << SCREEN_ROWS) - 1;
// Colour 0 without brightness. The helpers below count a pixel as lit when it differs from this.
const Rgba BACKGROUND = palette_colour(0, false);

// The text takes the console's current colour, so a test that wants another calls con_set_color
// first. A two-byte Shift JIS character fills two columns.
void write_at(int row, int column, std::string_view sjis) {
    con_locate(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
    con_write(sjis);
}

// Puts one full-width white square (JIS 2222h) at (row, column) in the given
// attribute, as the row painter does for a cell of the well.
void square_at(int row, int column, std::uint8_t flags, std::uint8_t colour) {
    // Each column holds one byte of the JIS code. Its attribute's first field says which half it
    // is: 1 for the first, 3 for the second.
    const std::uint8_t chars[2] = {0x22, 0x22};
    const ConAttr attrs[2] = {{1, flags, colour, 0}, {3, flags, colour, 0}};
    // console_put_run takes the column before the row, the other way round from con_locate and
    // from this helper.
    console_put_run(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row), 2, chars, attrs);
}

// The buffer is one line of PIXEL_WIDTH after another. Nothing checks x and y, so they must lie
// inside the screen.
Rgba pixel(const PixelScreen& screen, int x, int y) { return screen.pixels()[y * PIXEL_WIDTH + x]; }

// The pixels of a block of cells, row after row.
std::vector<Rgba> block(const PixelScreen& screen, int row, int column, int columns) {
    // The result has columns * GLYPH_WIDTH pixels to a line, which is how shows() finds pixel (x,
    // y) in it again.
    std::vector<Rgba> out;
    for (int y = row * GLYPH_HEIGHT; y < (row + 1) * GLYPH_HEIGHT; ++y)
        for (int x = column * GLYPH_WIDTH; x < (column + columns) * GLYPH_WIDTH; ++x)
            out.push_back(pixel(screen, x, y));
    return out;
}

// Whether the block at (row, column) shows glyph rows `lines` (width bits
// each) in `ink` on the background, pixel for pixel.
template <typename Line>
bool shows(const PixelScreen& screen, int row, int column, const Line (&lines)[16], int width, Rgba ink) {
    const std::vector<Rgba> got = block(screen, row, column, width / GLYPH_WIDTH);
    for (int y = 0; y < GLYPH_HEIGHT; ++y)
        for (int x = 0; x < width; ++x) {
            // The highest bit is the leftmost pixel: in a 16-bit line x = 0 tests bit 15 and x =
            // 15 tests bit 0.
            const bool on = (lines[y] >> (width - 1 - x)) & 1;
            if (got[y * width + x] != (on ? ink : BACKGROUND)) return false;
        }
    return true;
}

// Counts pixels of any colour but the background's, however dark they are.
int lit(const std::vector<Rgba>& pixels) {
    int n = 0;
    for (Rgba p : pixels) n += p != BACKGROUND;
    return n;
}

// Pixels that differ by at least a quarter of full strength in some channel:
// a difference a player sees.
int visibly_different(const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
    // Both blocks must be equally large, since a's size bounds the index into b.
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int pa = (a[i] >> shift) & 0xFF, pb = (b[i] >> shift) & 0xFF;
            // 64 is a quarter of the 256 steps of a channel. Three channels are compared and the
            // top byte is left out; the break keeps a pixel that differs in several channels from
            // counting more than once.
            if (pa - pb >= 64 || pb - pa >= 64) {
                ++n;
                break;
            }
        }
    return n;
}

class PixelScreenTest : public ::testing::Test {
protected:
    // The console model outlives a test, while the fixture and its screen are made anew for each
    // one, so the model has to be reset here. con_cursor(1) hides the cursor, whose underline
    // would otherwise add lit pixels.
    void SetUp() override {
        screen_model_reset();
        con_cursor(1);
    }
    // Returns the text rows that were redrawn, as a mask like ALL_ROWS.
    std::uint32_t update() { return screen.update(screen_model()); }
    PixelScreen screen;
};

TEST(Glyphs, TablesHoldTheFontByTheModelsCodes) {
    auto bits = [](auto line) { return std::popcount(static_cast<unsigned>(line)); };
    // The white square 2222h: a closed outline, its sides in every row between.
    const auto& square = FULL_GLYPHS[full_glyph_index(0x22, 0x22)];
    // The first line with at least 12 lit pixels becomes the top edge, and each later one
    // overwrites bottom, which thus ends as the last such line.
    int top = -1, bottom = -1;
    for (int y = 0; y < 16; ++y)
        if (bits(square[y]) >= 12) (top < 0 ? top : bottom) = y;
    // The loop below starts from top, so a glyph without edges has to end the test here.
    ASSERT_GE(top, 0);
    ASSERT_GT(bottom, top + 8);
    // Two lit pixels in a line are the left and right sides with nothing between them.
    for (int y = top + 1; y < bottom; ++y) EXPECT_EQ(bits(square[y]), 2) << "row " << y;
    // The black square 2223h is filled where the white one is hollow.
    EXPECT_GE(bits(FULL_GLYPHS[full_glyph_index(0x22, 0x23)][(top + bottom) / 2]), 12);

    struct Case {
        const char* what;
        int glyph_bits;
        bool shown;
    };
    auto total = [&](const auto& glyph) {
        int n = 0;
        for (auto line : glyph) n += bits(line);
        return n;
    };
    // Only whether a glyph has any pixel is compared, not its shape. Bytes 80h and E0h are there
    // to show that codes outside the ASCII and katakana ranges are blank.
    const Case cases[] = {
        {"space", total(HALF_GLYPHS[0x20]), false},
        {"A", total(HALF_GLYPHS[0x41]), true},
        {"~", total(HALF_GLYPHS[0x7E]), true},
        {"katakana A1h", total(HALF_GLYPHS[0xA1]), true},
        {"katakana DFh", total(HALF_GLYPHS[0xDF]), true},
        {"byte 80h", total(HALF_GLYPHS[0x80]), false},
        {"byte E0h", total(HALF_GLYPHS[0xE0]), false},
        {"full-width space 2121h", total(FULL_GLYPHS[full_glyph_index(0x21, 0x21)]), false},
        {"kanji 7424h", total(FULL_GLYPHS[full_glyph_index(0x74, 0x24)]), true},
        {"unassigned 2F21h", total(FULL_GLYPHS[full_glyph_index(0x2F, 0x21)]), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.glyph_bits > 0, c.shown) << c.what;
    // Both bytes must lie in 21h to 7Eh, or the index is -1; such a result must not be used on
    // FULL_GLYPHS. The last code, 7E7Eh, gets 94 * 94 - 1 = 8835.
    EXPECT_EQ(full_glyph_index(0x20, 0x21), -1);
    EXPECT_EQ(full_glyph_index(0x21, 0x7F), -1);
    EXPECT_EQ(full_glyph_index(0x7E, 0x7E), 94 * 94 - 1);
}

TEST_F(PixelScreenTest, EachCellKindLandsInItsOwnPixels) {
    write_at(3, 10, "A\xB1"sv);     // ASCII, half-width katakana
    // From Shift JIS to JIS: lead 8Ch is 11 past 81h and each lead byte covers two rows, so 21h +
    // 2 * 11 = 37h. Trail 8Eh is below 9Fh, which selects the first of the two rows, and 8Eh - 20h
    // = 6Eh.
    write_at(5, 20, "\x8C\x8E"sv);  // a kanji, JIS 376Eh
    square_at(24, 78, 0x00, 7);     // white square in the last two columns
    EXPECT_EQ(update(), ALL_ROWS);
    const Rgba white = palette_colour(7, false);
    EXPECT_TRUE(shows(screen, 3, 10, HALF_GLYPHS[0x41], 8, white));
    EXPECT_TRUE(shows(screen, 3, 11, HALF_GLYPHS[0xB1], 8, white));
    EXPECT_TRUE(shows(screen, 5, 20, FULL_GLYPHS[full_glyph_index(0x37, 0x6E)], 16, white));
    EXPECT_TRUE(shows(screen, 24, 78, FULL_GLYPHS[full_glyph_index(0x22, 0x22)], 16, white));

    // Nothing outside those cells.
    int elsewhere = 0;
    for (int y = 0; y < PIXEL_HEIGHT; ++y)
        for (int x = 0; x < PIXEL_WIDTH; ++x) {
            const int row = y / GLYPH_HEIGHT, column = x / GLYPH_WIDTH;
            // A full-width character owns two columns, so 21 belongs to the kanji at 20, and 78
            // and 79 to the square.
            const bool inside = (row == 3 && (column == 10 || column == 11)) ||
                                (row == 5 && (column == 20 || column == 21)) || (row == 24 && column >= 78);
            elsewhere += !inside && pixel(screen, x, y) != BACKGROUND;
        }
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(PixelScreenTest, FullWidthCharacterTakesItsLookFromItsFirstColumn) {
    // Second column in another colour: the character is drawn whole in the first's.
    const std::uint8_t chars[2] = {0x22, 0x22};
    // If each half were drawn in its own colour, the right 8 pixels would be in colour 4 and the
    // check below would fail.
    const ConAttr attrs[2] = {{1, 0x00, 2, 0}, {3, 0x00, 4, 0}};
    console_put_run(30, 7, 2, chars, attrs);
    update();
    EXPECT_TRUE(shows(screen, 7, 30, FULL_GLYPHS[full_glyph_index(0x22, 0x22)], 16, palette_colour(2, false)));
}

TEST_F(PixelScreenTest, HalvesWithoutTheirOtherHalfShowNothing) {
    const std::uint8_t chars[3] = {0x22, 0x22, 0x22};
    // Flag 08h is reverse. It makes a blank cell solid, so a stray half of a glyph would show up
    // as holes.
    const ConAttr lone_first[1] = {{1, 0x08, 7, 0}};
    const ConAttr lone_second[1] = {{3, 0x08, 7, 0}};
    console_put_run(10, 2, 1, chars, lone_first);   // kind 1 followed by a single cell
    console_put_run(20, 2, 1, chars, lone_second);  // kind 3 after a single cell
    // There is no column 80 to hold the second half, so the drawing must not look for one past the
    // row's end.
    console_put_run(79, 3, 1, chars, lone_first);   // kind 1 in the last column
    update();
    // Drawn as reversed spaces: solid, but no glyph.
    for (auto [row, column] : {std::pair{2, 10}, {2, 20}, {3, 79}}) {
        const std::vector<Rgba> cell = block(screen, row, column, 1);
        // All 8 * 16 = 128 pixels are lit.
        EXPECT_EQ(lit(cell), GLYPH_WIDTH * GLYPH_HEIGHT) << row << "," << column;
    }
}

TEST_F(PixelScreenTest, ColourZeroWithoutFlagsShowsNothing) {
    con_set_color(0x00, 0);
    // The string fills 1 + 1 + 2 + 2 + 2 = 8 columns, and the block of 10 checked below covers
    // them all.
    write_at(1, 0, "A\xB1\x81\xA0\x81\xA1\x8C\x8E"sv);
    square_at(2, 0, 0x00, 0);
    update();
    EXPECT_EQ(lit(block(screen, 1, 0, 10)), 0);
    EXPECT_EQ(lit(block(screen, 2, 0, 2)), 0);
}

TEST_F(PixelScreenTest, ClosedWellReadsAsASolidWall) {
    // Ten squares of two columns each fill columns 32 to 51. Reversing the hollow square fills its
    // inside and leaves its thin outline dark.
    for (int c = 0; c < 10; ++c) square_at(10, 32 + 2 * c, 0x08, 7);
    for (int c = 0; c < 10; ++c) square_at(11, 32 + 2 * c, 0x08, 7);
    update();
    const std::vector<Rgba> wall = block(screen, 10, 32, 20);
    // The row is 160 by 16 pixels, 2560 in all, so at least 1920 must be lit.
    EXPECT_GE(lit(wall), static_cast<int>(wall.size()) * 3 / 4);
    // Row above row: no gap of background across the whole wall's width.
    for (int y = 0; y < 2 * GLYPH_HEIGHT; ++y) {
        // The 32 pixel lines of both text rows are checked, which includes the seam between the
        // two.
        int lit_in_line = 0;
        for (int x = 32 * GLYPH_WIDTH; x < 52 * GLYPH_WIDTH; ++x)
            lit_in_line += pixel(screen, x, 10 * GLYPH_HEIGHT + y) != BACKGROUND;
        EXPECT_GT(lit_in_line, 0) << "pixel line " << y;
    }
    // The emptied well (squares in colour 0) is background.
    for (int c = 0; c < 10; ++c) square_at(10, 32 + 2 * c, 0x00, 0);
    update();
    EXPECT_EQ(lit(block(screen, 10, 32, 20)), 0);
}

TEST_F(PixelScreenTest, SevenPieceColoursAreToldApart) {
    // 28h is reverse (08h) together with bright (20h). Colour n stands at column 2n, so the
    // squares touch but do not overlap.
    for (int colour = 1; colour <= 7; ++colour) square_at(4, 2 * colour, 0x28, static_cast<std::uint8_t>(colour));
    update();
    std::vector<std::vector<Rgba>> cells;
    for (int colour = 1; colour <= 7; ++colour) cells.push_back(block(screen, 4, 2 * colour, 2));
    for (int a = 0; a < 7; ++a) {
        // Half of the square's 256 pixels, 128, must be lit, and as many must differ visibly
        // between any two colours.
        EXPECT_GE(lit(cells[a]), 16 * 16 / 2) << "colour " << a + 1 << " is solid";
        for (int b = a + 1; b < 7; ++b)
            EXPECT_GE(visibly_different(cells[a], cells[b]), 16 * 16 / 2) << "colours " << a + 1 << " and " << b + 1;
    }
}

TEST_F(PixelScreenTest, FourFlashStatesOfAColourDifferPairwise) {
    // Plain, reversed, bright, and both. Each state gets its own row from 2 to 5 and each colour
    // its own pair of columns.
    const std::uint8_t states[4] = {0x00, 0x08, 0x20, 0x28};
    for (int colour = 1; colour <= 7; ++colour)
        for (int s = 0; s < 4; ++s) square_at(2 + s, 2 * colour, states[s], static_cast<std::uint8_t>(colour));
    update();
    for (int colour = 1; colour <= 7; ++colour) {
        std::vector<std::vector<Rgba>> looks;
        for (int s = 0; s < 4; ++s) looks.push_back(block(screen, 2 + s, 2 * colour, 2));
        // The bound is only 32 of 256 pixels because the two unreversed states light no more than
        // the square's outline and can differ only there.
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                EXPECT_GE(visibly_different(looks[a], looks[b]), 32)
                    << "colour " << colour << ": flags " << int{states[a]} << " and " << int{states[b]};
    }
}

TEST_F(PixelScreenTest, FlagsOtherThanReverseAndBrightDoNotShow) {
    square_at(6, 0, 0x28, 3);
    // These flags add up to F8h. The cell must still match the one with 28h pixel for pixel.
    square_at(6, 2, 0x28 | 0x10 | 0x40 | 0x80, 3);
    update();
    EXPECT_EQ(block(screen, 6, 0, 2), block(screen, 6, 2, 2));
}

TEST_F(PixelScreenTest, RedrawsOnlyTheCellsThatChanged) {
    write_at(0, 0, "SCORE"sv);
    square_at(8, 40, 0x28, 5);
    // The first update of a new screen draws every row, which leaves the second with nothing to
    // do.
    ASSERT_EQ(update(), ALL_ROWS);
    EXPECT_EQ(update(), 0u) << "nothing changed";

    // Paint over the whole buffer: an update may only draw where cells changed.
    const Rgba poison = rgba(1, 2, 3);
    // Painting the buffer does not make the screen redraw, since it is the model's cells that
    // decide what changed. Any pixel that is no longer this colour was drawn by a later update.
    std::fill(screen.pixels(), screen.pixels() + PIXEL_WIDTH * PIXEL_HEIGHT, poison);
    auto drawn_cells = [&] {
        std::set<std::pair<int, int>> cells;
        for (int y = 0; y < PIXEL_HEIGHT; ++y)
            for (int x = 0; x < PIXEL_WIDTH; ++x)
                if (pixel(screen, x, y) != poison) cells.insert({y / GLYPH_HEIGHT, x / GLYPH_WIDTH});
        return cells;
    };

    struct Case {
        const char* what;
        void (*change)();
        std::uint32_t rows;
        std::set<std::pair<int, int>> cells;
    };
    // The cases run in order on one screen and build on each other: the second needs the K of the
    // first, so they cannot be reordered freely.
    const Case cases[] = {
        {"one letter", [] { write_at(0, 1, "K"sv); }, 1u << 0, {{0, 1}}},
        {"the same letter again", [] { write_at(0, 1, "K"sv); }, 0, {}},
        {"a blank over a blank in another colour",
         [] {
             // This colour stays set, so the letters of the last case are written in it too.
             con_set_color(0x00, 3);
             write_at(12, 5, " "sv);
         },
         0,
         {}},
        {"colour of a full-width character's first column",
         [] { square_at(8, 40, 0x28, 6); },
         1u << 8,
         {{8, 40}, {8, 41}}},
        {"second byte of a full-width character",
         [] {
             const std::uint8_t ch = 0x23;  // 2222h becomes 2223h
             // Colour 6 and flags 28h repeat what the case before left there, so the byte is the
             // only thing that changes. Both columns are redrawn because the two bytes make one
             // glyph.
             const ConAttr attr{3, 0x28, 6, 0};
             console_put_run(41, 8, 1, &ch, &attr);
         },
         1u << 8,
         {{8, 40}, {8, 41}}},
        {"two rows",
         [] {
             write_at(2, 79, "x"sv);
             write_at(20, 0, "y"sv);
         },
         1u << 2 | 1u << 20,
         {{2, 79}, {20, 0}}},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(update(), c.rows) << c.what;
        EXPECT_EQ(drawn_cells(), c.cells) << c.what;
        // The paint goes back on after the checks, so that the next case sees its own drawing
        // alone.
        std::fill(screen.pixels(), screen.pixels() + PIXEL_WIDTH * PIXEL_HEIGHT, poison);
    }

    // The model has not changed since the last update, so the full redraw comes from invalidate()
    // alone.
    screen.invalidate();
    EXPECT_EQ(update(), ALL_ROWS);
    EXPECT_EQ(drawn_cells().size(), std::size_t{SCREEN_ROWS * SCREEN_COLUMNS});
    // The K is still white: a cell keeps the colour it was written in, whatever con_set_color sets
    // later.
    EXPECT_TRUE(shows(screen, 0, 1, HALF_GLYPHS[0x4B], 8, palette_colour(7, false)));
}

TEST_F(PixelScreenTest, CursorIsAnUnderlineWhereItStandsWhileShown) {
    // Draws all rows once, so that the masks below hold only what the cursor causes.
    update();
    con_locate(9, 9);
    // 0 shows the cursor and 1 hides it.
    con_cursor(0);
    EXPECT_EQ(update(), 1u << 9);
    const std::vector<Rgba> cell = block(screen, 9, 9, 1);
    // The underline is two pixel lines of 8; the lit last pixel of the cell places it at the
    // bottom.
    EXPECT_EQ(lit(cell), 2 * GLYPH_WIDTH);
    EXPECT_NE(cell.back(), BACKGROUND);
    con_locate(10, 9);
    // Both rows are redrawn: the old one to remove the underline, the new one to draw it.
    EXPECT_EQ(update(), 1u << 9 | 1u << 10);
    EXPECT_EQ(lit(block(screen, 9, 9, 1)), 0);
    con_cursor(1);
    EXPECT_EQ(update(), 1u << 10);
    EXPECT_EQ(lit(block(screen, 10, 9, 1)), 0);
}

TEST(PixelRowsOf, TextRowsToThePixelRowsTheyCover) {
    struct Case {
        std::uint32_t text_rows;
        PixelRows expected;
    };
    // The result is one unbroken span, so rows 3 and 5 take row 4 with them: first 3 * 16 = 48,
    // count (5 - 3 + 1) * 16 = 48. An empty mask gives a count of 0.
    const Case cases[] = {
        {0, {0, 0}},
        {1u << 0, {0, 16}},
        {1u << 24, {384, 16}},
        {1u << 3 | 1u << 5, {48, 48}},
        {ALL_ROWS, {0, PIXEL_HEIGHT}},
    };
    for (const Case& c : cases) {
        const PixelRows got = pixel_rows(c.text_rows);
        EXPECT_EQ(got.first, c.expected.first) << c.text_rows;
        EXPECT_EQ(got.count, c.expected.count) << c.text_rows;
    }
}

}  // namespace
