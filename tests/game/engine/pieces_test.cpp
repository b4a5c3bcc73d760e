#include "game/engine/pieces.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Cells = std::vector<std::pair<int, int>>;  // (row, column)

struct PieceRow {
    const char* name;
    Cell byte;
    int colour;
    Cells cells;
};

const PieceRow PIECES[PIECE_COUNT] = {
    {"square", 0x2E, 6, {{1, 1}, {1, 2}, {2, 1}, {2, 2}}}, {"bar", 0x2A, 2, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},
    {"S", 0x2B, 3, {{2, 2}, {2, 3}, {3, 1}, {3, 2}}},      {"Z", 0x2C, 4, {{2, 1}, {2, 2}, {3, 2}, {3, 3}}},
    {"L", 0x2F, 7, {{2, 1}, {2, 2}, {2, 3}, {3, 1}}},      {"J", 0x29, 1, {{2, 1}, {2, 2}, {2, 3}, {3, 3}}},
    {"T", 0x2D, 5, {{1, 1}, {1, 2}, {1, 3}, {2, 2}}},
};

TEST(PieceShapes, HoldTheTableCellsAndNothingElse) {
    for (int index = 0; index < PIECE_COUNT; ++index) {
        const PieceRow& piece = PIECES[index];
        SCOPED_TRACE(piece.name);
        const std::set<std::pair<int, int>> listed(piece.cells.begin(), piece.cells.end());
        for (int i = 0; i < PIECE_SIZE; ++i) {
            for (int j = 0; j < PIECE_SIZE; ++j) {
                const Cell expected = listed.count({i, j}) ? piece.byte : 0;
                EXPECT_EQ(piece_shapes[index].cell[i][j], expected) << "cell (" << i << "," << j << ")";
            }
        }
    }
}

// Seeds, the generator values after them and the pieces they choose, worked
// out from the rule (multiply by 6C078965h and add 1; xorshift 13, 17, 5; the
// top four bits modulo 7) apart from the code. Seed 0 never shows the
// multiplier; the others do, and 1700000000 is a calendar time of 2023.
TEST(Generator, KnownSeedsGiveKnownPieces) {
    struct Case {
        std::uint32_t seed;
        std::uint32_t state;                  // after rng_seed
        std::array<std::uint32_t, 3> values;  // the first three rng_next
        std::array<int, 12> pieces;           // random_piece from the seed
    } cases[] = {
        {0, 0x00000001u, {0x00042021u, 0x04080601u, 0x9DCCA8C5u}, {0, 0, 2, 1, 1, 2, 2, 1, 0, 3, 2, 5}},
        {1, 0x6C078966u, {0x384BF993u, 0xA84EFFCFu, 0x8153A694u}, {3, 3, 1, 4, 1, 6, 5, 5, 0, 3, 0, 2}},
        {2, 0xD80F12CBu, {0x709B93E0u, 0x5E15C0F3u, 0x2771AD36u}, {0, 5, 2, 4, 1, 2, 3, 0, 0, 2, 2, 4}},
        {1700000000u, 0x7D171501u, {0x6958219Au, 0xC001B2CFu, 0x3D5D1583u}, {6, 5, 3, 6, 4, 2, 1, 5, 2, 1, 4, 4}},
        // -1 times the multiplier, plus one.
        {0xFFFFFFFFu, 0x93F8769Cu, {0x385CB929u, 0x40401C35u, 0x3B152716u}, {3, 4, 3, 6, 5, 4, 6, 3, 6, 1, 4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        rng_seed(c.seed);
        EXPECT_EQ(rng_state, c.state);
        for (std::uint32_t value : c.values) {
            EXPECT_EQ(rng_next(), value);
            EXPECT_EQ(rng_state, value);
        }
        rng_seed(c.seed);
        for (std::size_t k = 0; k < c.pieces.size(); ++k) EXPECT_EQ(random_piece(), c.pieces[k]) << "call " << k;
    }
}

// Undoes x ^= x << shift (or >> shift) on 32 bits, so that a test can pick the
// value the next step must give and find the state that leads to it.
std::uint32_t undo_xor_left(std::uint32_t y, int shift) {
    std::uint32_t x = y;
    for (int k = 0; k < 32 / shift + 1; ++k) x = y ^ (x << shift);
    return x;
}
std::uint32_t undo_xor_right(std::uint32_t y, int shift) {
    std::uint32_t x = y;
    for (int k = 0; k < 32 / shift + 1; ++k) x = y ^ (x >> shift);
    return x;
}
std::uint32_t state_before(std::uint32_t value) {
    return undo_xor_left(undo_xor_right(undo_xor_left(value, 5), 17), 13);
}

TEST(Generator, TopFourBitsChooseThePiece) {
    // index <- top four bits, as the table lists them
    const std::vector<std::vector<int>> top_bits_of_index{{0, 7, 14}, {1, 8, 15}, {2, 9}, {3, 10},
                                                          {4, 11},    {5, 12},    {6, 13}};
    std::array<int, 16> expected_index{};
    expected_index.fill(-1);
    for (int index = 0; index < PIECE_COUNT; ++index) {
        for (int top : top_bits_of_index[index]) expected_index[top] = index;
    }

    // Low bits of either kind must not matter.
    for (std::uint32_t low : {1u, 0x0FFFFFFFu, 0x05A5A5A5u}) {
        for (std::uint32_t top = 0; top < 16; ++top) {
            ASSERT_NE(expected_index[top], -1) << "the table covers every value";
            const std::uint32_t value = (top << 28) | low;
            rng_state = state_before(value);
            ASSERT_NE(rng_state, value);
            EXPECT_EQ(random_piece(), expected_index[top]) << "top bits " << top << ", low bits " << std::hex << low;
            EXPECT_EQ(rng_state, value) << "exactly one step per call";
        }
    }
}

TEST(Generator, ZeroStateStaysZero) {
    // The seed whose product with the multiplier is 0xFFFFFFFF: the
    // multiplier is odd, so it has an inverse modulo 2^32 (Newton's step).
    std::uint32_t inverse = 0x6C078965u;
    for (int k = 0; k < 5; ++k) inverse *= 2u - 0x6C078965u * inverse;
    ASSERT_EQ(inverse * 0x6C078965u, 1u);
    rng_seed(0xFFFFFFFFu * inverse);
    EXPECT_EQ(rng_state, 0u);

    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(rng_next(), 0u);
        EXPECT_EQ(random_piece(), 0) << "only squares from a zero state";
    }
    EXPECT_EQ(rng_state, 0u);
}

}  // namespace
