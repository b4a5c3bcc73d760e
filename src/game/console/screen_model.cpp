// The console service: a screen model that carries out text output, the row
// painter and the cursor calls. Every input is clipped to the screen; any byte
// string is safe to write.
#include "game/console/screen_model.h"

#include <algorithm>

#include "game/console/jis.h"

namespace {

constexpr ConAttr NORMAL_ATTR{0, 0x00, 0x07, 0};

enum class Parse : std::uint8_t { ground, escape, csi, attribute, trail };

struct Parser {
    Parse state = Parse::ground;
    std::uint8_t lead = 0;        // Shift-JIS lead byte awaiting its trail byte
    int params[2] = {0, 0};       // ESC "[" parameters, capped
    int param_count = 0;          // parameters started so far
    bool private_or_odd = false;  // a byte that makes the CSI one we do not carry out
};

ScreenModel model;
Parser parser;
void (*mode_hook)(bool) = nullptr;

constexpr int PARAM_CAP = 10000;

ScreenCell blank_cell(const ConAttr& attr) { return {' ', {0, attr.flags, attr.color, 0}}; }

// Before a column is overwritten, the other half of a full-width character it
// belongs to becomes a space, so that no half character is left on the screen.
void detach(int row, int column) {
    ScreenCell* line = model.cell[row];
    const std::uint8_t kind = line[column].attr.kind;
    if (kind == 1 && column + 1 < SCREEN_COLUMNS && line[column + 1].attr.kind == 3)
        line[column + 1] = blank_cell(line[column + 1].attr);
    else if (kind == 3 && column > 0 && line[column - 1].attr.kind == 1)
        line[column - 1] = blank_cell(line[column - 1].attr);
}

// Rows are moved as one block: this runs at every line feed on the last row.
void scroll_up() {
    ScreenCell* first = &model.cell[0][0];
    std::copy(first + SCREEN_COLUMNS, first + SCREEN_ROWS * SCREEN_COLUMNS, first);
    std::fill_n(&model.cell[SCREEN_ROWS - 1][0], SCREEN_COLUMNS, blank_cell(NORMAL_ATTR));
}

void line_feed() {
    if (model.cursor_row + 1 >= SCREEN_ROWS)
        scroll_up();
    else
        ++model.cursor_row;
}

// Makes room for a character of the given width at the cursor, wrapping to
// the next line when it does not fit on this one.
void reserve(int width) {
    if (model.cursor_column + width > SCREEN_COLUMNS) {
        model.cursor_column = 0;
        line_feed();
    }
}

void advance(int width) {
    model.cursor_column = static_cast<std::uint8_t>(model.cursor_column + width);
    if (model.cursor_column >= SCREEN_COLUMNS) {
        model.cursor_column = 0;
        line_feed();
    }
}

void put_single(std::uint8_t ch) {
    reserve(1);
    const int r = model.cursor_row, c = model.cursor_column;
    detach(r, c);
    model.cell[r][c] = {ch, {0, model.current.flags, model.current.color, 0}};
    advance(1);
}

void put_double(std::uint8_t first, std::uint8_t second) {
    reserve(2);
    const int r = model.cursor_row, c = model.cursor_column;
    detach(r, c);
    detach(r, c + 1);
    model.cell[r][c] = {first, {1, model.current.flags, model.current.color, 0}};
    model.cell[r][c + 1] = {second, {3, model.current.flags, model.current.color, 0}};
    advance(2);
}

// Shift-JIS double-byte code to its JIS X 0208 row and cell bytes. Lead bytes
// of the user-defined area give a first byte past 7Eh, which shows as no
// character.
void sjis_to_jis(std::uint8_t s1, std::uint8_t s2, std::uint8_t& j1, std::uint8_t& j2) {
    int first = (s1 <= 0x9F ? s1 - 0x71 : s1 - 0xB1) * 2 + 1;
    int second;
    if (s2 >= 0x9F) {
        ++first;
        second = s2 - 0x7E;
    } else {
        second = s2 - 0x1F - (s2 >= 0x80 ? 1 : 0);
    }
    j1 = static_cast<std::uint8_t>(first);
    j2 = static_cast<std::uint8_t>(second);
}

void clear_screen() {
    // One blank row, copied down: a row of cells copies faster than it fills.
    std::fill_n(model.cell[0], SCREEN_COLUMNS, blank_cell(NORMAL_ATTR));
    for (int r = 1; r < SCREEN_ROWS; ++r) std::copy_n(model.cell[0], SCREEN_COLUMNS, model.cell[r]);
    model.cursor_row = 0;
    model.cursor_column = 0;
}

void set_mode(bool full_screen) {
    model.full_screen = full_screen;
    if (mode_hook) mode_hook(full_screen);
}

void finish_csi(std::uint8_t final_byte) {
    if (parser.private_or_odd) return;
    if (final_byte == 'H') {
        auto clamp = [](int v, int hi) { return v < 1 ? 1 : (v > hi ? hi : v); };
        const int row = clamp(parser.param_count > 0 ? parser.params[0] : 1, SCREEN_ROWS);
        const int column = clamp(parser.param_count > 1 ? parser.params[1] : 1, SCREEN_COLUMNS);
        model.cursor_row = static_cast<std::uint8_t>(row - 1);
        model.cursor_column = static_cast<std::uint8_t>(column - 1);
    } else if (final_byte == 'J' && parser.param_count == 1 && parser.params[0] == 2) {
        clear_screen();
    }
}

void ground(std::uint8_t b);

void feed(std::uint8_t b) {
    switch (parser.state) {
    case Parse::ground: ground(b); return;
    case Parse::trail:
        parser.state = Parse::ground;
        if (sjis_trail(b)) {
            std::uint8_t j1, j2;
            sjis_to_jis(parser.lead, b, j1, j2);
            put_double(j1, j2);
        } else {
            put_single('?');
            ground(b);
        }
        return;
    case Parse::escape:
        parser.state = Parse::ground;
        switch (b) {
        case '[':
            parser.state = Parse::csi;
            parser.params[0] = parser.params[1] = 0;
            parser.param_count = 0;
            parser.private_or_odd = false;
            return;
        case 'G': parser.state = Parse::attribute; return;
        case '#': set_mode(true); return;
        case '"': set_mode(false); return;
        case 0x1B: parser.state = Parse::escape; return;
        default:
            // Any other escape is dropped; a byte that cannot end one is text again.
            if (b < 0x20 || b >= 0x7F) ground(b);
            return;
        }
    case Parse::attribute:
        parser.state = Parse::ground;
        model.current = {0, static_cast<std::uint8_t>(b & 0xF8), static_cast<std::uint8_t>(b & 0x07), 0};
        return;
    case Parse::csi:
        if (b >= '0' && b <= '9') {
            if (parser.param_count == 0) parser.param_count = 1;
            int& p = parser.params[parser.param_count > 2 ? 1 : parser.param_count - 1];
            if (parser.param_count <= 2) p = p * 10 + (b - '0') > PARAM_CAP ? PARAM_CAP : p * 10 + (b - '0');
        } else if (b == ';') {
            if (parser.param_count == 0) parser.param_count = 1;
            ++parser.param_count;
            if (parser.param_count > 2) parser.private_or_odd = true;
        } else if (b >= 0x20 && b <= 0x3F) {
            parser.private_or_odd = true;  // private markers and intermediates
        } else if (b >= 0x40 && b <= 0x7E) {
            parser.state = Parse::ground;
            finish_csi(b);
        } else {
            parser.state = Parse::ground;  // cut short: the byte is taken afresh
            ground(b);
        }
        return;
    }
}

void ground(std::uint8_t b) {
    if (b == 0x0D) {
        model.cursor_column = 0;
    } else if (b == 0x0A) {
        line_feed();
    } else if (b == 0x1B) {
        parser.state = Parse::escape;
    } else if (b < 0x20 || b == 0x7F) {
        // Other control bytes have no effect.
    } else if (b < 0x7F || (b >= 0xA1 && b <= 0xDF)) {
        put_single(b);
    } else if (sjis_lead(b)) {
        parser.lead = b;
        parser.state = Parse::trail;
    } else {
        put_single('?');
    }
}

// After a paint of columns first to last, a half of a full-width character
// that lost its partner becomes a space. Only the painted columns and their
// two neighbours can have lost one.
void repair_row(int row, int first, int last) {
    ScreenCell* line = model.cell[row];
    const int from = first > 0 ? first - 1 : 0;
    const int to = last + 1 < SCREEN_COLUMNS ? last + 1 : SCREEN_COLUMNS - 1;
    for (int c = from; c <= to; ++c) {
        const std::uint8_t kind = line[c].attr.kind;
        if (kind == 1 && !(c + 1 < SCREEN_COLUMNS && line[c + 1].attr.kind == 3))
            line[c] = blank_cell(line[c].attr);
        else if (kind == 3 && !(c > 0 && line[c - 1].attr.kind == 1))
            line[c] = blank_cell(line[c].attr);
    }
}

}  // namespace

