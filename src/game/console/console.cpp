// The console operations: each packs its arguments for the console service.
#include "game/console/console.h"

const std::uint8_t row_chars[ROW_PAINT_COLUMNS] = {
    0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22,
    0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22,
};

namespace {

// Kinds 1 and 3 alternate as the first and second half of each square; the console service turns a
// half without its partner into a space.
constexpr ConAttr ROW_ATTRS_AT_START[ROW_PAINT_COLUMNS] = {
    {1, 0, 7, 0}, {3, 0, 7, 0}, {1, 0, 7, 0}, {3, 0, 7, 0}, {1, 0, 7, 0}, {3, 0, 7, 0}, {1, 0, 7, 0},
    {3, 0, 7, 0}, {1, 0, 7, 0}, {3, 0, 7, 0}, {1, 0, 7, 0}, {3, 0, 7, 0}, {1, 0, 7, 0}, {3, 0, 7, 0},
    {1, 0, 7, 0}, {3, 0, 7, 0}, {1, 0, 7, 0}, {3, 0, 7, 0}, {1, 0, 7, 0}, {3, 0, 7, 0},
};

}  // namespace

ConAttr row_attrs[ROW_PAINT_COLUMNS] = {
    {1, 0, 7, 0}, {3, 0, 7, 0}, {1, 0, 7, 0}, {3, 0, 7, 0}, {1, 0, 7, 0}, {3, 0, 7, 0}, {1, 0, 7, 0},
    {3, 0, 7, 0}, {1, 0, 7, 0}, {3, 0, 7, 0}, {1, 0, 7, 0}, {3, 0, 7, 0}, {1, 0, 7, 0}, {3, 0, 7, 0},
    {1, 0, 7, 0}, {3, 0, 7, 0}, {1, 0, 7, 0}, {3, 0, 7, 0}, {1, 0, 7, 0}, {3, 0, 7, 0},
};

// Restores kind too, so nothing a painter left in the shared buffer remains.
void console_reset() {
    for (int i = 0; i < ROW_PAINT_COLUMNS; ++i) row_attrs[i] = ROW_ATTRS_AT_START[i];
}

void con_cursor(std::uint8_t mode) { console_cursor_display(mode); }

void con_locate(std::uint8_t row, std::uint8_t column) { console_set_cursor(row, column); }

void con_set_color(std::uint8_t flags, std::uint8_t color) {
    const ConAttr attr{0, flags, color, 0};
    console_set_attribute(attr);
}

void con_write(std::uint16_t count, const char* text) { console_write(count, text); }

// Column comes before row here, unlike in con_locate. The service cuts a run at the right edge and
// ignores one that starts off the screen.
void con_paint_row(std::uint8_t column, std::uint8_t row, std::uint16_t count, const std::uint8_t* chars,
                   const ConAttr* attrs) {
    console_put_run(column, row, count, chars, attrs);
}

void put_number(std::uint16_t width, char* buffer, std::uint32_t value) {
    for (int p = width - 1; p >= 0; --p) {
        // The last column gets a digit even for 0; further left, spaces follow once value is used
        // up. With width 4, 42 gives two spaces and "42"; with width 2, 123 gives "23", its high
        // digit dropped.
        if (p == width - 1 || value != 0) {
            buffer[p] = static_cast<char>('0' + value % 10);
            value /= 10;
        } else {
            buffer[p] = ' ';
        }
    }
    // Width is the byte count, so buffer needs no ending zero.
    con_write(width, buffer);
}
