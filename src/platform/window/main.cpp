// ochimono in a window of its own.
#include "platform/front_end.h"
#include "platform/window/session.h"
#include "platform/window/timer.h"

int main(int argc, char** argv) {
    return run_front_end({.name = "ochimono-window",
                          .summary = "A falling-block puzzle game in a window of its own (F11: full screen).",
                          .start = session_start,
                          .timer_registered = timer_running,
                          .catch_crashes = true},
                         argc, argv);
}
