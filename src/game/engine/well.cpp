#include "game/engine/well.h"

#include "game/engine/pieces.h"

Cell board[WELL_ROWS][WELL_COLUMNS] = {};

void well_reset() {
    for (auto& row : board)
        for (Cell& cell : row) cell = 0;
}

// Visits the cells row by row, left to right, and the first occupied cell
// that breaks a rule decides: beyond a side wall before below the floor, so
// the rotation's wall kick sees which of the two it met first.
int piece_collides(const PieceMatrix& matrix, std::int16_t column, std::int16_t row) {
    for (int i = 0; i < PIECE_SIZE; ++i) {
        const int y = row + i;
        for (int j = 0; j < PIECE_SIZE; ++j) {
            const int x = column + j;
            const Cell cell = matrix.cell[i][j];
            if (x >= WELL_COLUMNS || x < 0) {
                if (cell != 0) return COLLIDE_SIDE;
            } else if (y >= WELL_ROWS) {
                if (cell != 0) return COLLIDE_BLOCKED;
            } else if (y < 0) {
                continue;  // above the well: nothing there to meet
            } else if (cell != 0 && board[y][x] != 0) {
                return COLLIDE_BLOCKED;
            }
        }
    }
    return COLLIDE_NONE;
}
