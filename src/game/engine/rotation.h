// A quarter turn to the left of the falling piece, with wall kick.
#pragma once

#include <cstdint>

// Turns cur_piece standing at (column, row); on a side collision steps the
// column away from the wall. Returns 1 when turned (column may have moved),
// 0 when refused (nothing changed). row is never written.
int rotate_piece(std::int16_t& column, const std::int16_t& row);
