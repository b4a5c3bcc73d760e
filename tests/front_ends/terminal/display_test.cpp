// The display: the bytes it writes to bring a terminal from what it showed to
// a screen model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "front_ends/terminal/display.h"
#include "game/console/screen_model.h"

namespace {

using namespace std::string_view_literals;

constexpr std::string_view SYNC_BEGIN = "\x1b[?2026h"sv;
constexpr std::string_view SYNC_END = "\x1b[?2026l"sv;
constexpr std::string_view CLEAR = "\x1b[m\x1b[2J"sv;

std::string framed(std::string_view body) {
    return std::string(SYNC_BEGIN) + std::string(body) + std::string(SYNC_END);
}

// A screen model built by hand: blank, the cursor hidden.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&model, 0, sizeof model);
        for (auto& line : model.cell)
            for (auto& cell : line) cell = {' ', {0, 0, 7, 0}};
        model.cursor_shown = false;
        model.full_screen = true;
    }

    void put(int row, int column, std::string_view text, std::uint8_t attr = 0x07) {
        for (char ch : text)
            model.cell[row][column++] = {static_cast<std::uint8_t>(ch),
                                         {0, std::uint8_t(attr & 0xF8), std::uint8_t(attr & 7), 0}};
    }
    void put_wide(int row, int column, std::uint8_t first, std::uint8_t second, std::uint8_t attr = 0x07) {
        const std::uint8_t flags = attr & 0xF8, colour = attr & 7;
        model.cell[row][column] = {first, {1, flags, colour, 0}};
        model.cell[row][column + 1] = {second, {3, flags, colour, 0}};
    }

    std::string frame() {
        std::string out;
        display.frame(model, out);
        return out;
    }

    ScreenModel model;
    Display display;
};

TEST_F(DisplayTest, FirstFrameClearsAndDrawsOnlyWhatShows) {
    put(0, 0, "Hi");
    put(5, 10, "x");
    EXPECT_EQ(frame(), framed("\x1b[m\x1b[2J\x1b[HHi\x1b[6;11Hx\x1b[?25l"));
}

TEST_F(DisplayTest, UnchangedModelWritesNothingAndOneCellOnlyItself) {
    put(5, 10, "abc");
    frame();
    EXPECT_EQ(frame(), "");

    put(5, 11, "b");  // the same value again
    EXPECT_EQ(frame(), "");

    put(5, 11, "X");
    // The cursor stands two columns to the right.
    EXPECT_EQ(frame(), framed("\b\bX"));

    put(5, 10, "1");
    put(5, 20, "2");
    put(6, 0, "3");
    EXPECT_EQ(frame(), framed("\b\b1\x1b[9C2\x1b[7H3"));
}

TEST_F(DisplayTest, CursorMovesTakeTheFewestBytes) {
    // "a" at row 5, column 10 leaves the cursor at column 11; then one cell
    // changes. Where two forms are as short, the absolute one is taken.
    struct Case {
        int row, column;
        std::string_view move;
    };
    const Case cases[] = {
        {5, 11, ""sv},  // already there
        {5, 9, "\b\b"sv},        {5, 8, "\b\b\b"sv},
        {5, 7, "\x1b[8G"sv},   // four back: CUB and CHA as long as four BS
        {5, 16, "\x1b[5C"sv},  // CUF, shorter than CHA
        {5, 0, "\r"sv},          {6, 11, "\x1b[B"sv},
        {6, 10, "\x1b[B\b"sv},   {4, 0, "\x1b[5H"sv},  // CUP, as long as CUU and CR
        {7, 40, "\x1b[8;41H"sv}, {20, 70, "\x1b[21;71H"sv},
    };
    for (const Case& c : cases) {
        SetUp();
        Display fresh;
        put(5, 10, "a");
        std::string out;
        fresh.frame(model, out);
        put(c.row, c.column, "b");
        out.clear();
        fresh.frame(model, out);
        EXPECT_EQ(out, framed(std::string(c.move) + "b")) << c.row << "," << c.column;
    }
}

TEST_F(DisplayTest, AttributeIsSentOnlyWhereItChanges) {
    put(3, 4, "ab", 0x02);  // red
    put(3, 6, "cd", 0x02);
    put(3, 8, "e", 0x07);
    EXPECT_EQ(frame(), framed(std::string(CLEAR) + "\x1b[4;5H\x1b[31mabcd\x1b[me\x1b[?25l"));
}

