/*
 * Plays along with the running game and checks its well, score, lines and level against the rules
 * worked out a second time. The linker sends calls of five game functions to the wrappers at the
 * end, which do their checks around the real function. They share one Watch, which start_run must
 * set up before the first game. Each game starts with fresh expectations; add_score and
 * clear_lines move them on, and a mismatch goes to fail(), which keeps the run's first message.
 * When the run has played its games, the caller's at_most is called.
 */
#include "soak/game_watch.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "game/engine/counters.h"
#include "game/engine/pieces.h"
#include "game/engine/well.h"
#include "soak/player.h"

// The game's functions under the linker's --wrap names.
extern "C" {
// The names carry the mangled parameter types, such as the final i of add_score(int). A changed
// signature needs a new name here, in the wrapper and in the linker's options.
void __real__Z9play_gamev();
void __real__Z11clear_linesv();
void __real__Z9add_scorei(std::int32_t points);
void __real__Z15draw_next_piecei(int piece);
void __real__Z15key_matrix_readPh(std::uint8_t* matrix);
}

namespace soak {
namespace {

constexpr int LINES_PER_LEVEL = 5;
constexpr std::int32_t ALL_CLEAR_FACTOR = 10;

// What the counters must hold, worked out from the rows each clear removed.
struct Expected {
    std::int32_t score = 0;
    std::int16_t lines = 0;
    std::int16_t level = 0;
    std::int16_t lines_to_level = LINES_PER_LEVEL;
};

struct Watch {
    Keys keys = Keys::script;
    RunReport report;
    Expected expected;
    bool game_failed = false;
    bool playing = false;  // inside play_game
    bool in_clear = false;
    std::int32_t clear_points = 0;  // add_score calls inside the clear
    std::int32_t best_score = 0;    // of the games of this run so far
    int most_games = 0;             // games the run may play
    void (*at_most)() = nullptr;    // called once it has played them
};

Watch watch;

// rows indexes the table directly, so it must be 0 to 4.
std::int32_t base_points(int rows) {
    static const std::int32_t points[] = {0, 100, 300, 900, 2000};
    return points[rows];
}

// Levels 0 and 1 give 1, levels 2 and 3 give 2, and so on up to 4 for levels 6 and 7; from level 8
// it stays 5.
std::int32_t level_factor(int at_level) { return at_level < 8 ? at_level / 2 + 1 : 5; }

// The bytes a settled cell may hold: those of the pieces' cells.
struct PieceBytes {
    // Indexed by the cell's byte. Byte 0 stays false, so check_well tests for an empty cell on its
    // own.
    bool is[256] = {};
    PieceBytes() {
        for (const PieceMatrix& shape : piece_shapes)
            for (const auto& row : shape.cell)
                for (Cell c : row) is[c] = c != 0;
    }
};
const PieceBytes piece_bytes;

bool is_piece_byte(Cell value) { return piece_bytes.is[value]; }

bool row_full(const Cell* row) {
    for (int x = 0; x < WELL_COLUMNS; ++x)
        if (row[x] == 0) return false;
    return true;
}

bool row_empty(const Cell* row) {
    for (int x = 0; x < WELL_COLUMNS; ++x)
        if (row[x] != 0) return false;
    return true;
}

// Every cell empty or a piece's byte, and no empty row below a filled one:
// pieces rest on what is under them and clears close the gap.
void check_well(const char* when) {
    // Row 0 is the top, so once a filled row has been seen, no row further down may be empty.
    bool seen_filled = false;
    for (int y = 0; y < WELL_ROWS; ++y) {
        for (int x = 0; x < WELL_COLUMNS; ++x)
            if (board[y][x] != 0 && !is_piece_byte(board[y][x]))
                return fail("%s: well cell (%d, %d) holds %02Xh, no piece's byte", when, y, x, board[y][x]);
        if (!row_empty(board[y]))
            seen_filled = true;
        else if (seen_filled)
            return fail("%s: well row %d is empty under a filled row", when, y);
    }
}

void check_counters(const char* when) {
    const Expected& e = watch.expected;
    if (score != e.score || lines != e.lines || level != e.level || lines_to_level != e.lines_to_level)
        fail("%s: score %d lines %d level %d to-level %d, the rules give %d %d %d %d", when, score, lines, level,
             lines_to_level, e.score, e.lines, e.level, e.lines_to_level);
    if (hi_score < score) fail("%s: hi-score %d below the score %d", when, hi_score, score);
}

}  // namespace

void start_run(Keys keys, int player_games, int most_games, void (*at_most)()) {
    // This also clears the report and the best score, so the report of a run has to be read before
    // the next one starts.
    watch = Watch{};
    watch.keys = keys;
    watch.most_games = most_games;
    watch.at_most = at_most;
    if (keys == Keys::player) player_start(player_games);
}

RunReport& report() { return watch.report; }

void fail(const char* format, ...) {
    // A game counts as failed once, however many checks it fails.
    if (!watch.game_failed) {
        watch.game_failed = true;
        ++watch.report.failed_games;
    }
    // Later messages are dropped, since they may only follow from the first.
    if (watch.report.failure[0] != 0) return;
    char* out = watch.report.failure;
    // report.games counts finished games, so the one being played is number games + 1.
    const int prefix = watch.playing
                           ? std::snprintf(out, sizeof watch.report.failure, "game %d: ", watch.report.games + 1)
                           : std::snprintf(out, sizeof watch.report.failure, "after %d games: ", watch.report.games);
    va_list args;
    va_start(args, format);
    std::vsnprintf(out + prefix, sizeof watch.report.failure - static_cast<std::size_t>(prefix), format, args);
    va_end(args);
}

}  // namespace soak

