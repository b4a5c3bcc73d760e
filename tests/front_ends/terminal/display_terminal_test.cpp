// The display's frames played on a small terminal of the test's own: after
// every frame of a long run of changing screens the terminal shows the model,
// whatever moves, erases and attribute changes the frames chose. The terminal
// is strict: it rejects a relative move or a character while it cannot know
// where the display thinks the cursor is (before the first absolute move,
// after the last column), an erase in reverse video, a character that would
// wrap, and any sequence the display has no business sending.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "front_ends/terminal/display.h"
#include "game/console/jis.h"
#include "game/console/screen_model.h"

namespace {

// A scene generator alters a screen model at random, the display turns each state into bytes, and
// a simulated terminal plays those bytes into a grid of cells. The grid is then compared with what
// is worked out from the model alone, so display and checker share only the character and
// attribute helpers. Terminal, display and scene all keep their state from one frame to the next,
// so a frame's bytes make sense only after those of the frames before it. Each frame has to be
// played in full before its check, and the first fault or mismatch ends the test.
constexpr int DEFAULT_FG = 39;

// The East Asian ambiguous-width characters of the scenes below.
bool ambiguous(char32_t c) { return c == U'□' || c == U'―' || c == U'—'; }

// What one column of the grid shows. The defaults are those of an erased column, so Cell{} doubles
// as the value that clears one.
struct Cell {
    char32_t ch = ' ';
    bool reverse = false;
    int fg = DEFAULT_FG;
    bool continuation = false;  // the second column of a wide character
};

// Plays the display's bytes into a grid and keeps the cursor, the attributes and the grid between
// calls of play(). The row and column stay inside the grid even while they count as unknown, so a
// command that has just recorded a fault can still finish without leaving it.
class Terminal {
public:
    Terminal(int rows, int columns, bool ambiguous_wide)
        : rows_(rows),
          columns_(columns),
          ambiguous_wide_(ambiguous_wide),
          grid_(static_cast<std::size_t>(rows * columns)) {}

    // Plays bytes; returns the first fault found, empty if none.
    std::string play(const std::string& bytes) {
        // Only the fault is reset here; position, attributes and cells carry over, since a frame
        // relies on what the last one left.
        fault_.clear();
        std::size_t i = 0;
        while (i < bytes.size() && fault_.empty()) {
            const unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B) {
                i = escape(bytes, i);
            } else if (b == '\r') {
                // A carriage return settles the column whatever it was, so it is one way out of
                // the unknown state after the last column. The row is left as it was, known or
                // not.
                column_ = 0;
                column_known_ = true;
                ++i;
            } else if (b == '\b') {
                if (!column_known_) fail("backspace from an unknown column");
                if (column_ > 0) --column_;
                ++i;
            } else if (b < 0x20) {
                fail("control byte " + std::to_string(b));
            } else {
                i = print(bytes, i);
            }
        }
        return fault_;
    }

    const Cell& at(int row, int column) const { return grid_[static_cast<std::size_t>(row * columns_ + column)]; }
    bool cursor_visible() const { return cursor_visible_; }
    // False while either coordinate is unknown, so a frame that ends by writing the last column
    // must still move the cursor before it counts as placed.
    bool cursor_at(int row, int column) const {
        return row_known_ && column_known_ && row_ == row && column_ == column;
    }

private:
    Cell& cell(int row, int column) { return grid_[static_cast<std::size_t>(row * columns_ + column)]; }

    void fail(const std::string& what) {
        // Callers often carry on after a fault, and a later one in the same command must not hide
        // the first.
        if (fault_.empty()) fault_ = what;
    }

