/*
 * Turns the console's screen model into the escape sequences that bring the terminal up to date. A
 * model column is reduced to a look key and compared with shown_, which records what earlier
 * frames drew, so frame() sends just the differences. The cursor position, style and cursor
 * visibility last sent are remembered as well, to leave out sequences that would change nothing.
 * resize() and invalidate() drop that knowledge, and the next frame then clears the terminal and
 * draws from nothing. unseen_text() compares the same keys to give, as plain text, what has not
 * been drawn.
 */
#include "platform/terminal/display.h"

#include <cstdio>

#include "console/jis.h"

namespace {

// Synchronized output: a terminal that knows this mode holds its painting until SYNC_END, so a
// half-drawn frame is not seen.
constexpr char SYNC_BEGIN[] = "\x1B[?2026h";
constexpr char SYNC_END[] = "\x1B[?2026l";

constexpr std::uint8_t FLAG_REVERSE = 0x08;
constexpr std::uint8_t FLAG_BRIGHT = 0x20;
constexpr std::uint8_t SHOWN_FLAGS = FLAG_REVERSE | FLAG_BRIGHT;
constexpr std::uint8_t PLAIN_STYLE = 0x07;  // the terminal's own colours

// Look keys: two columns with the same key look the same on the terminal. A
// blank column (nothing visible in it) is 0 whatever its character and
// attribute; any other key carries the column's place in its unit, its style
// and its character.
constexpr std::uint32_t BLANK = 0;
// Keeps a visible column's key from ever equalling BLANK, even with character 0 in style 0. A
// plain 'A' in style 0x07 has the key 0x80070041.
constexpr std::uint32_t VISIBLE = 1u << 31;
enum Place : std::uint32_t { SINGLE = 0, PAIR_FIRST = 1, PAIR_SECOND = 2 };

struct Column {
    Place place;
    std::uint8_t style;   // shown flags and colour
    std::uint8_t ch;      // single: the byte
    std::uint8_t first;   // pair: the JIS X 0208 code
    std::uint8_t second;
    bool blank;
};

// A pair counts only when a kind 1 cell is directly followed by a kind 3 cell; both of its columns
// then carry the full code, whichever one is asked for.
Column column_at(const ScreenModel& model, int row, int c) {
    const ScreenCell* line = model.cell[row];
    const ScreenCell& cell = line[c];
    Column col{SINGLE, 0, cell.ch, 0, 0, false};
    if (cell.attr.kind == 1 && c + 1 < SCREEN_COLUMNS && line[c + 1].attr.kind == 3) {
        col.place = PAIR_FIRST;
        col.first = cell.ch;
        col.second = line[c + 1].ch;
    } else if (cell.attr.kind == 3 && c > 0 && line[c - 1].attr.kind == 1) {
        col.place = PAIR_SECOND;
        col.first = line[c - 1].ch;
        col.second = cell.ch;
    } else if (cell.attr.kind != 0) {
        col.ch = ' ';  // half of a character that lost its other half
    }
    // A character's look is its first column's.
    const std::uint8_t attr = attr_byte(col.place == PAIR_SECOND ? line[c - 1].attr : cell.attr);
    col.style = static_cast<std::uint8_t>((attr & SHOWN_FLAGS) | (attr & 0x07));
    const bool space = col.place == SINGLE ? col.ch == ' ' : col.first == 0x21 && col.second == 0x21;
    // Attribute 0 hides any character, while a reversed space still shows as a solid block and so
    // is not blank. 0x2121 is the two-column space of JIS X 0208.
    col.blank = attr == 0x00 || (space && !(attr & FLAG_REVERSE));
    // Blanks share the plain style, so a gap is written without reverse or colour left from its
    // neighbour.
    if (col.blank) col.style = PLAIN_STYLE;
    return col;
}

std::uint32_t look_key(const Column& col) {
    if (col.blank) return BLANK;
    const std::uint32_t glyph = col.place == SINGLE ? col.ch : (std::uint32_t{col.first} << 8) | col.second;
    return VISIBLE | (std::uint32_t{col.place} << 24) | (std::uint32_t{col.style} << 16) | glyph;
}

// A blank pair has lost its place in the key, so its columns are handled as two separate single
// blanks.
Place key_place(std::uint32_t key) { return key == BLANK ? SINGLE : static_cast<Place>((key >> 24) & 3); }

// Terminal colour index of an old-machine colour number.
int ansi_colour(int colour) { return (colour & 1 ? 4 : 0) | (colour & 2 ? 1 : 0) | (colour & 4 ? 2 : 0); }

void append_number(std::string& out, int n) {
    char buf[16];
    const int len = std::snprintf(buf, sizeof buf, "%d", n);
    out.append(buf, static_cast<std::size_t>(len));
}

void append_glyph(std::string& out, char32_t c) {
    char buf[4];
    out.append(buf, utf8_encode(c, buf));
}

void append_column_address(std::string& out, int column) {  // CHA, from 0
    out += "\x1B[";
    append_number(out, column + 1);
    out += 'G';
}

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

}  // namespace

