// The timer service: one timer at a time, a timerfd read by a thread of its
// own. Registration and cancellation report every failure of the system calls
// behind them as a nonzero status.
#include "platform/terminal/timer.h"

#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/services.h"

namespace {

constexpr long TICK_NS = 10'000'000;
// Ticks missed by more than this (the process was stopped or starved) are
// dropped instead of being delivered in a burst.
constexpr std::uint64_t CATCH_UP_TICKS = 10;

constexpr std::uint8_t STATUS_OK = 0;
constexpr std::uint8_t STATUS_BUSY = 1;      // a timer is registered already
constexpr std::uint8_t STATUS_SYSTEM = 2;    // a system call failed
constexpr std::uint8_t STATUS_UNKNOWN = 3;   // no timer with that number

struct Timer {
    bool running = false;
    std::uint8_t number = 0;
    void (*callback)() = nullptr;
    int tick_fd = -1;
    int stop_fd = -1;
    pthread_t thread{};
};

Timer timer;
std::uint8_t last_number = 0;
int wake_fd = -1;

void close_fds() {
    if (timer.tick_fd >= 0) close(timer.tick_fd);
    if (timer.stop_fd >= 0) close(timer.stop_fd);
    timer.tick_fd = timer.stop_fd = -1;
}

void* run(void*) {
    pollfd fds[2] = {{timer.tick_fd, POLLIN, 0}, {timer.stop_fd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return nullptr;
        }
        if (fds[1].revents) return nullptr;
        if (!(fds[0].revents & POLLIN)) continue;
        std::uint64_t expirations = 0;
        if (read(timer.tick_fd, &expirations, sizeof expirations) != sizeof expirations) continue;
        if (expirations > CATCH_UP_TICKS) expirations = 1;
        for (std::uint64_t i = 0; i < expirations; ++i) timer.callback();
        if (wake_fd >= 0) {
            const char byte = 0;
            [[maybe_unused]] const ssize_t n = write(wake_fd, &byte, 1);  // a full pipe wakes anyway
        }
    }
}

// Stops and joins the thread; false if that failed and it may still run.
bool stop() {
    const std::uint64_t one = 1;
    if (write(timer.stop_fd, &one, sizeof one) != sizeof one) return false;
    if (pthread_join(timer.thread, nullptr) != 0) return false;
    timer.running = false;
    close_fds();
    return true;
}

}  // namespace

void timer_set_wake_fd(int fd) { wake_fd = fd; }

std::uint8_t timer_register(const TimerRequest& request, std::uint8_t& timer_number) {
    if (timer.running) return STATUS_BUSY;
    timer.callback = request.callback;
    timer.tick_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    timer.stop_fd = eventfd(0, EFD_CLOEXEC);
    const itimerspec period{{0, TICK_NS}, {0, TICK_NS}};
    if (timer.tick_fd < 0 || timer.stop_fd < 0 || timerfd_settime(timer.tick_fd, 0, &period, nullptr) != 0) {
        close_fds();
        return STATUS_SYSTEM;
    }
    // The ticking thread takes no signals: the main flow handles them all.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const int created = pthread_create(&timer.thread, nullptr, run, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (created != 0) {
        close_fds();
        return STATUS_SYSTEM;
    }
    timer.running = true;
    last_number = static_cast<std::uint8_t>(last_number == 0xFF ? 1 : last_number + 1);
    timer.number = last_number;
    timer_number = timer.number;
    return STATUS_OK;
}

std::uint8_t timer_cancel(std::uint8_t timer_number) {
    if (!timer.running || timer_number != timer.number) return STATUS_UNKNOWN;
    return stop() ? STATUS_OK : STATUS_SYSTEM;
}

void timer_stop_for_exit() {
    if (timer.running) stop();
}
