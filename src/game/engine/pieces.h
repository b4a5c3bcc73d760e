// The seven pieces, the falling piece and the random generator.
#pragma once

#include <cstdint>

#include "game/engine/well.h"

inline constexpr int PIECE_SIZE = 6;
inline constexpr int PIECE_COUNT = 7;

// 6 x 6 cells, row 0 at the top; occupied cells only in rows and columns 1-4.
struct PieceMatrix {
    Cell cell[PIECE_SIZE][PIECE_SIZE];
};

extern const PieceMatrix piece_shapes[PIECE_COUNT];
extern PieceMatrix cur_piece;
extern std::uint32_t rng_state;

void rng_seed(std::uint32_t seed);
std::uint32_t rng_next();
int random_piece();  // index into piece_shapes; one generator step
// The falling piece and the generator back to their values at program start.
void pieces_reset();