    // Whatever is neither ASCII, half-width kana nor listed in ambiguous() counts as two columns.
    // That holds for the characters these scenes use; a narrow character beyond them has to be
    // added here before a scene can show it.
    static int width_of(char32_t c, bool ambiguous_wide) {
        if (c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F)) return 1;
        if (ambiguous(c)) return ambiguous_wide ? 2 : 1;
        return 2;
    }

    // Clears a cell, and the other half of a wide character it was part of.
    void blank(int row, int column) {
        // The flag of this cell tells which half it is, so it has to be read before the cell is
        // reset at the end. With a wide character in columns 10 and 11, blanking 11 also clears
        // 10, and blanking 10 also clears 11.
        Cell& c = cell(row, column);
        if (c.continuation && column > 0) cell(row, column - 1) = Cell{};
        if (!c.continuation && column + 1 < columns_ && cell(row, column + 1).continuation)
            cell(row, column + 1) = Cell{};
        c = Cell{};
    }

    // Decodes one UTF-8 character at i, writes it at the cursor and returns the index after it. On
    // a fault it returns the end of the bytes.
    std::size_t print(const std::string& bytes, std::size_t i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (i + static_cast<std::size_t>(length) > bytes.size()) {
            fail("a character cut off");
            return bytes.size();
        }
        // The lead byte gives its low bits and each following byte six more: E2 96 A1 starts as 2,
        // becomes 96h, then 25A1h, the square.
        char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        if (!row_known_ || !column_known_) {
            fail("a character written at an unknown position");
            return bytes.size();
        }
        const int w = width_of(c, ambiguous_wide_);
        // Tested before anything is written: a wide character in column 79 of 80 would need column
        // 80, which is outside the grid.
        if (column_ + w > columns_) {
            fail("a character that wraps");
            return bytes.size();
        }
        // Both columns are blanked first, so that a wide character only half covered by the new
        // one loses its other half too.
        for (int k = 0; k < w; ++k) blank(row_, column_ + k);
        cell(row_, column_) = Cell{c, reverse_, fg_, false};
        if (w == 2) cell(row_, column_ + 1) = Cell{' ', reverse_, fg_, true};
        column_ += w;
        // After a character in column 79 of 80 the column is kept at 79 but marked unknown. The
        // row stays known, so a carriage return or an absolute column move is enough to go on.
        if (column_ == columns_) {
            // Waiting to wrap: terminals differ in where the cursor is now.
            column_ = columns_ - 1;
            column_known_ = false;
        }
        return i + static_cast<std::size_t>(length);
    }

    // Runs one control sequence whose ESC is at i and returns the index after its final byte. The
    // parameters are gathered as text first, then split at the semicolons, with an empty one
    // stored as 0.
    std::size_t escape(const std::string& bytes, std::size_t i) {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
            fail("an escape that is not a CSI");
            return bytes.size();
        }
        std::size_t j = i + 2;
        const bool dec = j < bytes.size() && bytes[j] == '?';
        if (dec) ++j;
        std::vector<int> params;
        std::string text;
        while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) text += bytes[j++];
        if (j >= bytes.size()) {
            fail("a CSI cut off");
            return bytes.size();
        }
        const char final_byte = bytes[j];
        std::stringstream in(text);
        std::string part;
        while (std::getline(in, part, ';')) params.push_back(part.empty() ? 0 : std::stoi(part));
        // getline yields nothing after a final semicolon, so "5;" would give only 5; this adds the
        // empty last parameter as 0.
        if (!text.empty() && text.back() == ';') params.push_back(0);
        // A parameter that is missing or 0 counts as 1. So "6;11" with H leads to row 5, column 10
        // counted from 0, and "2" alone to row 1, column 0.
        const auto arg = [&params](std::size_t k) { return k < params.size() && params[k] > 0 ? params[k] : 1; };
        if (dec) {
            // Mode 25 shows or hides the cursor. Mode 2026, synchronized output, is accepted
            // without effect, because the grid is looked at only once a whole frame has been
            // played.
            if ((final_byte == 'h' || final_byte == 'l') && params.size() == 1 && params[0] == 25)
                cursor_visible_ = final_byte == 'h';
            else if (!((final_byte == 'h' || final_byte == 'l') && params.size() == 1 && params[0] == 2026))
                fail("private sequence " + text + final_byte);
            return j + 1;
        }
        switch (final_byte) {
        case 'H':
            // Terminal coordinates count from 1 and the grid from 0. A target beyond the edge is
            // held at the last row or column.
            row_ = std::min(arg(0), rows_) - 1;
            column_ = std::min(arg(1), columns_) - 1;
            row_known_ = column_known_ = true;
            break;
        case 'G':
            column_ = std::min(arg(0), columns_) - 1;
            column_known_ = true;
            break;
        case 'd':
            row_ = std::min(arg(0), rows_) - 1;
            row_known_ = true;
            break;
        case 'A':
        case 'B':
            // A vertical move needs only the row: the column may still be unknown after a
            // character in the last one.
            if (!row_known_) fail("a vertical move from an unknown row");
            row_ = final_byte == 'A' ? std::max(row_ - arg(0), 0) : std::min(row_ + arg(0), rows_ - 1);
            break;
        case 'C':
        case 'D':
            if (!column_known_) fail("a horizontal move from an unknown column");
            column_ = final_byte == 'D' ? std::max(column_ - arg(0), 0) : std::min(column_ + arg(0), columns_ - 1);
            break;
        case 'X':
            // The erase leaves the cursor where it is and stops at the right edge. It writes cells
            // in default attributes, which is why reverse video must be off.
            if (!row_known_ || !column_known_) fail("an erase at an unknown position");
            if (reverse_) fail("an erase in reverse video");
            for (int k = column_; k < std::min(column_ + arg(0), columns_); ++k) blank(row_, k);
            break;
        case 'J':
            // Clearing neither moves the cursor nor makes its position known, so a first frame
            // still needs an absolute move before it writes text.
            if (params.size() != 1 || params[0] != 2) fail("an erase other than the whole screen");
            if (reverse_) fail("a clear in reverse video");
            for (Cell& c : grid_) c = Cell{};
            break;
        case 'm':
            // A bare "m" means a reset, the same as a single 0.
            if (params.empty()) params.push_back(0);
            // Parameters act from left to right on the attributes in force, so "0;34" resets and
            // then sets blue, while "7;92" keeps whatever it does not name.
            for (int p : params) {
                if (p == 0) {
                    reverse_ = false;
                    fg_ = DEFAULT_FG;
                } else if (p == 7 || p == 27) {
                    reverse_ = p == 7;
                } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97) || p == DEFAULT_FG) {
                    fg_ = p;
                } else {
                    fail("SGR " + std::to_string(p));
                }
            }
            break;
        default: fail(std::string("CSI ") + text + final_byte);
        }
        return j + 1;
    }

    int rows_, columns_;
    bool ambiguous_wide_;
    std::vector<Cell> grid_;
    int row_ = 0, column_ = 0;
    // Kept apart because some moves settle just one of them: G and a carriage return the column, d
    // the row.
    bool row_known_ = false, column_known_ = false;
    bool reverse_ = false;
    int fg_ = DEFAULT_FG;
    // Starts visible, so a first frame whose model hides the cursor has to say so.
    bool cursor_visible_ = true;
    std::string fault_;
};

