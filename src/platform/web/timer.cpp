// The timer service: one timer at a time, its ticks on the shared tick clock.
#include "platform/web/timer.h"

#include <emscripten.h>

#include <cmath>
#include <cstdint>

#include "services.h"
#include "platform/tick_timer.h"

namespace {

constexpr double NS_PER_MS = 1e6;

// Registering, cancelling and delivering all act on this one object with times from now_ns(), so
// its deadlines and its due ticks share one clock.
TickTimer timer;

std::int64_t now_ns() { return std::llround(timer_now_ms() * NS_PER_MS); }

}  // namespace

double timer_now_ms() { return emscripten_get_now(); }

bool timer_running() { return timer.running(); }

// The tick clock counts nanoseconds: a deadline of 50'000'000 is returned as 50.0.
double timer_deadline_ms(std::int64_t n) { return static_cast<double>(timer.clock().deadline(n)) / NS_PER_MS; }

// The clock is read at delivery, so an overlong sleep counts at its real length.
void timer_deliver(std::int64_t slept) { timer.deliver(now_ns(), slept); }

std::uint8_t timer_register(const TimerRequest& request, std::uint8_t& timer_number) {
    return timer.register_at(now_ns(), request.callback, timer_number);
}

std::uint8_t timer_cancel(std::uint8_t timer_number) { return timer.cancel_at(now_ns(), timer_number); }