// Columns a terminal gives a character. What neither list names is ambiguous, such as the line
// U+2500, because terminals differ on it; put_unit() settles those.
GlyphWidth glyph_width(char32_t c) {
    if (in(c, 0x1100, 0x115F) || in(c, 0x2E80, 0x303E) || in(c, 0x3041, 0x33FF) || in(c, 0x3400, 0x4DBF) ||
        in(c, 0x4E00, 0x9FFF) || in(c, 0xA000, 0xA4CF) || in(c, 0xAC00, 0xD7A3) || in(c, 0xF900, 0xFAFF) ||
        in(c, 0xFE30, 0xFE4F) || in(c, 0xFF00, 0xFF60) || in(c, 0xFFE0, 0xFFE6) || in(c, 0x20000, 0x3FFFD))
        return GlyphWidth::wide;
    if (c < 0xA1 || c == 0xA2 || c == 0xA3 || c == 0xA5 || c == 0xA6 || c == 0xAC || c == 0xAF || c == 0x2212 ||
        in(c, 0xFF61, 0xFFDC))
        return GlyphWidth::narrow;
    return GlyphWidth::ambiguous;
}

Display::Display() {
    for (auto& line : shown_)
        for (auto& key : line) key = BLANK;
    resize(MIN_ROWS, MIN_COLUMNS);
}

// The model is shown either in full height or cut to MIN_ROWS, with no height between. Spare space
// is halved rounding down: with 5 spare columns, 2 go to the left. A window narrower than the
// screen gets offset 0.
void Display::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    shown_rows_ = rows >= SCREEN_ROWS ? SCREEN_ROWS : MIN_ROWS;
    top_ = rows > shown_rows_ ? (rows - shown_rows_) / 2 : 0;
    left_ = columns > SCREEN_COLUMNS ? (columns - SCREEN_COLUMNS) / 2 : 0;
    invalidate();
}

// -1 means unknown and matches no real value, so the next move, style and cursor switch are all
// sent. shown_ keeps its keys until frame() writes the clear that makes them untrue.
void Display::invalidate() {
    redraw_ = true;
    small_shown_ = false;
    cursor_row_ = cursor_column_ = -1;
    style_ = -1;
    cursor_visible_ = -1;
}

// Sends the shortest move that is certain to be right: nothing, a column move within a known row,
// or a full address. From an unknown position, row 4 and column 9 give ESC[5;10H.
void Display::move_to(int row, int column, std::string& out) {
    if (row == cursor_row_ && column == cursor_column_) return;
    if (row == cursor_row_ && cursor_column_ >= 0) {
        append_column_address(out, column);
    } else {
        out += "\x1B[";
        append_number(out, row + 1);
        out += ';';
        append_number(out, column + 1);
        out += 'H';
    }
    cursor_row_ = row;
    cursor_column_ = column;
}

void Display::set_style(std::uint8_t style, std::string& out) {
    if (style == style_) return;
    style_ = style;
    // Starting with a reset means nothing of the previous style has to be undone. Style 0x22,
    // bright with colour 2, becomes ESC[0;91m.
    out += "\x1B[0";
    if (style != PLAIN_STYLE) {
        if (style & FLAG_REVERSE) out += ";7";
        const int colour = style & 0x07;
        const bool bright = style & FLAG_BRIGHT;
        // Colour 7 without bright is not named, which leaves the terminal's own foreground in use.
        if (colour != 7 || bright) {
            out += bright ? ";9" : ";3";
            append_number(out, ansi_colour(colour));
        }
    }
    out += 'm';
}

void Display::put_unit(const ScreenModel& model, int row, int column, int width, std::string& out) {
    const Column col = column_at(model, row, column);
    const int x = left_ + column;
    move_to(top_ + row, x, out);
    set_style(col.style, out);
    if (col.blank) {
        out.append(static_cast<std::size_t>(width), ' ');
    } else if (width == 1) {
        append_glyph(out, single_to_unicode(col.ch));
    } else {
        const char32_t glyph = jis_to_unicode(col.first, col.second);
        GlyphWidth w = glyph_width(glyph);
        if (w == GlyphWidth::ambiguous && ambiguous_ != AmbiguousWidth::unknown)
            w = ambiguous_ == AmbiguousWidth::wide ? GlyphWidth::wide : GlyphWidth::narrow;
        if (w == GlyphWidth::wide) {
            append_glyph(out, glyph);
        } else if (w == GlyphWidth::narrow) {
            // The space fills the pair's second column, which a narrow glyph would leave with its
            // old content.
            append_glyph(out, glyph);
            out += ' ';
        } else {
            // Right whether the terminal draws it in one column or in two.
            out += "  ";
            // The spaces clear both columns first; the address after the glyph then puts the
            // cursor at x + 2 however far the glyph moved it.
            append_column_address(out, x);
            append_glyph(out, glyph);
            append_column_address(out, x + 2);
        }
    }
    cursor_column_ = x + width;
    // After the last column the terminal waits to wrap: where it stands then
    // differs between terminals.
    if (cursor_column_ >= columns_) cursor_row_ = cursor_column_ = -1;
}