// Reorders the colour bits from blue, red, green to the terminal's red, green, blue. Attribute 2Bh
// has colour 3, blue and red, which gives 4 + 1 = 5, and its bright bit makes that 95. Colour 7
// without the bright bit is the terminal's own foreground rather than 37.
int fg_of(std::uint8_t attr) {
    const int colour = attr & 7;
    const bool bright = attr & 0x20;
    if (colour == 7 && !bright) return DEFAULT_FG;
    const int ansi = (colour & 1 ? 4 : 0) | (colour & 2 ? 1 : 0) | (colour & 4 ? 2 : 0);
    return (bright ? 90 : 30) + ansi;
}

// What one terminal column must show for the model; `blank` where nothing
// shows (any character-less cell without reverse video will do).
struct Expected {
    bool blank;
    Cell cell;
};

// Works out one model row column by column. Each step adds as many entries as it advances, two for
// a pair and one otherwise, so the result has exactly SCREEN_COLUMNS entries and can be indexed by
// column.
std::vector<Expected> expected_row(const ScreenModel& model, int row, bool ambiguous_wide) {
    std::vector<Expected> out;
    const ScreenCell* line = model.cell[row];
    for (int c = 0; c < SCREEN_COLUMNS;) {
        const ScreenCell& cell = line[c];
        const std::uint8_t attr = attr_byte(cell.attr);
        const bool reverse = attr & 0x08;
        // A full-width character is a cell of kind 1 directly followed by one of kind 3. A half
        // without its partner is no pair, and ch stays a space for it.
        const bool pair = cell.attr.kind == 1 && c + 1 < SCREEN_COLUMNS && line[c + 1].attr.kind == 3;
        char32_t ch = ' ';
        if (pair)
            ch = jis_to_unicode(cell.ch, line[c + 1].ch);
        else if (cell.attr.kind == 0)
            ch = single_to_unicode(cell.ch);
        const bool space = ch == ' ' || ch == U'\u3000';
        // Attribute 0 hides any character. A space, full-width included, still shows in reverse
        // video, as a filled block.
        const bool blank = attr == 0 || (space && !reverse);
        const Cell look{ch, reverse, fg_of(attr), false};
        if (!pair) {
            out.push_back({blank, look});
            ++c;
            continue;
        }
        out.push_back({blank, look});
        // Where the terminal draws the character in one column, the second holds a separate space:
        // visible in reverse video, blank otherwise. Where it draws two, the second is a
        // continuation with the same attributes.
        const bool wide = !ambiguous(ch) || ambiguous_wide;
        if (blank)
            out.push_back({true, {}});
        else if (wide)
            out.push_back({false, {' ', reverse, fg_of(attr), true}});
        else
            out.push_back({!reverse, {' ', reverse, fg_of(attr), false}});
        c += 2;
    }
    return out;
}

