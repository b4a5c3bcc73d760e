/*
 * Holds the shapes, the falling piece's matrix and the xorshift generator that chooses between
 * shapes. The game loop copies a chosen shape into cur_piece, so turning the piece leaves the
 * table intact. All draws advance one shared state, so the same seed replays the same pieces.
 */
#include "game/engine/pieces.h"

namespace {

// Flags and colour share one byte: 0x28 | 6 gives 0x2E. The flags keep it nonzero, which is what
// marks a cell as occupied.
constexpr Cell SQUARE = CELL_PIECE_FLAGS | 6;
constexpr Cell BAR = CELL_PIECE_FLAGS | 2;
constexpr Cell S = CELL_PIECE_FLAGS | 3;
constexpr Cell Z = CELL_PIECE_FLAGS | 4;
constexpr Cell L = CELL_PIECE_FLAGS | 7;
constexpr Cell J = CELL_PIECE_FLAGS | 1;
constexpr Cell T = CELL_PIECE_FLAGS | 5;

constexpr std::uint32_t SEED_MULTIPLIER = 0x6C078965u;

}  // namespace

// Occupied cells only in rows and columns 1-4; the rotation relies on it.
const PieceMatrix piece_shapes[PIECE_COUNT] = {
    {{{0, 0, 0, 0, 0, 0},
      {0, SQUARE, SQUARE, 0, 0, 0},
      {0, SQUARE, SQUARE, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0}}},
    {{{0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
      {0, BAR, BAR, BAR, BAR, 0},
      {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0}}},
    {{{0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
      {0, 0, S, S, 0, 0},
      {0, S, S, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0}}},
    {{{0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
      {0, Z, Z, 0, 0, 0},
      {0, 0, Z, Z, 0, 0},
      {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0}}},
    {{{0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
      {0, L, L, L, 0, 0},
      {0, L, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0}}},
    {{{0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
      {0, J, J, J, 0, 0},
      {0, 0, 0, J, 0, 0},
      {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0}}},
    {{{0, 0, 0, 0, 0, 0},
      {0, T, T, T, 0, 0},
      {0, 0, T, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0}}},
};

PieceMatrix cur_piece = {};
std::uint32_t rng_state = 0;

// State 0 makes each draw return 0, the square, so rng_seed must run before the next game.
void pieces_reset() {
    cur_piece = {};
    rng_state = 0;
}

// Unsigned arithmetic wraps modulo 2^32; seed 0 gives state 1.
void rng_seed(std::uint32_t seed) { rng_state = seed * SEED_MULTIPLIER + 1u; }

// The order of the shifts fixes the sequence. A nonzero state never turns into zero, since each
// step is reversible.
std::uint32_t rng_next() {
    std::uint32_t x = rng_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rng_state = x;
    return x;
}

// Only the top four bits choose, so the square and the bar come 3 times in
// 16 and the others 2 times in 16.
int random_piece() { return static_cast<int>((rng_next() >> 28) % PIECE_COUNT); }
