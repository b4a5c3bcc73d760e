#include "front_ends/terminal/display.h"

#include <algorithm>
#include <cstdio>

#include "game/console/cell_view.h"
#include "game/console/jis.h"

namespace {

constexpr char SYNC_BEGIN[] = "\x1B[?2026h";
constexpr char SYNC_END[] = "\x1B[?2026l";

// Look keys: two columns with the same key look the same on the terminal. A
// blank column (nothing visible in it) is 0 whatever its character and
// attribute; any other key carries the column's place in its unit, its style
// and its character.
constexpr std::uint32_t BLANK = 0;
constexpr std::uint32_t VISIBLE = 1u << 31;
// A column a banner covers: no look key, so the next frame draws it again.
constexpr std::uint32_t COVERED = VISIBLE | (1u << 30);
constexpr std::uint8_t BANNER_STYLE = PLAIN_STYLE | FLAG_REVERSE;

std::uint32_t look_key(const CellView& col) {
    if (col.blank) return BLANK;
    const std::uint32_t glyph = col.place == CellPlace::single ? col.ch : (std::uint32_t{col.first} << 8) | col.second;
    return VISIBLE | (static_cast<std::uint32_t>(col.place) << 24) | (std::uint32_t{col.style} << 16) | glyph;
}

CellPlace key_place(std::uint32_t key) {
    return key == BLANK ? CellPlace::single : static_cast<CellPlace>((key >> 24) & 3);
}

// Terminal colour index of an old-machine colour number.
int ansi_colour(int colour) { return (colour & 1 ? 4 : 0) | (colour & 2 ? 1 : 0) | (colour & 4 ? 2 : 0); }

// The SGR parameter of a style's foreground: the terminal's own (39) for
// colour 7 without the bright flag.
int foreground(int style) {
    const int colour = style & 0x07;
    const bool bright = style & FLAG_BRIGHT;
    if (colour == 7 && !bright) return 39;
    return (bright ? 90 : 30) + ansi_colour(colour);
}

void append_glyph(std::string& out, char32_t c) {
    char buf[4];
    out.append(buf, utf8_encode(c, buf));
}

// A short control sequence, made on the stack so that it can be measured
// against another before either is sent.
struct Seq {
    char text[40];
    std::size_t length = 0;

    void add(char c) { text[length++] = c; }
    void add(const char* s) {
        while (*s) add(*s++);
    }
    void number(int n) {
        char digits[12];
        int k = 0;
        do digits[k++] = static_cast<char>('0' + n % 10);
        while ((n /= 10) > 0);
        while (k > 0) add(digits[--k]);
    }
    // ESC [ n final, the number left out where it is the default, 1.
    void csi(int n, char final_byte) {
        add("\x1B[");
        if (n != 1) number(n);
        add(final_byte);
    }
    void add(const Seq& s) {
        for (std::size_t i = 0; i < s.length; ++i) add(s.text[i]);
    }
};

// Shortest first; an absolute form wins a tie, as it does not depend on where
// the cursor stood.
const Seq& shorter(const Seq& absolute, const Seq& relative) {
    return relative.length < absolute.length ? relative : absolute;
}

void vertical_move(Seq& out, int from, int to) {
    if (from == to) return;
    Seq relative, absolute;
    relative.csi(to > from ? to - from : from - to, to > from ? 'B' : 'A');  // CUD, CUU
    absolute.csi(to + 1, 'd');                                               // VPA
    out.add(shorter(absolute, relative));
}

// from is -1 when the column is not known.
void horizontal_move(Seq& out, int from, int to) {
    if (from == to) return;
    Seq absolute, relative;
    if (to == 0)
        absolute.add('\r');
    else
        absolute.csi(to + 1, 'G');  // CHA
    if (from < 0) {
        out.add(absolute);
        return;
    }
    if (to > from) {
        relative.csi(to - from, 'C');  // CUF
    } else {
        relative.csi(from - to, 'D');  // CUB
        Seq backspaces;
        for (int i = 0; i < from - to && i < 4; ++i) backspaces.add('\b');
        if (from - to <= 4 && backspaces.length < relative.length) relative = backspaces;
    }
    out.add(shorter(absolute, relative));
}

// The shortest sequence that takes the cursor from (from_row, from_column),
// -1 where not known, to (row, column).
Seq cursor_move(int from_row, int from_column, int row, int column) {
    Seq absolute, relative;
    absolute.add("\x1B[");  // CUP
    if (row > 0 || column > 0) absolute.number(row + 1);
    if (column > 0) {
        absolute.add(';');
        absolute.number(column + 1);
    }
    absolute.add('H');
    if (from_row < 0) return absolute;
    vertical_move(relative, from_row, row);
    horizontal_move(relative, from_column, column);
    return shorter(absolute, relative);
}

// The style change in the fewest bytes: a reset and what the new style has,
// or only what differs.
Seq style_change(int from, std::uint8_t to) {
    Seq reset, diff;
    bool first = true;
    const auto param = [&first](Seq& s, int n) {
        if (!first) s.add(';');
        s.number(n);
        first = false;
    };
    reset.add("\x1B[");
    if (to != PLAIN_STYLE) {
        if (from != PLAIN_STYLE) param(reset, 0);
        if (to & FLAG_REVERSE) param(reset, 7);
        if (foreground(to) != 39) param(reset, foreground(to));
    }
    reset.add('m');
    if (from < 0) return reset;
    first = true;
    diff.add("\x1B[");
    if ((from ^ to) & FLAG_REVERSE) param(diff, to & FLAG_REVERSE ? 7 : 27);
    if (foreground(from) != foreground(to)) param(diff, foreground(to));
    diff.add('m');
    return diff.length < reset.length ? diff : reset;
}

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

}  // namespace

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

