/*
 * Checks turning a piece against a table that names each shape and the shape one turn makes of it.
 * A test puts a matrix in the global cur_piece and cells in the global board, calls rotate_piece,
 * then looks at the result, the column and cur_piece, which carries the shape from one turn to the
 * next. The column is passed by reference because a turn may shift the piece sideways to get it
 * off a wall. The later tests cover those shifts and the refusals, with piece_collides confirming
 * that the positions are what the cases claim.
 */
#include "game/engine/rotation.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/engine/pieces.h"
#include "game/engine/well.h"

namespace {

using Cells = std::vector<std::pair<int, int>>;  // (row, column)

struct ShapeRow {
    const char* name;
    int piece;  // index into piece_shapes
    Cells cells;
    // Must equal the name of some row of SHAPES, since the tests look the next shape up by this
    // string.
    const char* turns_into;
};

// Every shape a piece can take and the shape one turn makes of it; the first
// shape of each piece is the one it enters with.
const std::vector<ShapeRow> SHAPES{
    {"Q", 0, {{1, 1}, {1, 2}, {2, 1}, {2, 2}}, "Q"},
    {"lying", 1, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}, "standing"},
    {"standing", 1, {{1, 3}, {2, 3}, {3, 3}, {4, 3}}, "lying"},
    {"S1", 2, {{2, 2}, {2, 3}, {3, 1}, {3, 2}}, "S2"},
    {"S2", 2, {{1, 1}, {2, 1}, {2, 2}, {3, 2}}, "S1"},
    {"Z1", 3, {{2, 1}, {2, 2}, {3, 2}, {3, 3}}, "Z2"},
    {"Z2", 3, {{1, 3}, {2, 2}, {2, 3}, {3, 2}}, "Z1"},
    {"L1", 4, {{2, 1}, {2, 2}, {2, 3}, {3, 1}}, "L2"},
    {"L2", 4, {{1, 2}, {2, 2}, {3, 2}, {3, 3}}, "L3"},
    {"L3", 4, {{2, 3}, {3, 1}, {3, 2}, {3, 3}}, "L4"},
    {"L4", 4, {{1, 1}, {1, 2}, {2, 2}, {3, 2}}, "L1"},
    {"J1", 5, {{2, 1}, {2, 2}, {2, 3}, {3, 3}}, "J2"},
    {"J2", 5, {{1, 2}, {1, 3}, {2, 2}, {3, 2}}, "J3"},
    {"J3", 5, {{2, 1}, {3, 1}, {3, 2}, {3, 3}}, "J4"},
    {"J4", 5, {{1, 3}, {2, 3}, {3, 2}, {3, 3}}, "J1"},
    {"T0", 6, {{1, 1}, {1, 2}, {1, 3}, {2, 2}}, "T1"},
    {"T1", 6, {{1, 1}, {2, 1}, {2, 2}, {3, 1}}, "T2"},
    {"T2", 6, {{2, 2}, {3, 1}, {3, 2}, {3, 3}}, "T3"},
    {"T3", 6, {{1, 2}, {2, 1}, {2, 2}, {3, 2}}, "T4"},
    {"T4", 6, {{2, 1}, {2, 2}, {2, 3}, {3, 2}}, "T5"},
    {"T5", 6, {{1, 2}, {2, 2}, {2, 3}, {3, 2}}, "T2"},
};

// An unknown name is recorded as a failure but does not stop the test, so the first row is
// returned to give the caller a valid reference. Results after that failure say nothing about the
// shape that was asked for.
const ShapeRow& shape_named(const std::string& name) {
    for (const ShapeRow& s : SHAPES) {
        if (name == s.name) return s;
    }
    ADD_FAILURE() << "no shape " << name;
    return SHAPES.front();
}

// Takes the first nonzero cell as the byte for the whole piece, which relies on a piece using one
// value for all its cells. An empty matrix gives 0.
Cell byte_of(int piece) {
    for (const auto& row : piece_shapes[piece].cell) {
        for (Cell c : row) {
            if (c != 0) return c;
        }
    }
    return 0;
}

PieceMatrix matrix_of(const ShapeRow& shape) {
    PieceMatrix m{};
    for (auto [i, j] : shape.cells) m.cell[i][j] = byte_of(shape.piece);
    return m;
}

