// ochimono in a window of its own.
#include "flow/game_main.h"
#include "platform/window/session.h"

int main(int argc, char** argv) {
    if (!session_start()) return 1;
    return game_main(argc, argv);
}
