// One game, from an empty well to top-out or Q.
#pragma once

void play_game();

// What every game starts with: an empty well, the counters at zero and level 0,
// shown on the panel.
void reset_game();
