// Console operations: everything the game shows goes through these. Rows and
// columns count from 0 (ESC "[" r ";" c "H" inside a text counts from 1).
#pragma once

#include <cstdint>
#include <string_view>

#include "game/services.h"

void con_cursor(std::uint8_t mode);                          // 1 hides, 0 shows the cursor
void con_locate(std::uint8_t row, std::uint8_t column);      // where the next con_write begins
void con_set_color(std::uint8_t flags, std::uint8_t color);  // attribute of text output
void con_write(std::uint16_t count, const char* text);       // count bytes of Shift-JIS text
// A whole text: its byte count is its size (zero bytes included).
inline void con_write(std::string_view text) { con_write(static_cast<std::uint16_t>(text.size()), text.data()); }
// Paints count columns of one row from (row, column), column i from chars[i]
// and attrs[i]; cursor and current attribute are left alone.
void con_paint_row(std::uint8_t column, std::uint8_t row, std::uint16_t count, const std::uint8_t* chars,
                   const ConAttr* attrs);
// value in decimal, right-aligned in width columns at the cursor; buffer is
// scratch space of at least width bytes.
void put_number(std::uint16_t width, char* buffer, std::uint32_t value);

// The row painter's buffers, shared by every painter. row_chars is ten
// full-width white squares (JIS 2222h); callers fill flags and color of the
// row_attrs entries they paint, both entries of a cell alike.
inline constexpr int ROW_PAINT_COLUMNS = 20;
extern const std::uint8_t row_chars[ROW_PAINT_COLUMNS];
extern ConAttr row_attrs[ROW_PAINT_COLUMNS];
// The painter's buffers back to their values at program start.
void console_reset();