void Display::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    shown_rows_ = rows >= SCREEN_ROWS ? SCREEN_ROWS : MIN_ROWS;
    top_ = rows > shown_rows_ ? (rows - shown_rows_) / 2 : 0;
    left_ = columns > SCREEN_COLUMNS ? (columns - SCREEN_COLUMNS) / 2 : 0;
    invalidate();
}

void Display::invalidate() {
    redraw_ = true;
    banner_row_ = -1;
    erase_banner_ = false;
    small_shown_ = false;
    cursor_ = Position{};
    style_ = -1;
    cursor_visible_ = -1;
}

void Display::move_to(int row, int column, std::string& out) {
    const Seq move = cursor_move(cursor_.row, cursor_.column, row, column);
    out.append(move.text, move.length);
    cursor_ = Position{row, column};
}

void Display::set_style(std::uint8_t style, std::string& out) {
    if (style == style_) return;
    const Seq change = style_change(style_, style);
    out.append(change.text, change.length);
    style_ = style;
}

void Display::put_unit(const ScreenModel& model, int row, int column, int width, std::string& out) {
    const CellView col = cell_view(model, row, column);
    const int y = top_ + row, x = left_ + column;
    move_to(y, x, out);
    set_style(col.style, out);
    const char32_t glyph = cell_character(col);
    if (width == 1) {
        append_glyph(out, glyph);
    } else {
        GlyphWidth w = glyph_width(glyph);
        if (w == GlyphWidth::ambiguous && ambiguous_ != AmbiguousWidth::unknown)
            w = ambiguous_ == AmbiguousWidth::wide ? GlyphWidth::wide : GlyphWidth::narrow;
        if (w == GlyphWidth::wide) {
            append_glyph(out, glyph);
        } else if (w == GlyphWidth::narrow) {
            append_glyph(out, glyph);
            out += ' ';
        } else {
            // Right whether the terminal draws it in one column or in two; where
            // the cursor stands after it is not known.
            out += "  ";
            cursor_ = x + 2 < columns_ ? Position{y, x + 2} : Position{};
            move_to(y, x, out);
            append_glyph(out, glyph);
            cursor_ = x + 2 < columns_ ? Position{y, -1} : Position{};
            return;
        }
    }
    // After the last column the terminal waits to wrap: where it stands then
    // differs between terminals.
    cursor_ = x + width < columns_ ? Position{y, x + width} : Position{};
}

// Blanks are spaces or an erase (ECH), whichever costs less with the move
// that follows. Either leaves the default background, which every style
// without reverse video has.
void Display::draw_blanks(int row, int x, int count, bool last_in_run, std::string& out) {
    move_to(row, x, out);
    if (style_ < 0 || (style_ & FLAG_REVERSE)) set_style(PLAIN_STYLE, out);
    Seq erase;
    erase.csi(count, 'X');
    const Position after_spaces = x + count < columns_ ? Position{row, x + count} : Position{};
    const Position after_erase{row, x};
    const std::size_t spaces_cost = static_cast<std::size_t>(count) + (last_in_run ? cost_after(after_spaces) : 0);
    const std::size_t erase_cost =
        erase.length + (last_in_run ? cost_after(after_erase) : cursor_move(row, x, row, x + count).length);
    if (erase_cost < spaces_cost) {
        out.append(erase.text, erase.length);
        cursor_ = after_erase;
    } else {
        out.append(static_cast<std::size_t>(count), ' ');
        cursor_ = after_spaces;
    }
}

