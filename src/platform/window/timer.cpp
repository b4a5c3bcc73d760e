// The timer service on the monotonic clock.
#include "platform/window/timer.h"

#include <time.h>

#include "platform/services.h"
#include "platform/tick_clock.h"

namespace {

constexpr std::uint8_t STATUS_OK = 0;
constexpr std::uint8_t STATUS_BUSY = 1;     // a timer is registered already
constexpr std::uint8_t STATUS_UNKNOWN = 3;  // no timer with that number

struct Timer {
    bool running = false;
    std::uint8_t number = 0;
    void (*callback)() = nullptr;
    TickClock clock;
    std::int64_t owed = 0;  // taken from the clock, not yet delivered
};

Timer timer;
std::uint8_t last_number = 0;
std::uint64_t registrations = 0;

}  // namespace

std::int64_t timer_now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

bool timer_running() { return timer.running; }

std::int64_t timer_deadline_ns(std::int64_t n) { return timer.clock.deadline(n); }

std::int64_t timer_deliver(std::int64_t slept, std::int64_t most) {
    if (!timer.running) return 0;
    timer.owed += timer.clock.take(timer_now_ns(), slept);
    const std::int64_t due = timer.owed < most ? timer.owed : most;
    timer.owed -= due;
    for (std::int64_t i = 0; i < due; ++i) timer.callback();
    return due;
}

std::int64_t timer_owed() { return timer.running ? timer.owed : 0; }

std::int64_t timer_last_tick_ns() { return timer.clock.deadline(1) - TickClock::TICK_NS; }

std::uint64_t timer_registrations() { return registrations; }

std::uint8_t timer_register(const TimerRequest& request, std::uint8_t& timer_number) {
    if (timer.running) return STATUS_BUSY;
    timer.clock.start(timer_now_ns());
    timer.owed = 0;
    timer.callback = request.callback;
    timer.running = true;
    last_number = static_cast<std::uint8_t>(last_number == 0xFF ? 1 : last_number + 1);
    timer.number = last_number;
    timer_number = timer.number;
    ++registrations;
    return STATUS_OK;
}

std::uint8_t timer_cancel(std::uint8_t timer_number) {
    if (!timer.running || timer_number != timer.number) return STATUS_UNKNOWN;
    // The ticks due up to the cancel still count; none comes after it.
    timer_deliver(1);
    timer.running = false;
    return STATUS_OK;
}
