#include "game/engine/rotation.h"

#include "game/engine/pieces.h"
#include "game/engine/well.h"

namespace {

struct Measure {
    int last_row;        // highest row index holding a cell (R)
    int last_column;     // highest column index holding a cell (K)
    bool column_one[4];  // [1..3]: whether that row has a cell in column 1
};

Measure measure(const PieceMatrix& piece) {
    Measure m{0, 0, {false, false, false, false}};
    for (int i = 0; i < PIECE_SIZE; ++i) {
        for (int j = 0; j < PIECE_SIZE; ++j) {
            if (piece.cell[i][j] == 0) continue;
            if (i > m.last_row) m.last_row = i;
            if (j > m.last_column) m.last_column = j;
        }
    }
    for (int i = 1; i <= 3; ++i) m.column_one[i] = piece.cell[i][1] != 0;
    return m;
}

// The turn keeps every shape inside rows and columns 1-4: the bar is mirrored
// across the anti-diagonal of the 4 x 4 square, the other pieces turn in their
// n x n square and the offsets pull the result back to its upper left.
void turn(const PieceMatrix& piece, PieceMatrix& turned) {
    const Measure m = measure(piece);
    if (m.last_row == 4 || m.last_column == 4) {
        for (int i = 1; i <= 4; ++i) {
            for (int j = 1; j <= 4; ++j) turned.cell[5 - j][5 - i] = piece.cell[i][j];
        }
        return;
    }
    const bool empty_one_to_three = !m.column_one[1] && !m.column_one[2] && !m.column_one[3];
    const int row_offset = empty_one_to_three ? 1 : 0;
    const int column_offset = (!m.column_one[1] && !m.column_one[2] && m.column_one[3]) ? -1 : 0;
    const int n = m.last_row > m.last_column ? m.last_row : m.last_column;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            turned.cell[n + 1 - j + row_offset][i + column_offset] = piece.cell[i][j];
        }
    }
}

}  // namespace

int rotate_piece(std::int16_t& column, const std::int16_t& row) {
    PieceMatrix turned = {};
    turn(cur_piece, turned);

    int result = piece_collides(turned, column, row);
    if (result == COLLIDE_BLOCKED) return 0;
    if (result == COLLIDE_SIDE) {
        // A negative column can only stick out of the left wall, any other
        // only out of the right one; step away from it until it fits.
        const int step = column < 0 ? 1 : -1;
        std::int16_t kicked = column;
        do {
            kicked = static_cast<std::int16_t>(kicked + step);
            result = piece_collides(turned, kicked, row);
        } while (result == COLLIDE_SIDE);
        if (result == COLLIDE_BLOCKED) return 0;
        column = kicked;
    }
    cur_piece = turned;
    return 1;
}
