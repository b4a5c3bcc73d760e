/*
 * Renders the live screen model as text. row_text turns one row of cells into UTF-8; dump puts
 * each row between bars, then adds the attribute bytes and the cursor. The time passed in is only
 * printed as a label: the screen is the one at the moment of the call.
 */
#include "platform/script/dump.h"

#include "console/jis.h"
#include "console/screen_model.h"

namespace sim {

std::string row_text(int row) {
    const ScreenCell* line = screen_model().cell[row];
    std::string text;
    char buf[4];
    for (int c = 0; c < SCREEN_COLUMNS; ++c) {
        const ScreenCell& cell = line[c];
        char32_t ch = ' ';
        // A cell of kind 1 followed by one of kind 3 makes a single character, so two columns give
        // one code point. A kind 1 in the last column, or without that partner, stays a space.
        if (cell.attr.kind == 1 && c + 1 < SCREEN_COLUMNS && line[c + 1].attr.kind == 3) {
            ch = jis_to_unicode(cell.ch, line[c + 1].ch);
            ++c;
        } else if (cell.attr.kind == 0) {
            ch = single_to_unicode(cell.ch);
        }
        text.append(buf, utf8_encode(ch, buf));
    }
    return text;
}

std::string dump(std::int64_t t) {
    static const char hex[] = "0123456789abcdef";
    const ScreenModel& m = screen_model();
    std::string s = "@ " + std::to_string(t) + "\n";
    for (int r = 0; r < SCREEN_ROWS; ++r) s += "|" + row_text(r) + "|\n";
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        s += "attr " + std::to_string(r) + " ";
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            const std::uint8_t a = attr_byte(m.cell[r][c].attr);
            // High digit first: an attribute byte of 0x4f prints as 4f.
            s += hex[a >> 4];
            s += hex[a & 15];
        }
        s += "\n";
    }
    s += "cursor " + std::to_string(m.cursor_row) + " " + std::to_string(m.cursor_column) +
         (m.cursor_shown ? " shown\n" : " hidden\n");
    return s;
}

}  // namespace sim
