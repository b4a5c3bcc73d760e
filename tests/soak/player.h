// A simple player that clears lines: for each new piece it picks the turn and
// column that leave the flattest well with the fewest holes, then turns,
// moves and pushes the piece there, reading where the piece is from the
// screen. It presses Space at the title and the prompt, and Q once its games
// are played or a game has gone on long enough.
#pragma once

#include <cstdint>

namespace soak {

void player_start(int games);
void player_game_starts();
void player_game_ends();
void player_new_piece();                 // cur_piece has just entered
void player_keys(std::uint8_t* matrix);  // the key matrix, in place of the keyboard

}  // namespace soak