void Display::draw_run(const ScreenModel& model, const Run& run, std::string& out) {
    const std::uint32_t* keys = shown_[run.row];
    for (int c = run.first; c < run.end;) {
        if (keys[c] == BLANK) {
            int count = 1;
            while (c + count < run.end && keys[c + count] == BLANK) ++count;
            draw_blanks(top_ + run.row, left_ + c, count, c + count == run.end, out);
            c += count;
        } else {
            const int width = key_place(keys[c]) == CellPlace::pair_first ? 2 : 1;
            put_unit(model, run.row, c, width, out);
            c += width;
        }
    }
}

// Looks the row over against what the terminal shows and adds its changed
// columns to the frame's runs; from then on shown_ holds the row as it will be.
void Display::find_runs(const ScreenModel& model, int row) {
    std::uint32_t keys[SCREEN_COLUMNS];
    bool dirty[SCREEN_COLUMNS];
    bool any = false;
    for (int c = 0; c < SCREEN_COLUMNS; ++c) {
        keys[c] = look_key(cell_view(model, row, c));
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
        if (key_place(keys[c]) == CellPlace::pair_second && c > 0) --c;
        const int width = key_place(keys[c]) == CellPlace::pair_first ? 2 : 1;
        if (!runs_.empty() && runs_.back().row == row && runs_.back().end == c) {
            runs_.back().end = c + width;
        } else {
            const int style = keys[c] == BLANK ? -1 : static_cast<int>((keys[c] >> 16) & 0xFF);
            runs_.push_back(Run{row, c, c + width, style, false});
        }
        for (int i = 0; i < width; ++i) shown_[row][c + i] = keys[c + i];
        c += width;
    }
}

// The run that costs least to start from `from` with the style in force, and
// that cost; the first in reading order among equals.
int Display::cheapest_run(Position from, std::size_t& cost) const {
    int best = -1;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        const Run& run = runs_[i];
        if (run.done) continue;
        std::size_t c = cursor_move(from.row, from.column, top_ + run.row, left_ + run.first).length;
        if (run.style < 0) {
            if (style_ < 0 || (style_ & FLAG_REVERSE)) c += style_change(style_, PLAIN_STYLE).length;
        } else if (run.style != style_) {
            c += style_change(style_, static_cast<std::uint8_t>(run.style)).length;
        }
        if (best < 0 || c < cost) {
            best = static_cast<int>(i);
            cost = c;
            if (c == 0) break;  // none can be cheaper
        }
    }
    return best;
}

// What the frame still has to send from `from` before the next columns: the
// start of the cheapest run left, or the move of the cursor to its place.
std::size_t Display::cost_after(Position from) const {
    std::size_t cost = 0;
    if (cheapest_run(from, cost) >= 0) return cost;
    if (final_cursor_.row < 0) return 0;
    return cursor_move(from.row, from.column, final_cursor_.row, final_cursor_.column).length;
}

void Display::too_small_frame(std::string& out) {
    if (synchronized_) out += SYNC_BEGIN;
    out += "\x1B[m\x1B[2J\x1B[H\x1B[?25l";
    char text[96];
    const int len =
        std::snprintf(text, sizeof text, "ochimono needs %dx%d, this is %dx%d", MIN_COLUMNS, MIN_ROWS, columns_, rows_);
    if (rows_ > 0 && columns_ > 1) out.append(text, static_cast<std::size_t>(len < columns_ ? len : columns_ - 1));
    if (synchronized_) out += SYNC_END;
    small_shown_ = true;
    redraw_ = true;
    style_ = PLAIN_STYLE;
    cursor_ = Position{};
    cursor_visible_ = 0;
}

// Rows the terminal has no room for count as seen once a frame has passed
// them by: what the player has not seen (unseen_text) is only what came after
// the last frame. The next frame that draws them draws them whole (redraw_).
void Display::pass_by(const ScreenModel& model, int from_row) {
    for (int row = from_row; row < SCREEN_ROWS; ++row)
        for (int c = 0; c < SCREEN_COLUMNS; ++c) shown_[row][c] = look_key(cell_view(model, row, c));
}