// Compares the grid with the model and returns the first difference, or an empty string. It looks
// at the model's own area only, not at the margins around it.
std::string shows_model(const Terminal& term, const ScreenModel& model, int rows, int columns, bool ambiguous_wide) {
    // With 24 rows the model's last row is left out. On 31 by 101 all 25 rows show, from row (31 -
    // 25) / 2 = 3 and column (101 - 80) / 2 = 10.
    const int shown = rows >= SCREEN_ROWS ? SCREEN_ROWS : SCREEN_ROWS - 1;
    const int top = rows > shown ? (rows - shown) / 2 : 0;
    const int left = columns > SCREEN_COLUMNS ? (columns - SCREEN_COLUMNS) / 2 : 0;
    for (int r = 0; r < shown; ++r) {
        const std::vector<Expected> want = expected_row(model, r, ambiguous_wide);
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            const Cell& got = term.at(top + r, left + c);
            const Expected& e = want[static_cast<std::size_t>(c)];
            // The colour of a blank is not compared, since the display may write a space in
            // whatever colour is in force.
            const bool ok = e.blank ? (!got.reverse && !got.continuation && got.ch == ' ')
                                    : (got.ch == e.cell.ch && got.reverse == e.cell.reverse && got.fg == e.cell.fg &&
                                       got.continuation == e.cell.continuation);
            if (!ok) {
                std::ostringstream s;
                // Row and column are the model's, not the terminal's. The hex setting stays on in
                // the stream, so it is set back to decimal before the colour.
                s << "row " << r << " column " << c << ": shows U+" << std::hex << std::uint32_t(got.ch)
                  << (got.reverse ? " reverse" : "") << " fg " << std::dec << got.fg
                  << (got.continuation ? " (continuation)" : "") << ", expected "
                  << (e.blank ? std::string("blank") : "U+" + [&] {
                         std::ostringstream h;
                         h << std::hex << std::uint32_t(e.cell.ch) << (e.cell.reverse ? " reverse" : "") << " fg "
                           << std::dec << e.cell.fg << (e.cell.continuation ? " (continuation)" : "");
                         return h.str();
                     }());
                return s.str();
            }
        }
    }
    // A cursor on a row that is not shown must be hidden, whatever the model says.
    const bool visible = model.cursor_shown && model.cursor_row < shown;
    if (term.cursor_visible() != visible) return visible ? "the cursor is hidden" : "the cursor shows";
    if (visible && !term.cursor_at(top + model.cursor_row, left + model.cursor_column))
        return "the cursor is elsewhere";
    return "";
}