TEST_F(DisplayTest, AttributeChangesSendOnlyWhatDiffers) {
    // Two cells side by side: what comes between them, from one style to the
    // next, is a reset and the new style or only what differs, the shorter.
    struct Case {
        std::uint8_t from, to;
        std::string_view sgr;
    };
    const Case cases[] = {
        {0x2B, 0x2D, "\x1b[96m"sv},                                  // one piece colour to another
        {0x0E, 0x06, "\x1b[27m"sv},                                  // reverse off
        {0x06, 0x0E, "\x1b[7m"sv},                                   // reverse on
        {0x2B, 0x07, "\x1b[m"sv},                                    // back to the terminal's colours
        {0x02, 0x2C, "\x1b[7;92m"sv}, {0x0F, 0x01, "\x1b[0;34m"sv},  // a reset is shorter than 27;34
        {0x05, 0x05, ""sv},
    };
    for (const Case& c : cases) {
        SetUp();
        Display fresh;
        put(0, 0, "x", c.from);
        put(0, 1, "y", c.to);
        std::string out;
        fresh.frame(model, out);
        EXPECT_NE(out.find(std::string("x").append(c.sgr).append("y")), std::string::npos)
            << std::hex << int(c.from) << " to " << int(c.to) << ": " << out;
    }
}

TEST_F(DisplayTest, ColourNumbersAndFlagsMapToTheTerminalsColours) {
    struct Case {
        std::uint8_t attr;
        std::string_view sgr;
    };
    const Case cases[] = {
        {0x01, "\x1b[34m"sv},    // bit 0 blue
        {0x02, "\x1b[31m"sv},    // bit 1 red
        {0x04, "\x1b[32m"sv},    // bit 2 green
        {0x03, "\x1b[35m"sv},    // magenta
        {0x05, "\x1b[36m"sv},    // cyan
        {0x06, "\x1b[33m"sv},    // yellow
        {0x0F, "\x1b[7m"sv},     // the closed well: reverse, terminal colours
        {0x2B, "\x1b[7;95m"sv},  // a piece: reverse, bright
        {0x26, "\x1b[93m"sv},    // flag 20h alone: bright
        {0x0E, "\x1b[7;33m"sv},  // flag 08h alone: reverse
        {0x30, "\x1b[90m"sv},    // colour 0 with a flag shows
    };
    for (const Case& c : cases) {
        SetUp();
        Display fresh;
        put(0, 0, "x", c.attr);
        std::string out;
        fresh.frame(model, out);
        EXPECT_NE(out.find(std::string(c.sgr) + "x"), std::string::npos) << std::hex << int(c.attr) << ": " << out;
    }
}

TEST_F(DisplayTest, ColourZeroWithoutFlagsAndPlainSpacesDoNotShow) {
    put(2, 2, "hidden", 0x00);
    put_wide(2, 10, 0x22, 0x22, 0x00);  // the well's empty square
    put(2, 20, "   ", 0x05);            // spaces in a colour: nothing to see
    EXPECT_EQ(frame(), framed(std::string(CLEAR) + "\x1b[?25l"));

    // A square turning invisible is overwritten with spaces, in the terminal's
    // colours: blanks never take reverse video.
    put_wide(4, 10, 0x22, 0x22, 0x2A);
    display.set_ambiguous_width(AmbiguousWidth::wide);
    frame();
    put_wide(4, 10, 0x22, 0x22, 0x00);
    EXPECT_EQ(frame(), framed("\b\b\x1b[m  "));
}

TEST_F(DisplayTest, BlanksAreErasedWhereThatIsShorter) {
    put(5, 10, "abcdefghijkl");
    put(8, 0, "xxxxxxxxxxxxxx");
    put(3, 0, "wxyz");
    put(12, 0, "abc");
    frame();  // row 5 comes last: the cursor stands after the "l"

    // Twelve blanks with nothing after them: one erase.
    put(5, 10, "            ");
    EXPECT_EQ(frame(), framed("\x1b[11G\x1b[12X"));

    // Three: spaces are shorter.
    put(12, 0, "   ");
    EXPECT_EQ(frame(), framed("\x1b[13H   "));

    // Twelve between two changes: an erase and a jump over them.
    put(8, 0, "a            b");
    EXPECT_EQ(frame(), framed("\x1b[9Ha\x1b[12X\x1b[14Gb"));

    // A blank between two red letters keeps the red: it shows nothing either way.
    put(3, 0, "R", 0x02);
    put(3, 1, " ");
    put(3, 2, "S", 0x02);
    EXPECT_EQ(frame(), framed("\x1b[4H\x1b[31mR S"));
}

