// ochimono in a window of its own.
#include "front_ends/window/session.h"
#include "machine/front_end.h"

int main(int argc, char** argv) {
    // SDL has no crash handlers: the tap catches the crash signals, catch_crashes true.
    constexpr FrontEnd window{
        "ochimono-window", "A falling-block puzzle game in a window of its own (F11: full screen).",
        window_port,       session_start,
        session_finish,    true};
    return run_front_end(window, argc, argv);
}