void Display::frame(const ScreenModel& model, std::string& out) {
    if (too_small()) {
        if (!small_shown_) too_small_frame(out);
        pass_by(model, 0);
        return;
    }
    const std::size_t start = out.size();
    if (synchronized_) out += SYNC_BEGIN;
    const std::size_t body = out.size();
    if (erase_banner_ && !redraw_) erase_banner_row(out);
    erase_banner_ = false;
    if (redraw_) {
        if (style_ != PLAIN_STYLE) out += "\x1B[m";  // the clear takes the background in force
        out += "\x1B[2J";
        style_ = PLAIN_STYLE;
        for (auto& line : shown_)
            for (auto& key : line) key = BLANK;
        redraw_ = false;
    }
    runs_.clear();
    for (int row = 0; row < shown_rows_; ++row) find_runs(model, row);
    if (shown_rows_ < SCREEN_ROWS) pass_by(model, shown_rows_);

    const bool visible = model.cursor_shown && model.cursor_row < shown_rows_;
    final_cursor_ = visible ? Position{top_ + model.cursor_row, left_ + model.cursor_column} : Position{};
    // The order of the runs is free inside one frame: the cheapest next first.
    for (;;) {
        std::size_t cost = 0;
        const int next = cheapest_run(cursor_, cost);
        if (next < 0) break;
        runs_[static_cast<std::size_t>(next)].done = true;
        draw_run(model, runs_[static_cast<std::size_t>(next)], out);
    }

    if (visible) {
        move_to(final_cursor_.row, final_cursor_.column, out);
        if (cursor_visible_ != 1) out += "\x1B[?25h";
    } else if (cursor_visible_ != 0) {
        out += "\x1B[?25l";
    }
    cursor_visible_ = visible ? 1 : 0;

    if (out.size() == body)
        out.resize(start);
    else if (synchronized_)
        out += SYNC_END;
}

void Display::banner(const std::string& text, std::string& out) {
    const bool small = too_small();
    if (small && rows_ < 2) return;  // the message about the size is all there is room for
    // Without a row to spare below the model: its second row, blank above the
    // well in play, so that the line covers nothing of the well's frame.
    const int row = small ? rows_ - 1 : top_ + shown_rows_ < rows_ ? top_ + shown_rows_ : top_ + 1;
    int column = small ? 0 : left_ + (SCREEN_COLUMNS - static_cast<int>(text.size())) / 2;
    if (column < 0) column = 0;
    // The last column is left alone: where the cursor stands after it differs.
    const int length = std::min(static_cast<int>(text.size()), columns_ - 1 - column);
    if (length <= 0) return;
    const bool outside = small || row >= top_ + shown_rows_;
    banner_row_ = outside ? row : -1;
    banner_column_ = column;
    banner_length_ = length;
    erase_banner_ = false;
    if (!outside)
        for (int c = column - left_; c < column - left_ + length; ++c) shown_[row - top_][c] = COVERED;

    if (synchronized_) out += SYNC_BEGIN;
    move_to(row, column, out);
    set_style(BANNER_STYLE, out);
    out.append(text, 0, static_cast<std::size_t>(length));
    cursor_ = Position{row, column + length};
    // The model's cursor goes back where the frame left it.
    if (cursor_visible_ == 1) move_to(final_cursor_.row, final_cursor_.column, out);
    if (synchronized_) out += SYNC_END;
}

// Over the model, the columns it covered are drawn again by the next frame
// already. In a terminal too small the message is drawn again whole.
void Display::clear_banner() {
    if (banner_row_ < 0) return;
    if (small_shown_) {
        small_shown_ = false;
        banner_row_ = -1;
    } else {
        erase_banner_ = true;
    }
}

void Display::erase_banner_row(std::string& out) {
    if (banner_row_ < 0 || banner_row_ >= rows_) return;
    draw_blanks(banner_row_, banner_column_, banner_length_, false, out);
    banner_row_ = -1;
}

std::string Display::unseen_text(const ScreenModel& model) const {
    std::string text;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        int first = -1, last = -1;
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            if (look_key(cell_view(model, row, c)) == shown_[row][c]) continue;
            if (first < 0) first = c;
            last = c;
        }
        if (first < 0) continue;
        if (cell_view(model, row, first).place == CellPlace::pair_second) --first;
        // A line keeps its indentation.
        int indent = 0;
        while (indent < first && cell_view(model, row, indent).blank) ++indent;
        if (indent == first) first = 0;
        std::string line;
        for (int c = first; c <= last; ++c) {
            const CellView col = cell_view(model, row, c);
            if (col.place == CellPlace::pair_second) continue;
            if (col.blank)
                line.append(col.place == CellPlace::pair_first ? 2 : 1, ' ');
            else
                append_glyph(line, cell_character(col));
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.empty()) continue;
        text += line;
        text += '\n';
    }
    return text;
}