TEST_F(DisplayTest, AFallStepKeepsTheAttributeInForceAsLongAsItCan) {
    // A square block falls a row at a time: each step frees the row above it
    // and fills the row below, whichever in the cheaper order.
    display.set_ambiguous_width(AmbiguousWidth::narrow);
    const auto block = [this](int top, std::uint8_t attr_top, std::uint8_t attr_bottom) {
        for (int c = 40; c < 44; c += 2) {
            put_wide(top, c, 0x22, 0x22, attr_top);
            put_wide(top + 1, c, 0x22, 0x22, attr_bottom);
        }
    };
    block(3, 0x2E, 0x2E);
    frame();  // leaves bright yellow reverse video in force, the cursor after row 4

    // The filled row needs no attribute change, so it comes first.
    block(3, 0x00, 0x2E);
    block(4, 0x2E, 0x2E);
    EXPECT_EQ(frame(), framed("\x1b[6;41H\xe2\x96\xa1 \xe2\x96\xa1 \x1b[4;41H\x1b[m    "));

    // Now the freed row does; it is erased, as the cursor then goes straight down.
    block(4, 0x00, 0x2E);
    block(5, 0x2E, 0x2E);
    EXPECT_EQ(frame(), framed("\x1b[5;41H\x1b[4X\x1b[7d\x1b[7;93m\xe2\x96\xa1 \xe2\x96\xa1 "));
}

TEST_F(DisplayTest, FullWidthCharactersCoverTwoColumns) {
    // 亜 (JIS 3021h) is wide in every terminal: written alone.
    put_wide(1, 0, 0x30, 0x21);
    put_wide(1, 2, 0x30, 0x21);
    put(1, 4, "|");
    EXPECT_EQ(frame(), framed(std::string(CLEAR) + "\x1b[2H\xe4\xba\x9c\xe4\xba\x9c|\x1b[?25l"));
}

TEST_F(DisplayTest, AmbiguousWidthCharacterByWhatTheTerminalDoes) {
    // □ (JIS 2222h) then "|": the bar must land two columns after the square.
    struct Case {
        AmbiguousWidth width;
        std::string_view bytes;
    };
    const Case cases[] = {
        {AmbiguousWidth::narrow, "\x1b[2;11H\xe2\x96\xa1 |"sv},
        {AmbiguousWidth::wide, "\x1b[2;11H\xe2\x96\xa1|"sv},
        // Two spaces, the square over the first, then the column set anew.
        {AmbiguousWidth::unknown, "\x1b[2;11H  \b\b\xe2\x96\xa1\x1b[13G|"sv},
    };
    for (const Case& c : cases) {
        SetUp();
        Display fresh;
        fresh.set_ambiguous_width(c.width);
        put_wide(1, 10, 0x22, 0x22);
        put(1, 12, "|");
        std::string out;
        fresh.frame(model, out);
        EXPECT_EQ(out, framed(std::string(CLEAR) + std::string(c.bytes) + "\x1b[?25l")) << int(c.width);
    }
}

TEST_F(DisplayTest, CharacterOverwrittenInPartIsRedrawnWhole) {
    put_wide(3, 10, 0x30, 0x21);
    frame();
    // The character moves one column right: its old first column becomes a space.
    put(3, 10, " ");
    put_wide(3, 11, 0x30, 0x21);
    EXPECT_EQ(frame(), framed("\b\b \xe4\xba\x9c"));

    // A half left without its partner shows as a space, and its neighbour is redrawn.
    model.cell[3][12] = {'y', {0, 0, 7, 0}};
    EXPECT_EQ(frame(), framed("\b\b y"));
}

TEST_F(DisplayTest, ResizeRedrawsEverythingCentred) {
    put(0, 0, "top");
    put(23, 79, "z");
    frame();

    // Same size again: everything, byte for byte as a fresh display draws it.
    display.resize(24, 80);
    Display fresh;
    std::string expected;
    fresh.frame(model, expected);
    EXPECT_EQ(frame(), expected);

    // 100 x 30: all 25 rows, centred; row 0 at terminal row 3, column 0 at 11.
    display.resize(30, 100);
    EXPECT_EQ(frame(), framed(std::string(CLEAR) + "\x1b[3;11Htop\x1b[26;90Hz\x1b[?25l"));
}

