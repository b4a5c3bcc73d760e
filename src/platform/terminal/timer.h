// The interval timer behind timer_register and timer_cancel: a thread that
// calls the callback at every 10 ms tick of the monotonic clock (the kernel
// keeps the schedule, so ticks do not drift) and then wakes the idle.
#pragma once

// Where the ticking thread writes one byte per tick to wake the idle; -1 (the
// default) wakes nobody. Set before any timer is registered.
void timer_set_wake_fd(int fd);

// Stops a running timer, if any, on the way out of the program: no callback
// runs once this returns. Not for use from a signal handler.
void timer_stop_for_exit();
