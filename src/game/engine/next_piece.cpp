/*
 * Shows a shape in the preview box in two passes: one finds its top row and right edge, the other
 * writes its cells as console text over a blanked box. It reads the constant shape table, so the
 * falling piece and the board are untouched.
 */
#include "game/engine/next_piece.h"

#include <algorithm>
#include <cstdint>

#include "game/console/console.h"
#include "game/engine/pieces.h"
#include "game/screen/layout.h"

namespace {

constexpr int WINDOW_FIRST_COLUMN = 1;
constexpr int WINDOW_COLUMNS = 4;

}  // namespace

void draw_next_piece(int piece) {
    const PieceMatrix& shape = piece_shapes[piece];

    int first_row = -1;
    int last_column = 0;
    for (int i = 0; i < PIECE_SIZE; ++i) {
        for (int j = 0; j < PIECE_SIZE; ++j) {
            if (shape.cell[i][j] == 0) continue;
            if (first_row < 0) first_row = i;
            if (j > last_column) last_column = j;
        }
    }
    // Every shape starts at matrix column 1, so this centres it across the box.
    const int offset = std::min(6, 7 - last_column);

    for (int k = 0; k < PREVIEW_ROWS; ++k) {
        con_locate(static_cast<std::uint8_t>(PREVIEW_ROW + k), PREVIEW_COLUMN);
        con_write(preview_clear);
    }
    if (first_row < 0) return;

    // A writable copy, because each cell's attribute is patched into it.
    char cell_text[preview_cell.size()];
    preview_cell.copy(cell_text, preview_cell.size());
    for (int k = 0; k < PREVIEW_ROWS; ++k) {
        con_locate(static_cast<std::uint8_t>(PREVIEW_ROW + k), static_cast<std::uint8_t>(PREVIEW_COLUMN - 1 + offset));
        const int i = first_row + k;
        for (int j = WINDOW_FIRST_COLUMN; j < WINDOW_FIRST_COLUMN + WINDOW_COLUMNS; ++j) {
            // Window rows past the matrix count as empty.
            const Cell v = i < PIECE_SIZE ? shape.cell[i][j] : Cell{0};
            if (v != 0) {
                // A cell's colour and flag bits already form the attribute byte.
                cell_text[PREVIEW_CELL_ATTRIBUTE] = static_cast<char>(v);
                con_write(static_cast<std::uint16_t>(sizeof cell_text), cell_text);
            } else {
                con_write(preview_blank);
            }
        }
    }
}
