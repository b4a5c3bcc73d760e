// The console: text output, the row painter, the cursor and number fields,
// checked on the screen model the console keeps.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "front_ends/sim/sim.h"
#include "game/console/console.h"
#include "game/console/jis.h"
#include "game/console/screen_model.h"

namespace {

using namespace std::string_view_literals;

void write(std::string_view s) { con_write(static_cast<std::uint16_t>(s.size()), s.data()); }

const ScreenCell& at(int row, int column) { return screen_model().cell[row][column]; }

int attr(int row, int column) { return attr_byte(at(row, column).attr); }

class Console : public ::testing::Test {
protected:
    void SetUp() override { screen_model_reset(); }
};

TEST_F(Console, StartsBlankWithCursorShownAtOrigin) {
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            ASSERT_EQ(at(r, c).ch, ' ');
            ASSERT_EQ(attr(r, c), 0x07);
        }
    EXPECT_EQ(screen_model().cursor_row, 0);
    EXPECT_EQ(screen_model().cursor_column, 0);
    EXPECT_TRUE(screen_model().cursor_shown);
}

TEST_F(Console, FullWidthTakesTwoColumnsAndHalfWidthOne) {
    con_locate(4, 10);
    write("A\x81\xA0\xB1Z"sv);  // "A", white square, half-width katakana, "Z"
    EXPECT_EQ(at(4, 10).ch, 'A');
    EXPECT_EQ(at(4, 10).attr.kind, 0);
    EXPECT_EQ(at(4, 11).attr.kind, 1);
    EXPECT_EQ(at(4, 12).attr.kind, 3);
    EXPECT_EQ(at(4, 11).ch, 0x22);  // JIS 2222h
    EXPECT_EQ(at(4, 12).ch, 0x22);
    EXPECT_EQ(at(4, 13).ch, 0xB1);
    EXPECT_EQ(at(4, 14).ch, 'Z');
    EXPECT_EQ(screen_model().cursor_column, 15);

    con_locate(5, 0);
    write("\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0"sv);
    EXPECT_EQ(screen_model().cursor_column, 20);
}

TEST_F(Console, TextAndPainterGiveTheSameCells) {
    // A piece cell (0x2E) as text after ESC "G", and by the row painter.
    con_locate(3, 32);
    write("\x1BG\x2E\x81\xA0\x1BG\x07"sv);
    row_attrs[0].flags = 0x28;
    row_attrs[0].color = 6;
    row_attrs[1].flags = 0x28;
    row_attrs[1].color = 6;
    con_paint_row(32, 4, 2, row_chars, row_attrs);
    for (int c = 32; c < 34; ++c) {
        EXPECT_EQ(at(3, c).ch, at(4, c).ch);
        EXPECT_EQ(at(3, c).attr.kind, at(4, c).attr.kind);
        EXPECT_EQ(attr(3, c), 0x2E);
        EXPECT_EQ(attr(4, c), 0x2E);
    }
    // Erasing: colour 0 without flags, either way.
    write("\x1BG\x00\x81\xA0\x1BG\x07"sv);
    EXPECT_EQ(attr(3, 34), 0x00);
    EXPECT_EQ(at(3, 34).attr.kind, 1);
}

TEST_F(Console, AttributeOutlivesTheWriteThatSetIt) {
    write("\x1BG\x0F"sv);
    write("x"sv);
    con_set_color(0x08, 7);
    write("y"sv);
    con_set_color(0x00, 7);
    write("z"sv);
    EXPECT_EQ(attr(0, 0), 0x0F);
    EXPECT_EQ(attr(0, 1), 0x0F);
    EXPECT_EQ(attr(0, 2), 0x07);
}

TEST_F(Console, ControlsAndCursorSequences) {
    write("ab\rc\n"sv);
    EXPECT_EQ(at(0, 0).ch, 'c');
    EXPECT_EQ(at(0, 1).ch, 'b');
    EXPECT_EQ(screen_model().cursor_row, 1);
    EXPECT_EQ(screen_model().cursor_column, 1);  // LF keeps the column

    struct Case {
        std::string_view seq;
        int row, column;
    } cases[] = {
        {"\x1B[23;1H"sv, 22, 0}, {"\x1B[5;10H"sv, 4, 9}, {"\x1B[H"sv, 0, 0},
        {"\x1B[0;0H"sv, 0, 0},   {"\x1B[7H"sv, 6, 0},    {"\x1B[99999999999999;123456789H"sv, 24, 79},
        {"\x1B[;5H"sv, 0, 4},
    };
    for (const Case& c : cases) {
        con_locate(10, 10);
        write(c.seq);
        EXPECT_EQ(screen_model().cursor_row, c.row) << c.seq.substr(1);
        EXPECT_EQ(screen_model().cursor_column, c.column) << c.seq.substr(1);
    }
}

