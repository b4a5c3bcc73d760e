/*
 * Checks the piece shapes and the generator that chooses pieces. The shapes are compared cell by
 * cell with a table written out here. The generator tests share the global rng_state, so each sets
 * it first, by rng_seed or directly. One of them runs the generator's step backwards, to find the
 * state that leads to a chosen value.
 */
#include "engine/pieces.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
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

// The row number is the piece's index in piece_shapes and the number random_piece returns, so the
// order matters.
const PieceRow PIECES[PIECE_COUNT] = {
    {"square", 0x2E, 6, {{1, 1}, {1, 2}, {2, 1}, {2, 2}}},
    {"bar", 0x2A, 2, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},
    {"S", 0x2B, 3, {{2, 2}, {2, 3}, {3, 1}, {3, 2}}},
    {"Z", 0x2C, 4, {{2, 1}, {2, 2}, {3, 2}, {3, 3}}},
    {"L", 0x2F, 7, {{2, 1}, {2, 2}, {2, 3}, {3, 1}}},
    {"J", 0x29, 1, {{2, 1}, {2, 2}, {2, 3}, {3, 3}}},
    {"T", 0x2D, 5, {{1, 1}, {1, 2}, {1, 3}, {2, 2}}},
};

TEST(PieceShapes, HoldTheTableCellsAndNothingElse) {
    std::set<int> colours;
    for (int index = 0; index < PIECE_COUNT; ++index) {
        const PieceRow& piece = PIECES[index];
        SCOPED_TRACE(piece.name);
        // 0x2E is the flags 0x28 with colour 6.
        EXPECT_EQ(piece.byte, CELL_PIECE_FLAGS | piece.colour);
        EXPECT_EQ(piece.byte & CELL_COLOR_MASK, piece.colour);
        colours.insert(piece.colour);

        const std::set<std::pair<int, int>> listed(piece.cells.begin(), piece.cells.end());
        for (int i = 0; i < PIECE_SIZE; ++i) {
            for (int j = 0; j < PIECE_SIZE; ++j) {
                const Cell expected = listed.count({i, j}) ? piece.byte : 0;
                EXPECT_EQ(piece_shapes[index].cell[i][j], expected) << "cell (" << i << "," << j << ")";
            }
        }
    }
    EXPECT_EQ(colours.size(), 7u) << "every piece has a colour of its own";
}

TEST(Generator, SeedMultipliesAndAddsOneModulo2To32) {
    rng_seed(0);
    EXPECT_EQ(rng_state, 1u);
    rng_seed(1);
    EXPECT_EQ(rng_state, 0x6C078966u);
    rng_seed(0xFFFFFFFFu);  // -1 times the multiplier, plus one
    EXPECT_EQ(rng_state, 0u - 0x6C078965u + 1u);
    rng_seed(2);
    EXPECT_EQ(rng_state, static_cast<std::uint32_t>((2ull * 0x6C078965ull + 1ull) & 0xFFFFFFFFull));
}

TEST(Generator, FirstStepFromSeedZero) {
    rng_seed(0);
    // State 1 becomes 2^13 + 1 after the left shift by 13; the right shift by 17 adds nothing; the
    // left shift by 5 adds 2^18 and 2^5.
    const std::uint32_t expected = (1u << 18) + (1u << 13) + (1u << 5) + 1u;
    EXPECT_EQ(rng_next(), expected);
    EXPECT_EQ(rng_state, expected);
}

TEST(Generator, TenPiecesFromSeedZero) {
    rng_seed(0);
    const std::array<int, 10> expected{0, 0, 2, 1, 1, 2, 2, 1, 0, 3};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(random_piece(), expected[k]) << "call " << k;
    }
}

// Undoes x ^= x << shift (or >> shift) on 32 bits, so that a test can pick the
// value the next step must give and find the state that leads to it.
std::uint32_t undo_xor_left(std::uint32_t y, int shift) {
    std::uint32_t x = y;
    // The lowest bits of y, as many as the shift, are already x's, and each pass makes that many
    // more right: for 5, 10 bits after one pass, all 32 after six.
    for (int k = 0; k < 32 / shift + 1; ++k) x = y ^ (x << shift);
    return x;
}
std::uint32_t undo_xor_right(std::uint32_t y, int shift) {
    std::uint32_t x = y;
    // Here the right bits grow from the top: 17 at first, all 32 after one pass.
    for (int k = 0; k < 32 / shift + 1; ++k) x = y ^ (x >> shift);
    return x;
}
// The step shifts left 13, right 17, left 5, so the last is undone first.
std::uint32_t state_before(std::uint32_t value) {
    return undo_xor_left(undo_xor_right(undo_xor_left(value, 5), 17), 13);
}

TEST(Generator, TopFourBitsChooseThePiece) {
    // index <- top four bits, as the table lists them
    const std::vector<std::vector<int>> top_bits_of_index{
        {0, 7, 14}, {1, 8, 15}, {2, 9}, {3, 10}, {4, 11}, {5, 12}, {6, 13}};
    // Turned round to go from top bits to index; -1 marks a value the table missed.
    std::array<int, 16> expected_index{};
    expected_index.fill(-1);
    for (int index = 0; index < PIECE_COUNT; ++index) {
        for (int top : top_bits_of_index[index]) expected_index[top] = index;
    }

    // Low bits of either kind must not matter.
    for (std::uint32_t low : {1u, 0x0FFFFFFFu, 0x05A5A5A5u}) {
        for (std::uint32_t top = 0; top < 16; ++top) {
            ASSERT_NE(expected_index[top], -1) << "the table covers every value";
            // low is never 0, so value is not 0 either: the state before 0 is 0 itself, and the
            // next check would fail.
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
    // An odd number is its own inverse modulo 8, and each round doubles the correct low bits: 3,
    // 6, 12, 24, 48.
    for (int k = 0; k < 5; ++k) inverse *= 2u - 0x6C078965u * inverse;
    ASSERT_EQ(inverse * 0x6C078965u, 1u);
    rng_seed(0xFFFFFFFFu * inverse);
    EXPECT_EQ(rng_state, 0u);

    for (int k = 0; k < 20; ++k) {
        // Shifting and xoring 0 gives 0, so no step leaves this state.
        EXPECT_EQ(rng_next(), 0u);
        EXPECT_EQ(random_piece(), 0) << "only squares from a zero state";
    }
    EXPECT_EQ(rng_state, 0u);
}

}  // namespace
