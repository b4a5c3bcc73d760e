// Watches every game of a run from inside the real game: the link wraps the
// game's own functions (play_game, clear_lines, add_score, draw_next_piece,
// key_matrix_read) so that each call is checked against the counters' rules
// and the well's, then passed on unchanged. Nothing here allocates.
#pragma once

#include <cstdint>

namespace soak {

struct RunReport {
    int games = 0;           // play_game calls that returned
    int failed_games = 0;    // games with at least one failed check
    int best_level = 0;      // highest level any game reached
    long allocations = 0;    // while game_main ran
    char failure[256] = {};  // the first failure, empty if none
};

// Where the keys of the run come from: the virtual platform's script, or the
// player, which then plays `games` games and quits at the prompt.
enum class Keys { script, player };

// Resets the watch for a new run of game_main. The run is over once
// most_games games have been played: then at_most is called, which does
// not return (the soak's own count is then reached).
void start_run(Keys keys, int player_games, int most_games, void (*at_most)());
// Records a failed check of the current game (the first one is kept).
void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
RunReport& report();

}  // namespace soak