TEST_F(Console, LineFeedOnTheLastRowScrolls) {
    con_locate(24, 5);
    write("X\r\nY"sv);
    EXPECT_EQ(at(23, 5).ch, 'X');
    EXPECT_EQ(at(24, 0).ch, 'Y');
    EXPECT_EQ(at(24, 5).ch, ' ');
    EXPECT_EQ(screen_model().cursor_row, 24);
}

TEST_F(Console, ClearScreenBlanksEverything) {
    con_locate(7, 7);
    write("\x1BG\x2A\x81\xA0"sv);
    write("\x1B[2J"sv);
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            ASSERT_EQ(at(r, c).ch, ' ');
            ASSERT_EQ(at(r, c).attr.kind, 0);
        }
    EXPECT_EQ(attr(7, 7), 0x07);
}

bool last_mode = false;
int mode_calls = 0;

TEST_F(Console, FullScreenBrackets) {
    screen_model_set_mode_hook([](bool on) {
        last_mode = on;
        ++mode_calls;
    });
    mode_calls = 0;
    write("\x1B#"sv);
    EXPECT_TRUE(screen_model().full_screen);
    EXPECT_TRUE(last_mode);
    write("\x1B\""sv);
    EXPECT_FALSE(screen_model().full_screen);
    EXPECT_FALSE(last_mode);
    EXPECT_EQ(mode_calls, 2);
    screen_model_set_mode_hook(nullptr);
    // Neither leaves a mark on the screen.
    EXPECT_EQ(at(0, 0).ch, ' ');
    EXPECT_EQ(screen_model().cursor_column, 0);
}

TEST_F(Console, PutNumberFields) {
    struct Case {
        std::uint16_t width;
        std::uint32_t value;
        std::string_view shown;
    } cases[] = {
        {10, 0, "         0"}, {10, 50000, "     50000"},       {6, 1234567, "234567"},
        {6, 42, "    42"},     {10, 4294967295u, "4294967295"}, {1, 10, "0"},
    };
    for (const Case& c : cases) {
        screen_model_reset();
        con_locate(10, 14);
        char buffer[10];
        put_number(c.width, buffer, c.value);
        std::string got;
        for (int i = 0; i < c.width; ++i) got += static_cast<char>(at(10, 14 + i).ch);
        EXPECT_EQ(got, c.shown) << c.value;
        EXPECT_EQ(screen_model().cursor_column, 14 + c.width);
    }
    screen_model_reset();
    con_locate(3, 3);
    put_number(0, nullptr, 123);
    EXPECT_EQ(screen_model().cursor_column, 3);
}

TEST_F(Console, PainterCountZeroAndClipping) {
    for (int row : {0, 19, 24, 25, 200, 255})
        con_paint_row(32, static_cast<std::uint8_t>(row), 0, row_chars, row_attrs);
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLUMNS; ++c) ASSERT_EQ(at(r, c).ch, ' ');

    for (auto& a : row_attrs) a.flags = 0x28, a.color = 2;
    con_paint_row(70, 3, 20, row_chars, row_attrs);  // runs off the right edge
    con_paint_row(0, 25, 20, row_chars, row_attrs);  // below the screen
    for (int c = 70; c < 80; ++c) EXPECT_EQ(attr(3, c), 0x2A);
    EXPECT_EQ(at(3, 70).attr.kind, 1);
    EXPECT_EQ(at(3, 79).attr.kind, 3);
    EXPECT_EQ(attr(3, 69), 0x07);
    for (auto& a : row_attrs) a.flags = 0, a.color = 7;
}

