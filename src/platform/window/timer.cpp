// The timer service on the monotonic clock; while a recording is replayed,
// the replay's virtual timer.
#include "platform/window/timer.h"

#include <time.h>

#include "services.h"
#include "platform/script/replay.h"
#include "platform/tick_timer.h"

namespace {

// The one timer that registration, the idle's sleep and delivery share; it has no lock, as
// everything here runs on the game's thread.
TickTimer timer;

}  // namespace

std::int64_t timer_now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before multiplying, so a 32-bit time_t cannot overflow: 3 s and 5 ns
    // give 3,000,000,005.
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

bool timer_running() { return timer.running(); }

std::int64_t timer_sleep_ns(std::int64_t n) { return timer.sleep(n); }

// The clock is read at the call, so a late wake-up counts up to now.
std::int64_t timer_deliver(std::int64_t most) { return timer.woke(timer_now_ns(), most); }

// Above zero, idle sets its deadline to 0 and delivers again without sleeping.
std::int64_t timer_owed() { return timer.owed(); }

std::int64_t timer_last_tick_ns() { return timer.last_tick_ns(); }

std::uint64_t timer_registrations() { return timer.registrations(); }

void timer_pause(std::int64_t now_ns) { timer.pause_at(now_ns); }

void timer_resume(std::int64_t now_ns) { timer.resume_at(now_ns); }

std::uint8_t timer_register(const TimerRequest& request, std::uint8_t& timer_number) {
    return replay_or_register(timer, timer_now_ns(), request, timer_number);
}

std::uint8_t timer_cancel(std::uint8_t timer_number) { return replay_or_cancel(timer, timer_now_ns(), timer_number); }
