// ochimono in the terminal it is started from.
#include "flow/game_main.h"
#include "platform/terminal/session.h"

int main(int argc, char** argv) {
    if (!session_start()) return 1;
    return game_main(argc, argv);
}
