// ochimono in a window of its own.
#include "platform/front_end.h"
#include "platform/window/session.h"
#include "platform/window/timer.h"

int main(int argc, char** argv) {
    // SDL has no crash handlers: the tap catches the crash signals, catch_crashes true.
    constexpr FrontEnd window{"ochimono-window", "A falling-block puzzle game in a window of its own (F11: full screen).",
                              session_start, timer_running, session_finish, true};
    return run_front_end(window, argc, argv);
}
