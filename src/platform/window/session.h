// The window front end's run: SDL's video started, the window open, keys
// from SDL's key events, the idle that sleeps in SDL's event wait, and the
// ways out (the window closed, SIGTERM or SIGINT: status 0).
#pragma once

// Starts SDL's video and opens the window. On failure it has said why in one
// line on standard error, and the program ends with status 1.
bool session_start();