// A screen that changes the way the game's screens do: text in colours, the
// four flash states, squares and other full-width characters, invisible
// colour 0, blanks, halves of characters that lost their partner.
class Scenes {
public:
    // A fixed seed makes a run repeatable, so a failing frame number can be reached again with the
    // same library.
    explicit Scenes(unsigned seed) : random_(seed) {
        std::memset(&model_, 0, sizeof model_);
        for (auto& line : model_.cell)
            for (auto& cell : line) cell = {' ', {0, 0, 7, 0}};
        model_.full_screen = true;
    }

    const ScreenModel& model() const { return model_; }

    // Alters the model in place: one time in ten a whole row, one in ten a block, otherwise one to
    // twelve single spots. What it does not touch stays, so later changes land on earlier ones and
    // split their characters.
    void change() {
        const int kind = pick(10);
        if (kind == 0) {
            // A whole row at once, as a screen that is drawn anew.
            const int row = pick(SCREEN_ROWS);
            for (int c = 0; c < SCREEN_COLUMNS;) c += put(row, c);
        } else if (kind == 1) {
            // A piece-like block moving down a row: one row freed, one filled.
            const int row = pick(SCREEN_ROWS - 1), column = 2 * pick(SCREEN_COLUMNS / 2 - 4);
            const std::uint8_t attr = static_cast<std::uint8_t>(0x08 | (pick(2) ? 0x20 : 0) | pick(8));
            for (int k = 0; k < 8; k += 2) {
                // The freed row keeps its squares in attribute 0, so the display has to treat a
                // hidden character as a blank.
                square(row, column + k, 0x00);
                square(row + 1, column + k, attr);
            }
        } else {
            for (int n = pick(12) + 1; n > 0; --n) put(pick(SCREEN_ROWS), pick(SCREEN_COLUMNS));
        }
        model_.cursor_shown = pick(4) == 0;
        model_.cursor_row = static_cast<std::uint8_t>(pick(SCREEN_ROWS));
        model_.cursor_column = static_cast<std::uint8_t>(pick(SCREEN_COLUMNS));
    }

private:
    // The distribution includes both ends, so the result is 0 to n - 1 and n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::uint8_t attr() {
        static constexpr std::uint8_t flags[] = {0x00, 0x08, 0x20, 0x28};
        return static_cast<std::uint8_t>(flags[pick(4)] | pick(8));
    }

    void square(int row, int column, std::uint8_t a) { pair(row, column, 0x22, 0x22, a); }

    // Writes both halves with the same flags and colour. The caller makes sure that column + 1 is
    // still in the row.
    void pair(int row, int column, std::uint8_t first, std::uint8_t second, std::uint8_t a) {
        const ConAttr one{1, static_cast<std::uint8_t>(a & 0xF8), static_cast<std::uint8_t>(a & 7), 0};
        const ConAttr three{3, one.flags, one.color, 0};
        model_.cell[row][column] = {first, one};
        model_.cell[row][column + 1] = {second, three};
    }

    // Puts something at (row, column); returns the columns it took.
    int put(int row, int column) {
        const std::uint8_t a = attr();
        const ConAttr single{0, static_cast<std::uint8_t>(a & 0xF8), static_cast<std::uint8_t>(a & 7), 0};
        const int what = pick(20);
        if (what < 7) {
            model_.cell[row][column] = {' ', {0, 0, 7, 0}};
        } else if (what < 12) {
            model_.cell[row][column] = {static_cast<std::uint8_t>('A' + pick(26)), single};
        } else if (what < 13) {
            model_.cell[row][column] = {static_cast<std::uint8_t>(0xB1 + pick(10)), single};  // half-width kana
        } else if (what < 14) {
            model_.cell[row][column] = {'x', {0, 0, 0, 0}};  // colour 0: invisible
        } else if (what < 15) {
            // A half put down without its partner, as a first or a second one.
            model_.cell[row][column] = {' ',
                                        {static_cast<std::uint8_t>(pick(2) ? 1 : 3), single.flags, single.color, 0}};
        } else if (column + 1 < SCREEN_COLUMNS) {
            // The square stands twice in the table, so it is picked two times in five.
            static constexpr std::uint8_t glyphs[][2] = {
                {0x22, 0x22}, {0x22, 0x22}, {0x30, 0x21}, {0x21, 0x3D}, {0x21, 0x21}};
            const auto& g = glyphs[pick(5)];
            pair(row, column, g[0], g[1], a);
            return 2;
        }
        // Also reached when a pair was drawn for the last column: nothing is written there, but
        // one column still counts as taken, so that a row being filled ends exactly at its edge.
        return 1;
    }

    std::mt19937 random_;
    ScreenModel model_;
};

