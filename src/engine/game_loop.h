// One game, from an empty well to top-out or Q.
#pragma once

void play_game();
