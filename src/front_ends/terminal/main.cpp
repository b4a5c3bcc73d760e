// ochimono in the terminal it is started from.
#include "front_ends/terminal/session.h"
#include "front_ends/terminal/terminal.h"
#include "machine/front_end.h"

int main(int argc, char** argv) {
    // The session's crash handlers cut a recording themselves: catch_crashes false.
    constexpr FrontEnd terminal{
        "ochimono",     "A falling-block puzzle game in the terminal it is started from (80x24 or more).",
        terminal_port,  session_start,
        session_finish, false};
    return run_front_end(terminal, argc, argv);
}