// The two fields differ in purpose: a display told "unknown" must be right on terminals of both
// widths, so that setting is run with each.
struct TerminalKind {
    int rows, columns;
    AmbiguousWidth told;  // what the display is told of the terminal
    bool wide;            // what the terminal does
};

TEST(DisplayOnATerminal, EveryFrameBringsTheTerminalToTheModel) {
    const TerminalKind setups[] = {
        {24, 80, AmbiguousWidth::narrow, false},  {24, 80, AmbiguousWidth::wide, true},
        {24, 80, AmbiguousWidth::unknown, false}, {24, 80, AmbiguousWidth::unknown, true},
        {25, 80, AmbiguousWidth::narrow, false},  {31, 101, AmbiguousWidth::unknown, true},
        {40, 120, AmbiguousWidth::wide, true},
    };
    unsigned seed = 1;
    for (const TerminalKind& setup : setups) {
        Scenes scenes(seed++);
        Terminal term(setup.rows, setup.columns, setup.wide);
        Display display;
        display.resize(setup.rows, setup.columns);
        display.set_ambiguous_width(setup.told);
        for (int frame = 0; frame < 400; ++frame) {
            scenes.change();
            // The size is the same, yet the display has to draw everything anew over a terminal
            // still full of the old frame.
            if (frame == 200) display.resize(setup.rows, setup.columns);  // a redraw halfway
            std::string out;
            display.frame(scenes.model(), out);
            const std::string fault = term.play(out);
            // Stops here rather than going on, as every later frame would start from a terminal in
            // the wrong state.
            ASSERT_EQ(fault, "") << setup.rows << "x" << setup.columns << ", frame " << frame;
            const std::string wrong = shows_model(term, scenes.model(), setup.rows, setup.columns, setup.wide);
            ASSERT_EQ(wrong, "") << setup.rows << "x" << setup.columns << " told " << int(setup.told)
                                 << (setup.wide ? " wide" : " narrow") << ", frame " << frame;
        }
    }
}

// The front end's banner (the pause's line) on the strict terminal: it shows
// on the row below the model where the terminal has one, else over the
// model's middle row; once it goes, the next frame brings the terminal back
// to the model exactly, attributes and wide characters included, and the
// row below is blank again.
std::string row_text(const Terminal& term, int row, int first, int count) {
    // Narrows each character to a char, so it suits rows of plain ASCII such as the banner or
    // blanks.
    std::string text;
    for (int c = first; c < first + count; ++c) text += static_cast<char>(term.at(row, c).ch);
    return text;
}