// The last column: the row right after a line's end is where a fault shows,
// so these cases look at it too.
TEST_F(Console, TextWrapsAfterTheLastColumn) {
    con_locate(3, 79);
    write("x"sv);
    EXPECT_EQ(at(3, 79).ch, 'x');
    EXPECT_EQ(screen_model().cursor_row, 4);
    EXPECT_EQ(screen_model().cursor_column, 0);
    write("y"sv);
    EXPECT_EQ(at(4, 0).ch, 'y');
    EXPECT_EQ(sim::row_text(3), std::string(79, ' ') + "x");
    EXPECT_EQ(sim::row_text(4), "y" + std::string(79, ' '));

    // A full-width character that ends in the last column fits, then wraps.
    con_locate(6, 78);
    write("\x81\xA0"sv);
    EXPECT_EQ(at(6, 78).attr.kind, 1);
    EXPECT_EQ(at(6, 79).attr.kind, 3);
    EXPECT_EQ(screen_model().cursor_row, 7);
    EXPECT_EQ(screen_model().cursor_column, 0);
    EXPECT_EQ(sim::row_text(7), std::string(80, ' '));

    // On the last row the wrap scrolls: the character moves up with its row.
    con_locate(24, 79);
    write("z"sv);
    EXPECT_EQ(at(23, 79).ch, 'z');
    EXPECT_EQ(sim::row_text(24), std::string(80, ' '));
    EXPECT_EQ(screen_model().cursor_row, 24);
    EXPECT_EQ(screen_model().cursor_column, 0);
}

TEST_F(Console, AFullWidthCharacterIsNeverSplitAtTheEndOfALine) {
    con_locate(5, 79);
    write("\x81\xA0"sv);  // one column left: the square goes whole to the next line
    EXPECT_EQ(at(5, 79).ch, ' ');
    EXPECT_EQ(at(5, 79).attr.kind, 0);
    EXPECT_EQ(at(6, 0).attr.kind, 1);
    EXPECT_EQ(at(6, 1).attr.kind, 3);
    EXPECT_EQ(at(6, 0).ch, 0x22);
    EXPECT_EQ(at(6, 1).ch, 0x22);
    EXPECT_EQ(screen_model().cursor_row, 6);
    EXPECT_EQ(screen_model().cursor_column, 2);
    EXPECT_EQ(sim::row_text(5), std::string(80, ' '));
    EXPECT_EQ(sim::row_text(6), "\u25A1" + std::string(78, ' '));
}