const ScreenModel& screen_model() { return model; }

void screen_model_reset() {
    clear_screen();
    model.cursor_shown = true;
    model.current = NORMAL_ATTR;
    model.full_screen = false;
    parser = Parser{};
    ++model.revision;
}

void screen_model_set_mode_hook(void (*hook)(bool full_screen)) { mode_hook = hook; }

void console_cursor_display(std::uint8_t mode) {
    model.cursor_shown = mode == 0;
    ++model.revision;
}

void console_set_cursor(std::uint8_t row, std::uint8_t column) {
    model.cursor_row = row < SCREEN_ROWS ? row : SCREEN_ROWS - 1;
    model.cursor_column = column < SCREEN_COLUMNS ? column : SCREEN_COLUMNS - 1;
    ++model.revision;
}

void console_set_attribute(const ConAttr& attr) {
    model.current = {0, static_cast<std::uint8_t>(attr.flags & 0xF8), static_cast<std::uint8_t>(attr.color & 0x07), 0};
    ++model.revision;
}

void console_write(std::uint16_t count, const char* text) {
    for (std::uint16_t i = 0; i < count; ++i) feed(static_cast<std::uint8_t>(text[i]));
    ++model.revision;
}

void console_put_run(std::uint8_t column, std::uint8_t row, std::uint16_t count, const std::uint8_t* chars,
                     const ConAttr* attrs) {
    if (row >= SCREEN_ROWS || count == 0 || column >= SCREEN_COLUMNS) return;
    const int end = column + count < SCREEN_COLUMNS ? column + count : SCREEN_COLUMNS;
    detach(row, column);
    detach(row, end - 1);
    for (int c = column; c < end; ++c) {
        const int i = c - column;
        std::uint8_t kind = attrs[i].kind;
        if (kind != 1 && kind != 3) kind = 0;
        model.cell[row][c] = {chars[i],
                              {kind, static_cast<std::uint8_t>(attrs[i].flags & 0xF8),
                               static_cast<std::uint8_t>(attrs[i].color & 0x07), 0}};
    }
    repair_row(row, column, end - 1);
    ++model.revision;
}

// The screen a program finds when it starts.
[[maybe_unused]] static const bool model_ready = (screen_model_reset(), true);
