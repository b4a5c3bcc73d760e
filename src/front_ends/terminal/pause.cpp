// The player's pause, which the game never sees: the game's time stands
// still, the keys held are let go and what the six keys do meanwhile is
// ignored, and the display shows the PAUSED line over the screen until the
// player resumes. The machine's idle holds while paused (port.cpp), and
// moves the tick schedule on by the pause's length, so no tick and no key
// change reaches the game.
#include "front_ends/terminal/terminal.h"

void pause_start() {
    if (session.paused) return;
    session.paused_since_ns = monotonic_ns();
    session.decoder.release_all();
    session.decoder.set_keys_ignored(true);
    session.paused = true;
    session.must_draw = true;
}

void pause_end() {
    if (!session.paused) return;
    session.decoder.set_keys_ignored(false);
    session.display.clear_banner();
    session.paused = false;
    session.must_draw = true;
}

const char* pause_line() { return session.decoder.event_types() ? "PAUSED  P or Esc: resume" : "PAUSED  P: resume"; }