using soak::watch;

extern "C" {

void __wrap__Z9play_gamev() {
    // All of this is set before the real call, because the game calls the other wrappers while it
    // runs.
    watch.expected = soak::Expected{};
    watch.game_failed = false;
    watch.playing = true;
    if (watch.keys == soak::Keys::player) soak::player_game_starts();
    __real__Z9play_gamev();
    if (watch.keys == soak::Keys::player) soak::player_game_ends();

    soak::check_well("at the end");
    soak::check_counters("at the end");
    // best_score must still hold the earlier games only, so it is compared before this game's
    // score goes in.
    if (hi_score < watch.best_score)
        soak::fail("hi-score %d below an earlier game's score %d", hi_score, watch.best_score);
    if (score > watch.best_score) watch.best_score = score;
    if (level > watch.report.best_level) watch.report.best_level = level;
    ++watch.report.games;
    watch.playing = false;
    watch.game_failed = false;
    // Called last, when the report already includes this game.
    if (watch.report.games >= watch.most_games) watch.at_most();
}

void __wrap__Z9add_scorei(std::int32_t points) {
    // Points inside a clear are only summed here; the clear_lines wrapper compares the sum with
    // the rules once the real function is done.
    if (watch.in_clear) {
        watch.clear_points += points;
    } else if (points == 0 || points == 1) {
        watch.expected.score += points;  // the new game's zero, or one push
    } else {
        soak::fail("%d points outside a clear", points);
    }
    __real__Z9add_scorei(points);
}

void __wrap__Z11clear_linesv() {
    soak::check_counters("before a clear");
    Cell before[WELL_ROWS][WELL_COLUMNS];
    // The real function changes the board in place, so the rows it should remove must be read from
    // a copy.
    std::memcpy(before, board, sizeof before);
    const std::int32_t score_before = score;

    watch.in_clear = true;
    watch.clear_points = 0;
    __real__Z11clear_linesv();
    watch.in_clear = false;

    // The rows that were full go; the rest close up from the bottom.
    Cell after[WELL_ROWS][WELL_COLUMNS] = {};
    int rows = 0;
    // A full row does not move `to`, so each kept row drops by the number of full rows below it.
    // The rows left over at the top stay zero.
    for (int y = WELL_ROWS - 1, to = WELL_ROWS - 1; y >= 0; --y) {
        if (soak::row_full(before[y])) {
            ++rows;
        } else {
            std::memcpy(after[to--], before[y], sizeof after[0]);
        }
    }
    if (std::memcmp(after, board, sizeof after) != 0) soak::fail("a clear of %d rows left the well wrong", rows);

    soak::Expected& e = watch.expected;
    if (rows > 0) {
        // The bottom row is enough: by the rule check_well holds the well to, nothing can stand
        // above an empty row.
        const bool all_clear = soak::row_empty(after[WELL_ROWS - 1]);
        // Two rows at level 3 give 300 * 2 = 600, or 6000 if they empty the well. The level is the
        // one before this clear, as it is raised only further down.
        const std::int32_t points =
            soak::base_points(rows) * soak::level_factor(e.level) * (all_clear ? soak::ALL_CLEAR_FACTOR : 1);
        if (watch.clear_points != points || score - score_before != points)
            soak::fail("%d rows at level %d%s scored %d, the rules give %d", rows, e.level,
                       all_clear ? " emptying the well" : "", score - score_before, points);
        e.score += points;
        e.lines = static_cast<std::int16_t>(e.lines + rows);
        e.lines_to_level = static_cast<std::int16_t>(e.lines_to_level - rows);
        // Rows beyond the goal are not carried over: with 2 to go, clearing 4 leaves -2, which
        // becomes 5 and one level more.
        if (e.lines_to_level <= 0) {
            e.lines_to_level = soak::LINES_PER_LEVEL;
            ++e.level;
        }
    } else if (score != score_before) {
        soak::fail("no rows cleared but the score moved by %d", score - score_before);
    }
    soak::check_counters("after a clear");
    soak::check_well("after a clear");
}

void __wrap__Z15draw_next_piecei(int piece) {
    // The real function runs first, so the player hears of the new piece after it has been drawn.
    __real__Z15draw_next_piecei(piece);
    if (watch.keys == soak::Keys::player) soak::player_new_piece();
}

void __wrap__Z15key_matrix_readPh(std::uint8_t* matrix) {
    // With the player at the keys the real matrix is not read at all; player_keys gets the buffer
    // instead.
    if (watch.keys == soak::Keys::player)
        soak::player_keys(matrix);
    else
        __real__Z15key_matrix_readPh(matrix);
}

}  // extern "C"