// Brings one row up to date. shown_ is changed as the output is appended, so the caller must send
// that output or call invalidate(); otherwise later frames take undrawn columns for drawn.
void Display::draw_row(const ScreenModel& model, int row, std::string& out) {
    std::uint32_t keys[SCREEN_COLUMNS];
    bool dirty[SCREEN_COLUMNS];
    bool any = false;
    for (int c = 0; c < SCREEN_COLUMNS; ++c) {
        keys[c] = look_key(column_at(model, row, c));
        dirty[c] = keys[c] != shown_[row][c];
        any |= dirty[c];
    }
    if (!any) return;
    // Both columns of a character, shown or to be shown, change together: their
    // keys hold the whole character and its place in it. So a character is
    // always drawn whole, and one overwritten in part is drawn over whole.
    for (int c = 0; c < SCREEN_COLUMNS;) {
        if (!dirty[c]) {
            ++c;
            continue;
        }
        // Stepping back cannot loop: the pair is then drawn with width 2, which takes c past its
        // second column.
        if (key_place(keys[c]) == PAIR_SECOND && c > 0) --c;
        const int width = key_place(keys[c]) == PAIR_FIRST ? 2 : 1;
        put_unit(model, row, c, width, out);
        for (int i = 0; i < width; ++i) shown_[row][c + i] = keys[c + i];
        c += width;
    }
}

void Display::too_small_frame(std::string& out) {
    out += SYNC_BEGIN;
    out += "\x1B[0m\x1B[2J\x1B[H\x1B[?25l";
    char text[96];
    const int len = std::snprintf(text, sizeof text, "ochimono needs %dx%d, this is %dx%d", MIN_COLUMNS, MIN_ROWS,
                                  columns_, rows_);
    // Cut to one less than the width, so the last column stays free and the line cannot wrap: 20
    // columns get 19 characters.
    if (rows_ > 0 && columns_ > 1) out.append(text, static_cast<std::size_t>(len < columns_ ? len : columns_ - 1));
    out += SYNC_END;
    small_shown_ = true;
    // The message has overwritten the screen, so the first frame that fits again must clear it.
    redraw_ = true;
    style_ = PLAIN_STYLE;
    cursor_row_ = cursor_column_ = -1;
    cursor_visible_ = 0;
}

void Display::frame(const ScreenModel& model, std::string& out) {
    if (rows_ < MIN_ROWS || columns_ < MIN_COLUMNS) {
        if (!small_shown_) too_small_frame(out);
        return;
    }
    const std::size_t start = out.size();
    out += SYNC_BEGIN;
    // Marks where real output would begin. If nothing follows, the opening sequence is taken back
    // too, and an unchanged screen adds no bytes.
    const std::size_t body = out.size();
    if (redraw_) {
        out += "\x1B[0m\x1B[2J";
        style_ = PLAIN_STYLE;
        // Matches the cleared terminal, so only visible columns are drawn after it.
        for (auto& line : shown_)
            for (auto& key : line) key = BLANK;
        redraw_ = false;
    }
    for (int row = 0; row < shown_rows_; ++row) draw_row(model, row, out);

    const bool visible = model.cursor_shown && model.cursor_row < shown_rows_;
    if (visible) {
        // Comes after the rows, because drawing them moves the cursor.
        move_to(top_ + model.cursor_row, left_ + model.cursor_column, out);
        if (cursor_visible_ != 1) out += "\x1B[?25h";
    } else if (cursor_visible_ != 0) {
        out += "\x1B[?25l";
    }
    cursor_visible_ = visible ? 1 : 0;

    if (out.size() == body)
        out.resize(start);
    else
        out += SYNC_END;
}

std::string Display::unseen_text(const ScreenModel& model) const {
    std::string text;
    // Goes over the full screen height, so rows cut off by a low window are reported too: their
    // keys stay BLANK.
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        int first = -1, last = -1;
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            if (look_key(column_at(model, row, c)) == shown_[row][c]) continue;
            if (first < 0) first = c;
            last = c;
        }
        if (first < 0) continue;
        if (column_at(model, row, first).place == PAIR_SECOND) --first;
        // A line keeps its indentation.
        int indent = 0;
        while (indent < first && column_at(model, row, indent).blank) ++indent;
        // If only blanks come before the first change, the line starts at column 0: new text at
        // column 4 keeps four spaces. After older text, it starts at the change itself.
        if (indent == first) first = 0;
        std::string line;
        for (int c = first; c <= last; ++c) {
            const Column col = column_at(model, row, c);
            if (col.place == PAIR_SECOND) continue;
            if (col.blank)
                line.append(col.place == PAIR_FIRST ? 2 : 1, ' ');
            else if (col.place == PAIR_FIRST)
                append_glyph(line, jis_to_unicode(col.first, col.second));
            else
                append_glyph(line, single_to_unicode(col.ch));
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // A row whose text was merely erased differs too, but adds no empty line.
        if (line.empty()) continue;
        text += line;
        text += '\n';
    }
    return text;
}
