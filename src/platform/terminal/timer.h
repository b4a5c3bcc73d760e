// The interval timer behind timer_register and timer_cancel: one timerfd on
// the monotonic clock, made at the first registration and kept to the end.
// Registration arms it with absolute deadlines every 10 ms from then on (the
// kernel keeps the schedule, so ticks do not drift); cancellation disarms it.
// No thread runs for it: the idle waits on timer_fd() along with the input and
// hands what is due to timer_deliver(), which calls the callback there.
#pragma once

// Readable while a tick is due and not yet delivered; -1 before the first
// registration and after timer_stop_for_exit.
int timer_fd();

// Calls the registered callback once for each tick due since the last
// delivery, on the caller's thread; ticks piled up by a stall (the process
// stopped or starved for more than a few ticks) count as one. Does nothing
// when none is due or no timer is registered.
void timer_deliver();

// Disarms a running timer, if any, and closes the descriptor on the way out of
// the program: no callback runs after this.
void timer_stop_for_exit();