// Compares the cell values and not just which cells are filled, so the right outline with another
// piece's byte does not count as the same.
bool same(const PieceMatrix& a, const PieceMatrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The name of the table's shape that m is, or a picture of m.
std::string name_of(const PieceMatrix& m) {
    for (const ShapeRow& s : SHAPES) {
        if (same(m, matrix_of(s))) return s.name;
    }
    // The picture shows only filled and empty cells. If it looks like a listed shape, the cell
    // values are what differ.
    std::string picture = "unlisted shape:";
    for (const auto& row : m.cell) {
        picture += ' ';
        for (Cell c : row) picture += c ? '#' : '.';
    }
    return picture;
}

// First and last board column covered by the matrix standing at column.
std::pair<int, int> columns_covered(const PieceMatrix& m, int column) {
    // The starting values lose to the first filled cell, whatever its column. A lying bar at
    // column -1 has matrix columns 1 to 4 and gives {0, 3}; an empty matrix would give {INT_MAX,
    // INT_MIN}.
    int first = INT_MAX, last = INT_MIN;
    for (int i = 0; i < PIECE_SIZE; ++i) {
        for (int j = 0; j < PIECE_SIZE; ++j) {
            if (m.cell[i][j] == 0) continue;
            first = std::min(first, column + j);
            last = std::max(last, column + j);
        }
    }
    return {first, last};
}

class RotationTest : public ::testing::Test {
protected:
    // The board and the current piece are globals, so what one test leaves there would otherwise
    // reach the next.
    void SetUp() override {
        std::memset(board, 0, sizeof board);
        cur_piece = PieceMatrix{};
    }
};

TEST_F(RotationTest, OneTurnGivesTheNamedShape) {
    for (const ShapeRow& shape : SHAPES) {
        SCOPED_TRACE(shape.name);
        cur_piece = matrix_of(shape);
        // From column 2 and row 5 of an empty well every listed shape has room to turn, so a
        // changed column would mean a shift that was not needed.
        std::int16_t column = 2;
        const std::int16_t row = 5;
        EXPECT_EQ(rotate_piece(column, row), 1);
        EXPECT_EQ(column, 2);
        EXPECT_EQ(row, 5);
        EXPECT_EQ(name_of(cur_piece), shape.turns_into);
        EXPECT_TRUE(same(cur_piece, matrix_of(shape_named(shape.turns_into))));
    }
}

TEST_F(RotationTest, EachPieceRunsThroughItsShapes) {
    struct Run {
        int piece;
        std::vector<std::string> shapes;  // the first is the entering shape
    };
    const std::vector<Run> runs{
        {0, {"Q", "Q"}},
        {1, {"lying", "standing", "lying"}},
        {2, {"S1", "S2", "S1"}},
        {3, {"Z1", "Z2", "Z1"}},
        {4, {"L1", "L2", "L3", "L4", "L1"}},
        {5, {"J1", "J2", "J3", "J4", "J1"}},
        // T0 and T1 are passed only once; from T2 on it cycles through four.
        {6, {"T0", "T1", "T2", "T3", "T4", "T5", "T2", "T3", "T4", "T5", "T2"}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.piece);
        // Starts from the real piece table and not from matrix_of, which ties the first shape of
        // each run to the one the piece enters with.
        cur_piece = piece_shapes[run.piece];
        EXPECT_EQ(name_of(cur_piece), run.shapes.front());
        for (std::size_t k = 1; k < run.shapes.size(); ++k) {
            std::int16_t column = 3;
            // Column is fresh for each turn, but cur_piece is not: turn k works on what turn k - 1
            // left. The assertion ends the test on a refusal, as the later names would then all be
            // off by one.
            ASSERT_EQ(rotate_piece(column, 4), 1);
            EXPECT_EQ(name_of(cur_piece), run.shapes[k]) << "after turn " << k;
        }
    }
}

// The square turns into its own cells: wherever they fit at the tested row
// the turn succeeds in place, elsewhere it is refused; nothing ever moves.
TEST_F(RotationTest, SquareTurnsInPlace) {
    struct Case {
        const char* what;
        int column, row;
        Cells settled;
        int turned;
    };
    const std::vector<Case> cases{
        {"in the open", 3, 5, {}, 1},
        {"at the left wall", -1, 0, {}, 1},
        {"in the bottom right corner", 7, 17, {}, 1},
        {"above the top", 4, -3, {}, 1},
        {"beside settled cells", 4, 4, {{5, 4}, {6, 7}, {7, 5}}, 1},
        {"below the floor", 4, 18, {}, 0},
        {"on a settled cell", 4, 4, {{6, 6}}, 0},
    };
    const PieceMatrix square = piece_shapes[0];
    // The square fills matrix rows and columns 1 and 2. At column 7, row 17 that is board columns
    // 8 and 9, rows 18 and 19, the last that fit; at row 18 it would reach row 20. The last two
    // cases start in a place that already collides, so the refusal comes from the tested row
    // itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(board, 0, sizeof board);
        for (auto [r, col] : c.settled) board[r][col] = CELL_PIECE_FLAGS | 7;
        cur_piece = square;
        std::int16_t column = static_cast<std::int16_t>(c.column);
        EXPECT_EQ(rotate_piece(column, static_cast<std::int16_t>(c.row)), c.turned);
        EXPECT_EQ(column, c.column);
        EXPECT_TRUE(same(cur_piece, square));
    }
}

