// The timer service: one timer at a time on one timerfd. Registration and
// cancellation report every failure of the system calls behind them as a
// nonzero status.
#include "platform/terminal/timer.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "services.h"
#include "platform/script/replay.h"
#include "platform/tick_clock.h"
#include "platform/tick_timer.h"

namespace {

constexpr std::int64_t SECOND_NS = 1'000'000'000;

struct Timer {
    int fd = -1;
    TickTimer tick;
    std::int64_t armed_at = 0;  // the deadline the descriptor is armed for, then every tick
};

Timer timer;

timespec to_timespec(std::int64_t ns) { return {static_cast<time_t>(ns / SECOND_NS), static_cast<long>(ns % SECOND_NS)}; }

// The descriptor becomes readable at deadline_ns and every 10 ms after it,
// so a run of one-tick sleeps needs no re-arming.
bool arm(std::int64_t deadline_ns) {
    const itimerspec schedule{to_timespec(TickClock::TICK_NS), to_timespec(deadline_ns)};
    if (timerfd_settime(timer.fd, TFD_TIMER_ABSTIME, &schedule, nullptr) != 0) return false;
    timer.armed_at = deadline_ns;
    return true;
}

// Non-blocking: clears the readiness; the clock says what is due.
void clear_readiness() {
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = read(timer.fd, &expirations, sizeof expirations);
}

void disarm() {
    const itimerspec off{};
    timerfd_settime(timer.fd, 0, &off, nullptr);
    timer.armed_at = 0;
}

}  // namespace

int timer_fd() { return timer.fd; }

std::int64_t timer_now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * SECOND_NS + now.tv_nsec;
}

std::int64_t timer_ticks_until(std::int64_t time_ns) { return timer.tick.clock().ticks_until(time_ns); }

void timer_sleep_ticks(std::int64_t n) {
    if (!timer.tick.running() || timer.tick.paused()) return;
    if (n < 1) n = 1;
    const std::int64_t deadline = timer.tick.sleep(n);
    // Armed for an earlier deadline and every tick after it: the descriptor
    // is readable at the next tick already, which is right only for n = 1.
    if (n == 1 && timer.armed_at <= deadline) return;
    if (timer.armed_at == deadline) return;
    arm(deadline);
}

std::int64_t timer_deliver(std::int64_t most) {
    if (timer.fd >= 0) clear_readiness();
    return timer.tick.woke(timer_now_ns(), most);
}

std::int64_t timer_owed() { return timer.tick.owed(); }

std::int64_t timer_last_tick_ns() { return timer.tick.last_tick_ns(); }

std::uint64_t timer_registrations() { return timer.tick.registrations(); }

bool timer_running() { return timer.tick.running(); }

void timer_pause() {
    if (timer.tick.paused()) return;
    timer.tick.pause_at(timer_now_ns());
    if (timer.tick.running()) disarm();
}

void timer_resume() {
    if (!timer.tick.paused()) return;
    timer.tick.resume_at(timer_now_ns());
    if (timer.tick.running()) arm(timer.tick.clock().deadline(timer.tick.sleep_ticks()));
}

bool timer_paused() { return timer.tick.paused(); }

std::uint8_t timer_register(const TimerRequest& request, std::uint8_t& timer_number) {
    if (replaying()) return replay_timer_register(request, timer_number);
    if (const std::uint8_t refused = timer.tick.may_register()) return refused;
    if (timer.fd < 0) {
        timer.fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (timer.fd < 0) return TickTimer::STATUS_SYSTEM;
    }
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return TickTimer::STATUS_SYSTEM;
    timer.tick.start(std::int64_t{now.tv_sec} * SECOND_NS + now.tv_nsec);
    if (!arm(timer.tick.clock().deadline(1))) return TickTimer::STATUS_SYSTEM;
    timer_number = timer.tick.accept(request.callback);
    return TickTimer::STATUS_OK;
}

std::uint8_t timer_cancel(std::uint8_t timer_number) {
    if (replaying()) return replay_timer_cancel(timer_number);
    if (const std::uint8_t refused = timer.tick.may_cancel(timer_number)) return refused;
    clear_readiness();
    timer.tick.deliver_before_cancel(timer_now_ns());
    const itimerspec off{};
    if (timerfd_settime(timer.fd, 0, &off, nullptr) != 0) return TickTimer::STATUS_SYSTEM;
    timer.tick.stop();
    timer.armed_at = 0;
    return TickTimer::STATUS_OK;
}

void timer_stop_for_exit() {
    if (timer.fd < 0) return;
    disarm();
    close(timer.fd);
    timer.fd = -1;
    timer.tick.stop();
}