TEST(DisplayOnATerminal, ABannerGoesAndLeavesTheModelAsItWas) {
    const std::string text = "PAUSED  P: resume";
    const int length = static_cast<int>(text.size());
    struct Setup {
        // Position in the terminal, counted from 0. The 17 characters are centred on the model:
        // (80 - 17) / 2 = 31, and 10 more on 101 columns for the model's left margin.
        int rows, columns, banner_row, banner_column;
    };
    const Setup setups[] = {
        {24, 80, 1, 31},  // no row to spare: over the model's second row, above the well
        {25, 80, 1, 31},
        {26, 80, 25, 31},   // the row below the model
        {31, 101, 28, 41},  // the model centred, and the row below it
    };
    unsigned seed = 100;
    for (const Setup& setup : setups) {
        SCOPED_TRACE(::testing::Message() << setup.rows << "x" << setup.columns);
        Scenes scenes(seed++);
        Terminal term(setup.rows, setup.columns, false);
        Display display;
        display.resize(setup.rows, setup.columns);
        display.set_ambiguous_width(AmbiguousWidth::narrow);
        for (int frame = 0; frame < 120; ++frame) {
            scenes.change();
            std::string out;
            display.frame(scenes.model(), out);
            // The banner's bytes follow the frame's in the same string and are played together.
            // The frame after it draws the same unchanged model, so whatever it repairs is due to
            // the banner alone.
            if (frame % 20 == 19) {
                display.banner(text, out);
                ASSERT_EQ(term.play(out), "") << "frame " << frame;
                ASSERT_EQ(row_text(term, setup.banner_row, setup.banner_column, length), text) << "frame " << frame;
                EXPECT_TRUE(term.at(setup.banner_row, setup.banner_column).reverse);
                // Shown again, as after a resize while paused, it stays put.
                out.clear();
                display.banner(text, out);
                ASSERT_EQ(term.play(out), "");
                display.clear_banner();
                // Bytes already played must go, or the terminal would play them a second time.
                out.clear();
                display.frame(scenes.model(), out);
            }
            ASSERT_EQ(term.play(out), "") << "frame " << frame;
            ASSERT_EQ(shows_model(term, scenes.model(), setup.rows, setup.columns, false), "") << "frame " << frame;
            // shows_model does not look below the model, so the spare row is checked here over its
            // whole width, on banner frames and on the others.
            if (setup.rows > SCREEN_ROWS) {
                ASSERT_EQ(row_text(term, setup.banner_row, 0, setup.columns), std::string(setup.columns, ' '))
                    << "frame " << frame;
            }
        }
    }
}

// In a terminal too small for the model the banner takes the last row; once
// it goes the message about the size is all that shows.
TEST(DisplayOnATerminal, ABannerInATerminalTooSmallGoesWithIt) {
    ScreenModel model{};
    // Too few rows and columns for the model, so its contents do not matter and a zeroed one will
    // do.
    Terminal term(10, 40, false);
    Display display;
    display.resize(10, 40);
    std::string out;
    display.frame(model, out);
    display.banner("PAUSED  P: resume", out);
    ASSERT_EQ(term.play(out), "");
    EXPECT_EQ(row_text(term, 9, 0, 17), "PAUSED  P: resume");
    EXPECT_EQ(row_text(term, 0, 0, 15), "ochimono needs ");
    display.clear_banner();
    out.clear();
    display.frame(model, out);
    ASSERT_EQ(term.play(out), "");
    // The whole width is read, so a piece of the banner left anywhere in the row would show.
    EXPECT_EQ(row_text(term, 9, 0, 40), std::string(40, ' '));
    EXPECT_EQ(row_text(term, 0, 0, 15), "ochimono needs ");
}

}  // namespace