TEST_F(Console, ThePainterClipsAtTheLastColumn) {
    for (auto& a : row_attrs) a.flags = 0x28, a.color = 2;
    struct Case {
        int column;
        const char* what;
    } cases[] = {
        {60, "a run that ends in the last column"},
        {70, "a run past the edge, cut between two squares"},
        {71, "a run past the edge, cut inside a square"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen_model_reset();
        for (int row : {3, 24})
            con_paint_row(static_cast<std::uint8_t>(c.column), static_cast<std::uint8_t>(row), 20, row_chars,
                          row_attrs);
        for (int row : {3, 24}) {
            for (int col = c.column; col < 80; ++col) EXPECT_EQ(attr(row, col), 0x2A) << row << "," << col;
            EXPECT_EQ(attr(row, c.column - 1), 0x07) << row;
        }
        // The painted squares, and at an odd start a blank where the last
        // square lost its second half to the edge.
        const int squares = (80 - c.column) / 2;
        std::string painted;
        for (int k = 0; k < squares; ++k) painted += "\u25A1";
        const std::string row_text =
            std::string(static_cast<std::size_t>(c.column), ' ') + painted + ((80 - c.column) % 2 ? " " : "");
        EXPECT_EQ(sim::row_text(3), row_text);
        EXPECT_EQ(at(3, 79).attr.kind, (80 - c.column) % 2 ? 0 : 3);
        // Nothing lands on the row below, nor anywhere past the last row.
        EXPECT_EQ(sim::row_text(4), std::string(80, ' '));
        for (int col = 0; col < 80; ++col) ASSERT_EQ(attr(4, col), 0x07) << col;
        EXPECT_EQ(screen_model().cursor_row, 0);
        EXPECT_EQ(screen_model().cursor_column, 0);
        EXPECT_TRUE(screen_model().cursor_shown);
    }
    for (auto& a : row_attrs) a.flags = 0, a.color = 7;
}

TEST_F(Console, OverwritingHalfOfAWideCharacterLeavesNoHalf) {
    write("\x81\xA0\x81\xA0"sv);  // columns 0-1 and 2-3
    con_locate(0, 1);
    write("x"sv);  // over the second half of the first square
    EXPECT_EQ(at(0, 0).ch, ' ');
    EXPECT_EQ(at(0, 0).attr.kind, 0);
    con_locate(0, 2);
    row_attrs[0].kind = 0;  // a single column over the first half of the second square
    con_paint_row(2, 0, 1, reinterpret_cast<const std::uint8_t*>("y"), row_attrs);
    row_attrs[0].kind = 1;
    EXPECT_EQ(at(0, 3).ch, ' ');
    EXPECT_EQ(at(0, 3).attr.kind, 0);
    EXPECT_EQ(sim::row_text(0).substr(0, 4), " xy ");
}

TEST_F(Console, BrokenShiftJisAndEscapes) {
    write("\x81"sv);  // a lead byte at the end of one write ...
    write("\xA0"sv);  // ... continues in the next
    EXPECT_EQ(at(0, 0).attr.kind, 1);
    write("\x81\x0D"sv);  // lead byte, then no trail byte: a mark, then the CR is carried out
    EXPECT_EQ(at(0, 2).ch, '?');
    EXPECT_EQ(screen_model().cursor_column, 0);
    con_locate(1, 0);
    write("\x1B\x81\xA0"sv);  // an escape cut short by a character
    EXPECT_EQ(at(1, 0).attr.kind, 1);
    con_locate(2, 0);
    write("\x1B[12\x81\xA0"sv);  // a cursor sequence cut short
    EXPECT_EQ(at(2, 0).attr.kind, 1);
    con_locate(3, 0);
    write("\x1B[?25h\x1B[3Ja\x1BZb\x80\xFF"sv);  // sequences we do not carry out
    EXPECT_EQ(sim::row_text(3).substr(0, 4), "ab??");
}

// A Shift-JIS pair is stored as its JIS X 0208 code. The trail byte's ranges
// 40h-7Eh and 80h-9Eh give the odd row of a lead byte, 9Fh-FCh the even row
// after it: each range at both ends, for leads of both lead-byte ranges.
TEST_F(Console, ShiftJisPairsAtTheEdgesOfTheTrailRanges) {
    struct Case {
        std::string_view sjis;
        int first, second;
        const char* shown;
    } cases[] = {
        {"\x81\x40"sv, 0x21, 0x21, "\u3000"}, {"\x81\x7E"sv, 0x21, 0x5F, "\u00D7"},
        {"\x81\x80"sv, 0x21, 0x60, "\u00F7"}, {"\x81\x9E"sv, 0x21, 0x7E, "\u25C7"},
        {"\x81\x9F"sv, 0x22, 0x21, "\u25C6"}, {"\x81\xFC"sv, 0x22, 0x7E, "\u25EF"},
        {"\x88\x9F"sv, 0x30, 0x21, "\u4E9C"}, {"\x88\xFC"sv, 0x30, 0x7E, "\u852D"},
        {"\x9F\x40"sv, 0x5D, 0x21, "\u6A97"}, {"\x9F\x7E"sv, 0x5D, 0x5F, "\u6BEF"},
        {"\x9F\x80"sv, 0x5D, 0x60, "\u9EBE"}, {"\x9F\x9E"sv, 0x5D, 0x7E, "\u6CBE"},
        {"\x9F\x9F"sv, 0x5E, 0x21, "\u6CBA"}, {"\x9F\xFC"sv, 0x5E, 0x7E, "\u6ECC"},
        {"\xE0\x40"sv, 0x5F, 0x21, "\u6F3E"}, {"\xE0\x9E"sv, 0x5F, 0x7E, "\u71FC"},
        {"\xE0\x9F"sv, 0x60, 0x21, "\u71F9"}, {"\xE0\xFC"sv, 0x60, 0x7E, "\u73F1"},
        {"\xEA\x9E"sv, 0x73, 0x7E, "\u9FA0"}, {"\xEA\x9F"sv, 0x74, 0x21, "\u582F"},
    };
    for (const Case& c : cases) {
        screen_model_reset();
        write(c.sjis);
        const int code = static_cast<std::uint8_t>(c.sjis[0]) << 8 | static_cast<std::uint8_t>(c.sjis[1]);
        SCOPED_TRACE(::testing::Message() << std::hex << code << "h");
        EXPECT_EQ(at(0, 0).attr.kind, 1);
        EXPECT_EQ(at(0, 1).attr.kind, 3);
        EXPECT_EQ(int(at(0, 0).ch), c.first);
        EXPECT_EQ(int(at(0, 1).ch), c.second);
        EXPECT_EQ(sim::row_text(0), c.shown + std::string(78, ' '));
    }
}

// Any bytes, any positions, any counts: the model stays whole.
TEST_F(Console, ArbitraryInputKeepsTheModelConsistent) {
    std::mt19937 rng(12345);
    std::uint8_t chars[300];
    ConAttr attrs[300];
    char text[300];
    for (int round = 0; round < 20000; ++round) {
        const int n = static_cast<int>(rng() % 300);
        switch (rng() % 4) {
        case 0:
            for (int i = 0; i < n; ++i) text[i] = static_cast<char>(rng());
            con_write(static_cast<std::uint16_t>(n), text);
            break;
        case 1:
            for (int i = 0; i < n; ++i) {
                chars[i] = static_cast<std::uint8_t>(rng());
                attrs[i] = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                            static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
            }
            con_paint_row(static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng() % 30),
                          static_cast<std::uint16_t>(n), chars, attrs);
            break;
        case 2: con_locate(static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())); break;
        default: con_set_color(static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())); break;
        }
        const ScreenModel& m = screen_model();
        ASSERT_LT(m.cursor_row, SCREEN_ROWS);
        ASSERT_LT(m.cursor_column, SCREEN_COLUMNS);
        for (int r = 0; r < SCREEN_ROWS; ++r)
            for (int c = 0; c < SCREEN_COLUMNS; ++c) {
                const std::uint8_t kind = m.cell[r][c].attr.kind;
                ASSERT_TRUE(kind == 0 || kind == 1 || kind == 3);
                if (kind == 1) {
                    ASSERT_TRUE(c + 1 < SCREEN_COLUMNS && m.cell[r][c + 1].attr.kind == 3);
                }
                if (kind == 3) {
                    ASSERT_TRUE(c > 0 && m.cell[r][c - 1].attr.kind == 1);
                }
                ASSERT_LE(m.cell[r][c].attr.color, 7);
                ASSERT_EQ(m.cell[r][c].attr.flags & 0x07, 0);
            }
    }
}

