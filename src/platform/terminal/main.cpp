// ochimono in the terminal it is started from.
#include "platform/front_end.h"
#include "platform/terminal/session.h"
#include "platform/terminal/timer.h"

int main(int argc, char** argv) {
    return run_front_end({.name = "ochimono",
                          .summary = "A falling-block puzzle game in the terminal it is started from (80x24 or more).",
                          .start = session_start,
                          .timer_registered = timer_running,
                          // The session's crash handlers cut the recording themselves.
                          .catch_crashes = false},
                         argc, argv);
}