struct TurnCase {
    const char* what;
    const char* shape;
    int column, row;
    Cells settled;
    int turned;
    int column_after;
    // Left empty for refused turns, where it is not compared.
    std::pair<int, int> covered;  // board columns, when turned
    int also_fits_at = INT_MIN;   // where the turned shape would fit, when refused
};

TEST_F(RotationTest, WallKickAndRefusal) {
    // A standing bar at column -3 occupies board column 0. Lying there it would cover -2 to 1, so
    // it steps right to -2 and then to -1, where it covers 0 to 3. Steps answer a side collision
    // only: when the turned shape meets a settled cell or the floor, at the start or after a step,
    // the turn is refused. L2 shows the order: its turned shape meets the settled cell (7,1)
    // before its cell beyond the wall, so no step is tried.
    const std::vector<TurnCase> cases{
        {"standing bar at the left wall: two steps", "standing", -3, 5, {}, 1, -1, {0, 3}},
        {"standing bar at the right wall: one step", "standing", 6, 5, {}, 1, 5, {6, 9}},
        {"Z2 at the left wall: one step", "Z2", -2, 5, {}, 1, -1, {0, 2}},
        {"T3 at the right wall: one step", "T3", 7, 5, {}, 1, 6, {7, 9}},
        {"S1 keeps to its columns", "S1", 0, 5, {}, 1, 0, {1, 2}},
        {"S1 at the left wall", "S1", -1, 5, {}, 1, -1, {0, 1}},
        {"standing bar with settled cells near", "standing", 2, 5, {{6, 3}, {8, 6}}, 1, 2, {3, 6}},
        {"standing bar, kick step onto a settled cell", "standing", 6, 5, {{7, 6}}, 0, 6, {}, 1},
        {"T3, kick step onto a settled cell", "T3", 7, 5, {{8, 8}}, 0, 7, {}, 5},
        {"L2, settled cell met before the wall", "L2", -2, 5, {{7, 1}}, 0, -2, {}, -1},
        {"lying bar on the floor", "lying", 3, 17, {}, 0, 3, {}},
        {"lying bar two rows above the floor", "lying", 3, 15, {}, 1, 3, {6, 6}},
        {"lying bar under a settled cell", "lying", 3, 10, {{11, 6}}, 0, 3, {}},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(board, 0, sizeof board);
        for (auto [r, col] : c.settled) board[r][col] = CELL_PIECE_FLAGS | 7;
        const ShapeRow& start = shape_named(c.shape);
        const ShapeRow& next = shape_named(start.turns_into);
        cur_piece = matrix_of(start);
        ASSERT_EQ(piece_collides(cur_piece, static_cast<std::int16_t>(c.column), static_cast<std::int16_t>(c.row)),
                  COLLIDE_NONE)
            << "the piece must stand where the case puts it";

        std::int16_t column = static_cast<std::int16_t>(c.column);
        EXPECT_EQ(rotate_piece(column, static_cast<std::int16_t>(c.row)), c.turned);
        EXPECT_EQ(column, c.column_after);
        if (c.turned) {
            EXPECT_EQ(name_of(cur_piece), next.name);
            EXPECT_EQ(columns_covered(cur_piece, column), c.covered);
        } else {
            EXPECT_EQ(name_of(cur_piece), start.name) << "a refused turn changes nothing";
        }
        if (c.also_fits_at != INT_MIN) {
            // Shows that the refusal comes from the stepping rule and not from lack of room. The
            // T3 case steps from 7 to 6, hits the settled cell (8,8) and stops, though column 5
            // would be free.
            EXPECT_EQ(piece_collides(matrix_of(next), static_cast<std::int16_t>(c.also_fits_at),
                                     static_cast<std::int16_t>(c.row)),
                      COLLIDE_NONE)
                << "refused although the turned shape fits at column " << c.also_fits_at;
        }
    }
}

}  // namespace