TEST(Jis, CharactersOfTheLayoutAndHelpText) {
    struct Case {
        std::uint8_t first, second;
        char32_t unicode;
    } cases[] = {
        {0x21, 0x41, 0x301C},  // wave dash, 8160h in Shift-JIS
        {0x21, 0x3D, 0x2015},  // horizontal bar, 815Ch
        {0x22, 0x22, 0x25A1},  // white square, 81A0h
        {0x21, 0x21, 0x3000},  // full-width space, 8140h
        {0x22, 0x28, 0x203B},  // reference mark, 81A6h
        {0x22, 0x2B, 0x2190},  // left arrow, 81A9h
        {0x21, 0x61, 0xFF1D},  // full-width equals, 8181h
        {0x30, 0x21, 0x4E9C},  // first kanji of level 1
        {0x29, 0x21, 0x3013},  // unassigned row: geta mark
        {0x85, 0x21, 0x3013},  // outside the table
    };
    for (const Case& c : cases) EXPECT_EQ(jis_to_unicode(c.first, c.second), c.unicode) << int(c.first);
    EXPECT_EQ(single_to_unicode('A'), U'A');
    EXPECT_EQ(single_to_unicode(0xA1), char32_t{0xFF61});
    EXPECT_EQ(single_to_unicode(0xDF), char32_t{0xFF9F});
    EXPECT_EQ(single_to_unicode(0x80), U'?');
    char buf[4];
    EXPECT_EQ(std::string(buf, utf8_encode(0x25A1, buf)), "\xE2\x96\xA1");
    EXPECT_EQ(std::string(buf, utf8_encode(0xFF61, buf)), "\xEF\xBD\xA1");
    EXPECT_EQ(std::string(buf, utf8_encode(0x1F600, buf)), "\xF0\x9F\x98\x80");
}

}  // namespace
