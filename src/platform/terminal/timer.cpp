// The timer service: one timer at a time on one timerfd. Registration and
// cancellation report every failure of the system calls behind them as a
// nonzero status.
#include "platform/terminal/timer.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "platform/services.h"

namespace {

constexpr long TICK_NS = 10'000'000;
constexpr long SECOND_NS = 1'000'000'000;
// Ticks missed by more than this (the process was stopped or starved) are
// dropped instead of being delivered in a burst.
constexpr std::uint64_t CATCH_UP_TICKS = 10;

constexpr std::uint8_t STATUS_OK = 0;
constexpr std::uint8_t STATUS_BUSY = 1;      // a timer is registered already
constexpr std::uint8_t STATUS_SYSTEM = 2;    // a system call failed
constexpr std::uint8_t STATUS_UNKNOWN = 3;   // no timer with that number

struct Timer {
    int fd = -1;
    bool running = false;
    std::uint8_t number = 0;
    void (*callback)() = nullptr;
};

Timer timer;
std::uint8_t last_number = 0;

}  // namespace

int timer_fd() { return timer.fd; }

void timer_deliver() {
    if (!timer.running) return;
    std::uint64_t expirations = 0;
    // Non-blocking: nothing due is EAGAIN.
    if (read(timer.fd, &expirations, sizeof expirations) != sizeof expirations) return;
    if (expirations > CATCH_UP_TICKS) expirations = 1;
    for (std::uint64_t i = 0; i < expirations; ++i) timer.callback();
}

std::uint8_t timer_register(const TimerRequest& request, std::uint8_t& timer_number) {
    if (timer.running) return STATUS_BUSY;
    if (timer.fd < 0) {
        timer.fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (timer.fd < 0) return STATUS_SYSTEM;
    }
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return STATUS_SYSTEM;
    itimerspec schedule{{0, TICK_NS}, now};
    schedule.it_value.tv_nsec += TICK_NS;
    if (schedule.it_value.tv_nsec >= SECOND_NS) {
        schedule.it_value.tv_nsec -= SECOND_NS;
        ++schedule.it_value.tv_sec;
    }
    if (timerfd_settime(timer.fd, TFD_TIMER_ABSTIME, &schedule, nullptr) != 0) return STATUS_SYSTEM;
    timer.callback = request.callback;
    timer.running = true;
    last_number = static_cast<std::uint8_t>(last_number == 0xFF ? 1 : last_number + 1);
    timer.number = last_number;
    timer_number = timer.number;
    return STATUS_OK;
}

std::uint8_t timer_cancel(std::uint8_t timer_number) {
    if (!timer.running || timer_number != timer.number) return STATUS_UNKNOWN;
    // The ticks due up to the cancel still count; none comes after it.
    timer_deliver();
    const itimerspec off{};
    if (timerfd_settime(timer.fd, 0, &off, nullptr) != 0) return STATUS_SYSTEM;
    timer.running = false;
    return STATUS_OK;
}

void timer_stop_for_exit() {
    if (timer.fd < 0) return;
    const itimerspec off{};
    timerfd_settime(timer.fd, 0, &off, nullptr);
    close(timer.fd);
    timer.fd = -1;
    timer.running = false;
}
