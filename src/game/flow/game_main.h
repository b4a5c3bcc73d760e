// The program's entry: the title, then games one after another.
#pragma once

// Runs the program once and returns its exit status: 0 for Q, 1 when the
// timer service failed. It never ends the process itself.
int game_main(int argc, char** argv);

// Every datum of the game back to its value at program start, the console's
// screen model included, so that the next game_main runs as in a fresh
// process. For a platform that runs the program more than once.
void game_reset();
