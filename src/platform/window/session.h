// The window front end's run: SDL's video started, the window open, keys
// from SDL's key events, and the ways out (the window closed, SIGTERM or
// SIGINT: status 0, a stop of the run: run_stop.h). Its services (services.cpp) wait and read keys here.
#pragma once

#include <cstdint>

#include "input/key_codec.h"

// Starts SDL's video and opens the window. On failure it has said why in one
// line on standard error, and the program ends with status 1.
bool session_start();
// Closes the window and SDL at the end of the run (FrontEnd::finish).
void session_finish(bool keep_last_words);

// From here on, session_keys_changed says whether the held keys changed.
void session_watch_keys();
bool session_keys_changed();
// While the window is paused, waits for the player to resume, showing the
// pause and taking every event; then returns how long the pause lasted, by
// which the timer's schedule has moved on. At once 0 when not paused.
std::int64_t session_hold_pause();
// Waits up to timeout_ms for an event, then takes it and every other one
// queued; false when none came.
bool session_wait_event(int timeout_ms);
// Offers the keys held, and those pressed since the last sample, to take;
// when it takes them, the presses are spent. Returns what take returned.
bool session_take_keys(bool (*take)(KeyBits keys));
