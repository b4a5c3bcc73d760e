// The timer service: one timer at a time on one timerfd. Registration and
// cancellation report every failure of the system calls behind them as a
// nonzero status.
#include "platform/terminal/timer.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "platform/services.h"
#include "platform/terminal/replay.h"
#include "platform/tick_clock.h"

namespace {

constexpr std::int64_t SECOND_NS = 1'000'000'000;

constexpr std::uint8_t STATUS_OK = 0;
constexpr std::uint8_t STATUS_BUSY = 1;      // a timer is registered already
constexpr std::uint8_t STATUS_SYSTEM = 2;    // a system call failed
constexpr std::uint8_t STATUS_UNKNOWN = 3;   // no timer with that number

struct Timer {
    int fd = -1;
    bool running = false;
    std::uint8_t number = 0;
    void (*callback)() = nullptr;
    TickClock clock;
    std::int64_t armed_at = 0;  // the deadline the descriptor is armed for, then every tick
    std::int64_t slept = 1;     // ticks the current sleep is for
    std::int64_t owed = 0;      // taken from the clock, not yet delivered
};

Timer timer;
std::uint8_t last_number = 0;
std::uint64_t registrations = 0;

timespec to_timespec(std::int64_t ns) { return {static_cast<time_t>(ns / SECOND_NS), static_cast<long>(ns % SECOND_NS)}; }

// The descriptor becomes readable at deadline_ns and every 10 ms after it,
// so a run of one-tick sleeps needs no re-arming.
bool arm(std::int64_t deadline_ns) {
    const itimerspec schedule{to_timespec(TickClock::TICK_NS), to_timespec(deadline_ns)};
    if (timerfd_settime(timer.fd, TFD_TIMER_ABSTIME, &schedule, nullptr) != 0) return false;
    timer.armed_at = deadline_ns;
    return true;
}

}  // namespace

int timer_fd() { return timer.fd; }

std::int64_t timer_now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * SECOND_NS + now.tv_nsec;
}

std::int64_t timer_ticks_until(std::int64_t time_ns) { return timer.clock.ticks_until(time_ns); }

void timer_sleep_ticks(std::int64_t n) {
    if (!timer.running) return;
    if (n < 1) n = 1;
    timer.slept = n;
    const std::int64_t deadline = timer.clock.deadline(n);
    // Armed for an earlier deadline and every tick after it: the descriptor
    // is readable at the next tick already, which is right only for n = 1.
    if (n == 1 && timer.armed_at <= deadline) return;
    if (timer.armed_at == deadline) return;
    arm(deadline);
}

std::int64_t timer_deliver(std::int64_t most) {
    if (!timer.running) return 0;
    std::uint64_t expirations = 0;
    // Non-blocking: clears the readiness; the clock says what is due.
    [[maybe_unused]] const ssize_t n = read(timer.fd, &expirations, sizeof expirations);
    timer.owed += timer.clock.take(timer_now_ns(), timer.slept);
    timer.slept = 1;
    const std::int64_t due = timer.owed < most ? timer.owed : most;
    timer.owed -= due;
    for (std::int64_t i = 0; i < due; ++i) timer.callback();
    return due;
}

std::int64_t timer_owed() { return timer.running ? timer.owed : 0; }

std::int64_t timer_last_tick_ns() { return timer.clock.deadline(1) - TickClock::TICK_NS; }

std::uint64_t timer_registrations() { return registrations; }

bool timer_running() { return timer.running; }

std::uint8_t timer_register(const TimerRequest& request, std::uint8_t& timer_number) {
    if (replaying()) return replay_timer_register(request, timer_number);
    if (timer.running) return STATUS_BUSY;
    if (timer.fd < 0) {
        timer.fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (timer.fd < 0) return STATUS_SYSTEM;
    }
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return STATUS_SYSTEM;
    timer.clock.start(std::int64_t{now.tv_sec} * SECOND_NS + now.tv_nsec);
    timer.slept = 1;
    timer.owed = 0;
    if (!arm(timer.clock.deadline(1))) return STATUS_SYSTEM;
    timer.callback = request.callback;
    timer.running = true;
    last_number = static_cast<std::uint8_t>(last_number == 0xFF ? 1 : last_number + 1);
    timer.number = last_number;
    timer_number = timer.number;
    ++registrations;
    return STATUS_OK;
}

std::uint8_t timer_cancel(std::uint8_t timer_number) {
    if (replaying()) return replay_timer_cancel(timer_number);
    if (!timer.running || timer_number != timer.number) return STATUS_UNKNOWN;
    // The ticks due up to the cancel still count; none comes after it.
    timer_deliver();
    const itimerspec off{};
    if (timerfd_settime(timer.fd, 0, &off, nullptr) != 0) return STATUS_SYSTEM;
    timer.running = false;
    timer.armed_at = 0;
    return STATUS_OK;
}

void timer_stop_for_exit() {
    if (timer.fd < 0) return;
    const itimerspec off{};
    timerfd_settime(timer.fd, 0, &off, nullptr);
    close(timer.fd);
    timer.fd = -1;
    timer.running = false;
    timer.armed_at = 0;
}
