// The interval timer of the window: the ticks of a TickClock started at the
// registration. No thread and no descriptor: the idle sleeps in SDL's event
// wait until a deadline of this timer and then hands what is due to
// timer_deliver, which calls the callback there, on the game's thread.
#pragma once

#include <cstdint>

// The monotonic clock in nanoseconds.
std::int64_t timer_now_ns();

bool timer_running();

// The idle's sleep for the n-th tick not yet delivered (n >= 1): when it
// ends at the latest (TickTimer::sleep).
std::int64_t timer_sleep_ns(std::int64_t n);

// At every return of the idle, whatever ended its sleep: calls the callback
// once for each tick due since the last delivery; ticks piled up by a stall
// beyond those of the sleep count as those (TickTimer::woke). At most `most`
// are delivered: the rest are owed to the next call. Returns how many it
// delivered: none when none is due or no timer is registered.
std::int64_t timer_deliver(std::int64_t most = INT64_MAX);
// Ticks that are due and left for the next timer_deliver.
std::int64_t timer_owed();
// The deadline of the last tick taken, or the registration before the first;
// and how many registrations have succeeded so far.
std::int64_t timer_last_tick_ns();
std::uint64_t timer_registrations();

// The window's pause stops the game's time: from timer_pause nothing is due,
// and timer_resume moves the schedule on by the pause's length. Both are
// given the time on the clock above.
void timer_pause(std::int64_t now_ns);
void timer_resume(std::int64_t now_ns);