TEST_F(DisplayTest, TooSmallShowsAMessageUntilLargeEnough) {
    put(0, 0, "game");
    display.resize(20, 60);
    const std::string small = frame();
    EXPECT_NE(small.find("ochimono needs 80x24, this is 60x20"), std::string::npos) << small;
    EXPECT_EQ(small.find("game"), std::string::npos);
    EXPECT_EQ(frame(), "");  // the message stands until the size changes

    display.resize(10, 20);  // cut to the terminal's width
    const std::string tiny = frame();
    EXPECT_NE(tiny.find("ochimono needs 80x2"), std::string::npos) << tiny;
    EXPECT_EQ(tiny.find("ochimono needs 80x24"), std::string::npos) << tiny;

    display.resize(24, 80);
    EXPECT_EQ(frame(), framed(std::string(CLEAR) + "\x1b[Hgame\x1b[?25l"));
}

TEST_F(DisplayTest, CursorFollowsTheModel) {
    model.cursor_shown = true;
    model.cursor_row = 3;
    model.cursor_column = 4;
    EXPECT_EQ(frame(), framed(std::string(CLEAR) + "\x1b[4;5H\x1b[?25h"));

    model.cursor_column = 7;  // same row: a column move
    EXPECT_EQ(frame(), framed("\x1b[8G"));

    put(10, 0, "a");  // drawing elsewhere brings the cursor back
    EXPECT_EQ(frame(), framed("\x1b[11Ha\x1b[4;8H"));

    model.cursor_shown = false;
    EXPECT_EQ(frame(), framed("\x1b[?25l"));

    // The last row is not shown in 24 rows: nor is a cursor on it.
    model.cursor_shown = true;
    model.cursor_row = 24;
    EXPECT_EQ(frame(), "");
}

TEST_F(DisplayTest, WithoutSynchronizedOutputFramesAreBare) {
    display.set_synchronized(false);
    put(0, 0, "Hi");
    EXPECT_EQ(frame(), std::string(CLEAR) + "\x1b[HHi\x1b[?25l");
    EXPECT_EQ(frame(), "");
    put(0, 1, "o");
    EXPECT_EQ(frame(), "\bo");

    display.resize(20, 60);
    const std::string small = frame();
    EXPECT_EQ(small.find("\x1b[?2026"), std::string::npos) << small;
    EXPECT_NE(small.find("ochimono needs"), std::string::npos) << small;
}

TEST_F(DisplayTest, UnseenTextIsWhatChangedSinceTheLastFrame) {
    put(21, 8, " |      | ");
    frame();
    EXPECT_EQ(display.unseen_text(model), "");

    // A message written over part of a row, as the abnormal end does.
    put(21, 0, "Halt:");
    put_wide(21, 5, 0x30, 0x21);
    put(22, 0, "   ");  // unchanged blanks are not text
    EXPECT_EQ(display.unseen_text(model), "Halt:\xe4\xba\x9c\n");
    frame();
    EXPECT_EQ(display.unseen_text(model), "");

    // Where only blanks come before the change, the line keeps its indentation.
    put(3, 4, "note");
    put(21, 20, "x");
    EXPECT_EQ(display.unseen_text(model), "    note\nx\n");
}

TEST(GlyphWidth, ClassesOfTheCharactersTheGameShows) {
    struct Case {
        char32_t c;
        GlyphWidth width;
    };
    const Case cases[] = {
        {U'亜', GlyphWidth::wide},     {U'〜', GlyphWidth::wide},     {U'　', GlyphWidth::wide},
        {U'＝', GlyphWidth::wide},     {U'ｽ', GlyphWidth::narrow},    {U'A', GlyphWidth::narrow},
        {U'¢', GlyphWidth::narrow},    {U'□', GlyphWidth::ambiguous}, {U'―', GlyphWidth::ambiguous},
        {U'←', GlyphWidth::ambiguous}, {U'↓', GlyphWidth::ambiguous}, {U'※', GlyphWidth::ambiguous},
        {U'α', GlyphWidth::ambiguous}, {U'─', GlyphWidth::ambiguous},
    };
    for (const Case& c : cases) EXPECT_EQ(glyph_width(c.c), c.width) << std::hex << std::uint32_t(c.c);
}

}  // namespace
