// The interval timer behind timer_register and timer_cancel, on the page's
// monotonic clock (performance.now()). Ticks fall on the absolute deadlines
// of a TickClock started at the registration. Nothing fires by itself: the
// idle sleeps until a deadline and hands what is due to timer_deliver().
#pragma once

#include <cstdint>

// The page's monotonic clock, ms with a fraction.
double timer_now_ms();

// Whether a timer is registered.
bool timer_running();

// The deadline of the n-th tick not yet delivered (n >= 1), in ms of the
// page's clock.
double timer_deadline_ms(std::int64_t n);

// Calls the callback once for each tick due now; after a stall (a hidden
// tab's throttled timers) more than a few ticks beyond the `slept` ticks the
// sleep was for are dropped. Does nothing when no timer is registered.
void timer_deliver(std::int64_t slept);
