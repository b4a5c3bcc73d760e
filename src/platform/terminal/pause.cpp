// The player's pause, which the game never sees: the game's time stands
// still, the keys held are let go and what the six keys do meanwhile is
// ignored, and the display shows the PAUSED line over the screen until the
// player resumes. The idle holds while paused
// (services.cpp), so no tick and no key change reaches the game.
#include "platform/terminal/terminal.h"
#include "platform/terminal/timer.h"

void pause_start() {
    if (session.paused) return;
    timer_pause();
    session.decoder.release_all();
    session.decoder.set_keys_ignored(true);
    session.paused = true;
    session.must_draw = true;
}

void pause_end() {
    if (!session.paused) return;
    timer_resume();
    session.decoder.set_keys_ignored(false);
    session.display.clear_banner();
    session.paused = false;
    session.must_draw = true;
}

const char* pause_line() {
    return session.decoder.event_types() ? "PAUSED  P or Esc: resume" : "PAUSED  P: resume";
}
