// One game: pieces enter, fall, move, turn and lock until top-out or Q.
#include "game/engine/game_loop.h"

#include <cstdint>

#include "game/console/console.h"
#include "game/engine/counters.h"
#include "game/engine/line_clear.h"
#include "game/engine/next_piece.h"
#include "game/engine/pieces.h"
#include "game/engine/rotation.h"
#include "game/engine/well.h"
#include "game/input/keys.h"
#include "game/screen/layout.h"

namespace {

constexpr std::int16_t LOCK_MS = 400;
constexpr std::int16_t ENTRY_PAUSE_MS = 250;

// The row above the well, where a piece enters: it shows only through the
// gap in the top border (screen/layout.h).
constexpr int OPENING_BOARD_ROW = -1;

struct FallingPiece {
    std::int16_t col;
    std::int16_t row;
    bool may_fall;
    bool topped_out;
};

void set_run_cell(int k, Cell value) {
    const std::uint8_t flags = value & CELL_FLAG_MASK;
    const std::uint8_t color = value & CELL_COLOR_MASK;
    row_attrs[2 * k].flags = flags;
    row_attrs[2 * k].color = color;
    row_attrs[2 * k + 1].flags = flags;
    row_attrs[2 * k + 1].color = color;
}

int max_of(int a, int b) { return a > b ? a : b; }

// Redraws the piece's 6x6 area over the board. The same pass clears may_fall
// when a piece cell rests on the floor or the stack (or hangs in the opening
// row above a cell of row 0), and sets topped_out when a piece cell covers a
// settled one.
void paint_piece(FallingPiece& p) {
    for (int i = 0; i < PIECE_SIZE; ++i) {
        const int y = p.row + i;
        if (y < OPENING_BOARD_ROW) continue;
        int n = 0;
        if (y < WELL_ROWS) {
            for (int j = 0; j < PIECE_SIZE; ++j) {
                const int x = p.col + j;
                if (x < 0 || x >= WELL_COLUMNS) continue;
                const Cell v = cur_piece.cell[i][j];
                if (y == OPENING_BOARD_ROW) {
                    if (v != 0 && board[0][x] != 0) p.may_fall = false;
                    if (x >= OPENING_FIRST_COLUMN && x <= OPENING_LAST_COLUMN) set_run_cell(n++, v);
                } else {
                    if (v != 0 && board[y][x] != 0) p.topped_out = true;
                    if (v != 0 && (y == WELL_ROWS - 1 || board[y + 1][x] != 0)) p.may_fall = false;
                    set_run_cell(n++, v != 0 ? v : board[y][x]);
                }
            }
        }
        // Rows below the floor collect nothing and paint zero columns.
        const int first_x = y == OPENING_BOARD_ROW ? max_of(p.col, OPENING_FIRST_COLUMN) : max_of(p.col, 0);
        const int screen_row = y == OPENING_BOARD_ROW ? OPENING_SCREEN_ROW : y + WELL_SCREEN_ROW;
        con_paint_row(static_cast<std::uint8_t>(WELL_SCREEN_COLUMN + 2 * first_x),
                      static_cast<std::uint8_t>(screen_row), static_cast<std::uint16_t>(2 * n), row_chars, row_attrs);
    }
}

// Lowest occupied cells in board row 0; the widest row centres the shape on
// the gap. The place is not tested: the first paint finds a top-out.
void spawn(FallingPiece& p) {
    int col = 4;
    int lowest = 0;
    for (int i = 0; i < PIECE_SIZE; ++i) {
        int last = 0;
        for (int j = 0; j < PIECE_SIZE; ++j) {
            if (cur_piece.cell[i][j] != 0) {
                last = j;
                lowest = i;
            }
        }
        const int t = 4 - (last + 1) / 2;
        if (t < col) col = t;
    }
    p.col = static_cast<std::int16_t>(col);
    p.row = static_cast<std::int16_t>(-lowest);
    p.may_fall = true;
}

// Merges the piece into the board; cells outside the well are lost.
void lock_piece(const FallingPiece& p) {
    for (int i = 0; i < PIECE_SIZE; ++i) {
        const int y = p.row + i;
        if (y < 0 || y >= WELL_ROWS) continue;
        for (int j = 0; j < PIECE_SIZE; ++j) {
            const int x = p.col + j;
            if (x < 0 || x >= WELL_COLUMNS) continue;
            board[y][x] |= cur_piece.cell[i][j];
        }
    }
}

enum class StepOutcome { next_step, locked, game_over };

// One wait and what follows it: keys, then the fall or the lock.
StepOutcome run_step(FallingPiece& p) {
    WaitResult wait_result = p.may_fall ? wait_ticks(fall_interval, 0) : wait_ticks(LOCK_MS, 0);
    if (wait_result & WAIT_KEYS) {
        // Moves are tested at the row the piece reaches if this step drops it.
        const std::int16_t falls_this_step = ((keys_down & KEY_DOWN) != 0 || (wait_result & WAIT_ELAPSED) != 0) ? 1 : 0;
        const std::int16_t test_row = static_cast<std::int16_t>(p.row + falls_this_step);
        if ((keys_down & KEY_LEFT) &&
            piece_collides(cur_piece, static_cast<std::int16_t>(p.col - 1), test_row) == COLLIDE_NONE) {
            --p.col;
            p.may_fall = true;
        }
        if ((keys_down & KEY_RIGHT) &&
            piece_collides(cur_piece, static_cast<std::int16_t>(p.col + 1), test_row) == COLLIDE_NONE) {
            ++p.col;
            p.may_fall = true;
        }
        constexpr KeyBits turn_keys = KEY_UP | KEY_SPACE;
        if ((keys_down & turn_keys) && (keys_changed & turn_keys)) {
            if (rotate_piece(p.col, test_row)) p.may_fall = true;
        }
        if (keys_down & KEY_DOWN) {
            // A fresh interval after every push; the result of this sample is of no use.
            wait_ticks(0, 1);
            wait_result = WAIT_ELAPSED;
            add_score(1);
        }
        if (keys_down & KEY_Q) return StepOutcome::game_over;
    }
    if (!(wait_result & WAIT_ELAPSED)) return StepOutcome::next_step;
    if (p.may_fall) {
        ++p.row;
        return StepOutcome::next_step;
    }
    lock_piece(p);
    return StepOutcome::locked;
}

}  // namespace

void reset_game() {
    lines = 0;
    lines_to_level = 0;
    score = 0;
    level = -1;
    fall_interval = 0;
    add_score(0);
    add_lines(0);
    for (auto& row : board)
        for (Cell& c : row) c = 0;
}

void play_game() {
    FallingPiece p{0, 0, true, false};
    reset_game();
    int next_piece = random_piece();
    for (;;) {
        cur_piece = piece_shapes[next_piece];
        clear_lines();
        pause_ms(ENTRY_PAUSE_MS);
        next_piece = random_piece();
        draw_next_piece(next_piece);
        spawn(p);
        StepOutcome outcome = StepOutcome::next_step;
        while (outcome == StepOutcome::next_step) {
            paint_piece(p);
            if (p.topped_out) return;
            outcome = run_step(p);
        }
        if (outcome == StepOutcome::game_over) return;
    }
}
