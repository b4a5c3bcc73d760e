#include "machine/script/dump.h"

#include "game/console/cell_view.h"
#include "game/console/jis.h"
#include "game/console/screen_model.h"

namespace sim {

namespace {

void append_row_text(std::string& out, int row) {
    const ScreenModel& m = screen_model();
    char buf[4];
    for (int c = 0; c < SCREEN_COLUMNS; ++c) {
        const CellView view = cell_view(m, row, c);
        if (view.place == CellPlace::pair_second) continue;  // a full-width character is written once
        out.append(buf, utf8_encode(cell_character(view), buf));
    }
}

}  // namespace

std::string row_text(int row) {
    std::string text;
    append_row_text(text, row);
    return text;
}

// Built by appending to one string: a string literal followed by `+` on a
// temporary string makes GCC's optimiser warn of overlapping copies.
std::string dump(std::int64_t t) {
    static const char hex[] = "0123456789abcdef";
    const ScreenModel& m = screen_model();
    std::string s = "@ ";
    s += std::to_string(t);
    s += '\n';
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        s += '|';
        append_row_text(s, r);
        s += "|\n";
    }
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        s += "attr ";
        s += std::to_string(r);
        s += ' ';
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            const std::uint8_t a = attr_byte(m.cell[r][c].attr);
            s += hex[a >> 4];
            s += hex[a & 15];
        }
        s += '\n';
    }
    s += "cursor ";
    s += std::to_string(m.cursor_row);
    s += ' ';
    s += std::to_string(m.cursor_column);
    s += m.cursor_shown ? " shown\n" : " hidden\n";
    return s;
}

}  // namespace sim
