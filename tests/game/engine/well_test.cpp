/*
 * Checks how piece_collides judges a piece matrix at a column and row of the well: free, beyond a
 * side wall, or blocked by the floor or a settled cell. Tests fill the global board, pass a matrix
 * and compare the returned code. Matrix cell (i, j) stands on board cell (row + i, column + j), so
 * negative positions are ordinary input. The kind of collision matters as well as its presence,
 * because turning a piece treats a wall differently from a block.
 */
#include "game/engine/well.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "game/engine/pieces.h"

namespace {

constexpr Cell PIECE_CELL = CELL_PIECE_FLAGS | 3;
constexpr Cell SETTLED = CELL_PIECE_FLAGS | 5;

using Cells = std::vector<std::pair<int, int>>;  // (row, column)

PieceMatrix matrix_of(const Cells& cells) {
    PieceMatrix m{};
    for (auto [i, j] : cells) m.cell[i][j] = PIECE_CELL;
    return m;
}

class WellTest : public ::testing::Test {
protected:
    void SetUp() override { std::memset(board, 0, sizeof board); }
    // Adds to what the board already holds; clearing it is left to the caller or to SetUp.
    void settle(const Cells& cells) {
        for (auto [row, column] : cells) board[row][column] = SETTLED;
    }
};

struct CollisionCase {
    const char* what;
    Cells matrix;
    Cells settled;  // board cells
    int column, row;
    int expected;
};

TEST_F(WellTest, CollisionCases) {
    // With {4, 1} at row 15 the cell lands in row 19, the bottom one; at row 16 it lands in row 20
    // and is blocked. Above the top only the walls count. A single cell that is both beyond a wall
    // and below the floor, such as (22, -2), reports the side.
    const std::vector<CollisionCase> cases{
        {"free cell in the well", {{2, 2}}, {}, 3, 5, COLLIDE_NONE},
        {"cell above the top, between the walls", {{1, 1}}, {}, 3, -2, COLLIDE_NONE},
        {"cell above the top, beyond the left wall", {{1, 1}}, {}, -2, -5, COLLIDE_SIDE},
        {"cell above the top, beyond the right wall", {{1, 4}}, {}, 6, -5, COLLIDE_SIDE},
        {"cell beyond the left wall", {{2, 1}}, {}, -2, 4, COLLIDE_SIDE},
        {"cell beyond the right wall", {{2, 4}}, {}, 6, 4, COLLIDE_SIDE},
        {"cell beyond a wall and below the floor", {{4, 1}}, {}, -3, 18, COLLIDE_SIDE},
        {"cell below the floor", {{4, 1}}, {}, 3, 16, COLLIDE_BLOCKED},
        {"cell in the bottom row", {{4, 1}}, {}, 3, 15, COLLIDE_NONE},
        {"cell on a settled cell", {{2, 3}}, {{7, 5}}, 2, 5, COLLIDE_BLOCKED},
        {"cell beside a settled cell", {{2, 3}}, {{7, 4}, {7, 6}, {6, 5}, {8, 5}}, 2, 5, COLLIDE_NONE},
        {"settled cell under an empty matrix cell", {{1, 1}}, {{7, 5}}, 2, 5, COLLIDE_NONE},
        {"cell on a settled cell in the corner", {{1, 1}}, {{19, 9}}, 8, 18, COLLIDE_BLOCKED},
        // The first offending cell in row-major order decides.
        {"settled in row 1, beyond the wall in row 2", {{1, 2}, {2, 1}}, {{6, 0}}, -2, 5, COLLIDE_BLOCKED},
        {"beyond the wall in row 1, settled in row 2", {{1, 1}, {2, 2}}, {{7, 0}}, -2, 5, COLLIDE_SIDE},
        {"below the floor in row 3, beyond the wall in row 4", {{3, 3}, {4, 1}}, {}, -2, 17, COLLIDE_BLOCKED},
        {"same row: beyond the left wall comes first", {{2, 1}, {2, 2}}, {{4, 0}}, -2, 2, COLLIDE_SIDE},
        {"same row: settled cell comes before the right wall", {{2, 3}, {2, 4}}, {{4, 9}}, 6, 2, COLLIDE_BLOCKED},
    };
    for (const CollisionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, so each case has to clear the cells settled by the
        // one before.
        std::memset(board, 0, sizeof board);
        settle(c.settled);
        const PieceMatrix m = matrix_of(c.matrix);
        EXPECT_EQ(piece_collides(m, static_cast<std::int16_t>(c.column), static_cast<std::int16_t>(c.row)), c.expected);
    }
}

TEST_F(WellTest, EmptyMatrixNeverCollides) {
    for (int r = 0; r < WELL_ROWS; ++r) {
        for (int c = 0; c < WELL_COLUMNS; ++c) board[r][c] = SETTLED;
    }
    const PieceMatrix empty{};
    // The values run to both ends of the 16-bit range. With no filled cell there is nothing to
    // place, so neither the position nor the completely full board may matter.
    for (int column : {-32768, -100, -6, -1, 0, 4, 9, 10, 100, 32767}) {
        for (int row : {-32768, -100, -6, -1, 0, 10, 19, 20, 100, 32767}) {
            EXPECT_EQ(piece_collides(empty, static_cast<std::int16_t>(column), static_cast<std::int16_t>(row)),
                      COLLIDE_NONE)
                << "at column " << column << ", row " << row;
        }
    }
}

TEST_F(WellTest, ChangesNothing) {
    settle({{19, 0}, {19, 1}, {18, 0}});
    Cell before[WELL_ROWS][WELL_COLUMNS];
    std::memcpy(before, board, sizeof board);
    const PieceMatrix m = matrix_of({{1, 1}, {1, 2}, {2, 1}, {2, 2}});
    // The ranges take the square past both side walls, above the top and below the floor, and over
    // the settled corner, so the board is compared after free, side and blocked results alike.
    for (int column = -3; column <= 9; ++column) {
        for (int row = -3; row <= 19; ++row)
            piece_collides(m, static_cast<std::int16_t>(column), static_cast<std::int16_t>(row));
    }
    EXPECT_EQ(std::memcmp(before, board, sizeof board), 0);
}

// Every piece's leftmost cells are in matrix column 1, so it fits one column
// left of the wall and not two; its rightmost and lowest cells bound it the
// same way on the other wall and at the floor.
TEST_F(WellTest, PiecesAgainstTheWallsAndTheFloor) {
    for (int index = 0; index < PIECE_COUNT; ++index) {
        SCOPED_TRACE(index);
        const PieceMatrix& piece = piece_shapes[index];
        // Found from the matrix itself, so the limits below follow the shape of each piece.
        int lowest = -1, rightmost = -1;
        for (int i = 0; i < PIECE_SIZE; ++i) {
            for (int j = 0; j < PIECE_SIZE; ++j) {
                if (piece.cell[i][j] == 0) continue;
                lowest = std::max(lowest, i);
                rightmost = std::max(rightmost, j);
            }
        }
        EXPECT_EQ(piece_collides(piece, -1, 5), COLLIDE_NONE);
        EXPECT_EQ(piece_collides(piece, -2, 5), COLLIDE_SIDE);
        // The bar's rightmost matrix column is 4, so it fits at column 5, covering 6 to 9, and is
        // beyond the wall at 6.
        EXPECT_EQ(piece_collides(piece, static_cast<std::int16_t>(9 - rightmost), 5), COLLIDE_NONE);
        EXPECT_EQ(piece_collides(piece, static_cast<std::int16_t>(10 - rightmost), 5), COLLIDE_SIDE);
        // Column 3 keeps matrix columns 1 to 4 on board columns 4 to 7, clear of both walls, so
        // only the floor can decide. A square, lowest row 2, rests at row 17.
        EXPECT_EQ(piece_collides(piece, 3, static_cast<std::int16_t>(19 - lowest)), COLLIDE_NONE)
            << "resting on the floor";
        EXPECT_EQ(piece_collides(piece, 3, static_cast<std::int16_t>(20 - lowest)), COLLIDE_BLOCKED) << "one row lower";
    }
}

}  // namespace
