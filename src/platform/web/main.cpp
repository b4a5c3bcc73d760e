// ochimono in a web page. The page calls ochimono_run once for each run of
// the program, each time in a fresh instance of the module, so every run
// starts from the game's initial state. It returns when game_main returns;
// an exit() inside the game ends it too (emscripten's ExitStatus).
#include <emscripten.h>

#include "flow/game_main.h"

extern "C" EMSCRIPTEN_KEEPALIVE int ochimono_run() { return game_main(0, nullptr); }
