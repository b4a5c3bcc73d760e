// The interval timer behind timer_register and timer_cancel: one timerfd on
// the monotonic clock, made at the first registration and kept to the end.
// Ticks fall on the absolute deadlines of a TickClock started at the
// registration, so they do not drift. Registration arms the descriptor for
// every tick; timer_sleep_ticks arms it for a later one, so that a sleep over
// several ticks wakes the process once. Cancellation disarms it. No thread
// runs for it: the idle waits on timer_fd() along with the input and, at
// every return, whatever woke it, hands what is due to timer_deliver(),
// which calls the callback there. While a
// recording is replayed, registration and cancellation go to the replay's
// virtual timer instead.
#pragma once

#include <cstdint>

// Readable while a tick is due and not yet delivered; -1 before the first
// registration and after timer_stop_for_exit.
int timer_fd();

// Makes timer_fd() readable when the n-th tick not yet delivered is due
// (n >= 1), and at every tick after it. Does nothing when no timer is
// registered.
void timer_sleep_ticks(std::int64_t n);

// At every return of the idle, whether timer_fd() is readable or the sleep
// was ended sooner: calls the registered callback once for each tick due
// since the last delivery, on the caller's thread (TickTimer::woke); ticks
// piled up by a stall (the process stopped or starved for several ticks
// beyond the sleep) count as the ticks slept for. At most `most` are
// delivered: the rest are owed to the next call. Returns how many it
// delivered: none when none is due or no timer is registered.
std::int64_t timer_deliver(std::int64_t most = INT64_MAX);
// Ticks that are due and left for the next timer_deliver.
std::int64_t timer_owed();

// The monotonic clock in nanoseconds, and the n (n >= 1) of the first tick
// not yet delivered whose deadline is at or after time_ns.
std::int64_t timer_now_ns();
std::int64_t timer_ticks_until(std::int64_t time_ns);
// The deadline of the last tick taken, or the registration before the first;
// and how many registrations have succeeded so far.
std::int64_t timer_last_tick_ns();
std::uint64_t timer_registrations();
bool timer_running();

// The front end's pause: from timer_pause on no tick is due and timer_fd()
// stays quiet; timer_resume moves the schedule on by the pause's length and
// arms the descriptor for the tick the sleep was for. Ticks owed at the
// pause stay owed. Each does nothing when already so.
void timer_pause();
void timer_resume();
bool timer_paused();

// Disarms a running timer, if any, and closes the descriptor on the way out of
// the program: no callback runs after this.
void timer_stop_for_exit();
