#include "game/engine/line_clear.h"

#include <cstdint>

#include "game/console/console.h"
#include "game/engine/counters.h"
#include "game/engine/well.h"
#include "game/input/keys.h"
#include "game/screen/layout.h"

namespace {

constexpr int FLASH_PHASES = 5;
constexpr std::int16_t FLASH_PHASE_MS = 50;
constexpr std::int32_t ALL_CLEAR_FACTOR = 10;

int occupied_cells(const Cell* row) {
    int occupied = 0;
    for (int column = 0; column < WELL_COLUMNS; ++column) {
        if (row[column] != 0) ++occupied;
    }
    return occupied;
}

// flag_toggle is XORed into every cell's flags; the board is left as it is.
void paint_board_row(int row, std::uint8_t flag_toggle) {
    for (int column = 0; column < WELL_COLUMNS; ++column) {
        const Cell cell = board[row][column];
        const auto flags = static_cast<std::uint8_t>((cell & CELL_FLAG_MASK) ^ flag_toggle);
        const auto color = static_cast<std::uint8_t>(cell & CELL_COLOR_MASK);
        row_attrs[2 * column].flags = flags;
        row_attrs[2 * column].color = color;
        row_attrs[2 * column + 1].flags = flags;
        row_attrs[2 * column + 1].color = color;
    }
    con_paint_row(WELL_SCREEN_COLUMN, static_cast<std::uint8_t>(WELL_SCREEN_ROW + row), ROW_PAINT_COLUMNS, row_chars,
                  row_attrs);
}

std::uint8_t flash_toggle(int phase) {
    std::uint8_t toggle = 0;
    if (phase & 2) toggle ^= 0x20;
    if (!(phase & 1)) toggle ^= 0x08;
    return toggle;
}

// Paints every full row in the flags of one phase; returns how many there are.
// Rows above the first empty one from the bottom are empty too.
int flash_full_rows(int phase) {
    int full = 0;
    for (int row = WELL_ROWS - 1; row >= 0; --row) {
        const int occupied = occupied_cells(board[row]);
        if (occupied == WELL_COLUMNS) {
            ++full;
            paint_board_row(row, flash_toggle(phase));
        } else if (occupied == 0) {
            break;
        }
    }
    return full;
}

std::int32_t base_points(int full_rows) {
    switch (full_rows) {
    case 1: return 100;
    case 2: return 300;
    case 3: return 900;
    default: return 2000;
    }
}

std::int32_t level_factor(std::int16_t at_level) { return at_level < 8 ? at_level / 2 + 1 : 5; }

// Moves every row above `removed` one row down, on the board and on screen.
// Returns true when row 0 must be emptied (the moving reached the top).
bool close_up(int removed, std::int32_t& points) {
    for (int row = removed; row >= 1; --row) {
        for (int column = 0; column < WELL_COLUMNS; ++column) {
            board[row][column] = board[row - 1][column];
        }
        paint_board_row(row, 0);
        if (occupied_cells(board[row]) == 0) {
            // The bottom row receiving an empty row means the well is empty.
            if (row == WELL_ROWS - 1) points *= ALL_CLEAR_FACTOR;
            return false;
        }
    }
    return true;
}

void empty_top_row_of_well() {
    for (int column = 0; column < WELL_COLUMNS; ++column) board[0][column] = 0;
    con_locate(WELL_SCREEN_ROW, WELL_SCREEN_COLUMN);
    con_write(empty_well_row);
}

}  // namespace

void clear_lines() {
    int full_rows = 1;
    for (int phase = 0; full_rows != 0 && phase < FLASH_PHASES; ++phase) {
        full_rows = flash_full_rows(phase);
        if (full_rows != 0) pause_ms(FLASH_PHASE_MS);
    }
    if (full_rows == 0) return;

    // The factor is the level's before these lines can raise it.
    std::int32_t points = base_points(full_rows) * level_factor(level);
    add_lines(static_cast<std::int16_t>(full_rows));

    int row = WELL_ROWS - 1;
    while (row >= 0) {
        const int occupied = occupied_cells(board[row]);
        if (occupied == WELL_COLUMNS) {
            if (close_up(row, points)) empty_top_row_of_well();
            // The same row number now holds the row that was above it.
        } else if (occupied == 0) {
            break;
        } else {
            --row;
        }
    }
    add_score(points);
}
