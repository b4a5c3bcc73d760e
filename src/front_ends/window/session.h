// The window front end's run: SDL's video started, the window open, keys
// from SDL's key events, and the ways out (the window closed, SIGTERM or
// SIGINT: status 0, a stop of the run: run_stop.h). Its port of the
// machine (port.cpp) waits and reads keys here.
#pragma once

#include <cstdint>

#include "game/input/key_codec.h"

// Starts SDL's video and opens the window. On failure it has said why in one
// line on standard error, and the program ends with status 1.
bool session_start();
// Closes the window and SDL at the end of the run (FrontEnd::finish).
void session_finish(bool keep_last_words);

// From here on, session_keys_changed says whether the held keys changed.
void session_watch_keys();
bool session_keys_changed();
// When the window is paused: the moment the pause began, else -1.
std::int64_t session_paused_since_ns();
// Pauses as the P key does (the process was stopped from outside).
void session_pause();
// While the window is paused, waits for the player to resume, showing the
// pause and taking every event.
void session_hold_pause();
// Waits up to timeout_ms for an event, then takes it and every other one
// queued; false when none came.
bool session_wait_event(int timeout_ms);
// The keys held, with those pressed since the last session_take_keys.
KeyBits session_held_keys();
// The game has seen them: the presses are spent.
void session_take_keys();

// The window as the machine's port (port.cpp).
class MachinePort;
MachinePort& window_port();
