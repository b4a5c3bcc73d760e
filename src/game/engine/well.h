// The well and the collision test.
#pragma once

#include <cstdint>

#include "game/screen/layout.h"

using Cell = std::uint8_t;  // 0 empty; else colour in bits 0-2, display flags in bits 3-7
inline constexpr Cell CELL_COLOR_MASK = 0x07;
inline constexpr Cell CELL_FLAG_MASK = 0xF8;
inline constexpr Cell CELL_PIECE_FLAGS = 0x28;

inline constexpr int WELL_ROWS = 20;
inline constexpr int WELL_COLUMNS = 10;
static_assert(WELL_ROWS == WELL_FRAME_ROWS, "the title frames the well");
extern Cell board[WELL_ROWS][WELL_COLUMNS];  // row 0 at the top, column 0 at the left
// The well empty, as at program start.
void well_reset();

inline constexpr int COLLIDE_NONE = 0;
inline constexpr int COLLIDE_SIDE = 1;     // first offending cell beyond a side wall
inline constexpr int COLLIDE_BLOCKED = 2;  // first offending cell below the floor or on a settled cell

struct PieceMatrix;
// Whether matrix may stand with its top-left corner at board (column, row).
int piece_collides(const PieceMatrix& matrix, std::int16_t column, std::int16_t row);
