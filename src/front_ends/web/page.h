// What the page (page.js, through page_library.js) does for the front end.
// The program runs on the page's own thread; a sleep hands the thread back to
// the browser's event loop (ASYNCIFY) and the page resumes the program.
#pragma once

#include <cstdint>

extern "C" {

// Sleeps until performance.now() reaches deadline_ms or the held keys change,
// whichever comes first. Returns at once if they changed since the last
// page_held_keys. While the page is paused it does not return at all; a
// sleep that a pause stopped returns, once resumed, the performance.now() at
// which it was stopped, and any other a negative number.
double page_sleep_until(double deadline_ms);

// The six keys held now, and those pressed since the keys were last spent
// even if let go since, bit i for PAGE_KEYS[i], which are in script order:
// the bits are the keys' KeyBits. What the page counts as a change is taken
// by this read.
std::uint32_t page_held_keys();
// The game has seen what page_held_keys gave: a press that is over is spent.
void page_spend_keys();

// The GAME OVER prompt is on the screen (true), or has gone (false).
void page_prompt(bool shown);

// The machine saw the page stopped for over a second (the tab frozen, the
// machine suspended): the page pauses as when it is left, a game in play.
void page_pause_after_stop();

// Shows the pixel rows [first_row, first_row + row_count) of a 640-pixel-wide
// RGBA buffer on the canvas.
void page_show_rows(const std::uint32_t* pixels, int first_row, int row_count);
}

// From the port (port.cpp), for main.cpp: the page's monotonic clock in ns,
// and the page as the machine's port.
std::int64_t page_now_ns();
class MachinePort;
MachinePort& page_port();
