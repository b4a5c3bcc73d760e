// The NEXT box beside the well: the generator's next piece drawn into the
// place the title leaves for it (screen/layout.h).
#pragma once

#include <string_view>

inline constexpr std::string_view preview_clear = "            ";
inline constexpr std::string_view preview_blank = "  ";
// ESC "G" <attribute>, the white square, ESC "G" 07h; byte 2 is set per cell.
inline constexpr int PREVIEW_CELL_ATTRIBUTE = 2;
inline constexpr std::string_view preview_cell{"\x1bG\x00\x81\xA0\x1bG\x07", 8};

void draw_next_piece(int piece);
