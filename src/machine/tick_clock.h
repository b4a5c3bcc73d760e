// The tick schedule of the real front ends: a registered timer's ticks fall
// on absolute deadlines of a monotonic clock, 10 ms, 20 ms, ... after its
// registration, however late the process wakes up, so ticks never drift.
// Plain arithmetic on nanoseconds; each front end brings its own clock and
// its own way of sleeping until a deadline.
#pragma once

#include <cstdint>

#include "game/services.h"

class TickClock {
public:
    static constexpr std::int64_t TICK_NS = std::int64_t{TICK_MS} * 1'000'000;
    // However long the process was stopped or starved, this many ticks past
    // those the sleep was for are caught up; the rest are dropped (the
    // schedule moves on by them) instead of delivered in a burst.
    static constexpr std::int64_t LATE_TICKS_KEPT = 10;

    // A registration at now_ns: its first tick is due 10 ms later.
    void start(std::int64_t now_ns) {
        start_ns_ = now_ns;
        passed_ = 0;
    }

    // A pause of ns: every deadline not yet taken moves on by its length, so
    // the schedule goes on where it stopped, with nothing piled up.
    void shift(std::int64_t ns) { start_ns_ += ns; }

    // When the n-th tick after those already taken is due (n >= 1).
    std::int64_t deadline(std::int64_t n) const { return start_ns_ + (passed_ + n) * TICK_NS; }

    // The smallest n >= 1 whose deadline is at or after time_ns: the tick at
    // which something due at time_ns is seen.
    std::int64_t ticks_until(std::int64_t time_ns) const {
        const std::int64_t ahead = time_ns - deadline(1);
        return ahead <= 0 ? 1 : 1 + (ahead + TICK_NS - 1) / TICK_NS;
    }

    // Takes every tick due at now_ns and says how many to deliver: all of
    // them up to LATE_TICKS_KEPT beyond the `slept` ticks the sleep was for.
    // Those beyond are dropped: the schedule moves on by them, as by a pause,
    // so that no later deadline brings them back, and dropped() counts them.
    std::int64_t take(std::int64_t now_ns, std::int64_t slept) {
        const std::int64_t elapsed = now_ns - start_ns_;
        const std::int64_t due = (elapsed < 0 ? 0 : elapsed / TICK_NS) - passed_;
        if (due <= 0) return 0;
        if (slept < 1) slept = 1;
        const std::int64_t kept = due < slept + LATE_TICKS_KEPT ? due : slept + LATE_TICKS_KEPT;
        passed_ += kept;
        shift((due - kept) * TICK_NS);
        dropped_ += due - kept;
        return kept;
    }

    // Ticks dropped by take since the clock was made (registrations included).
    std::int64_t dropped() const { return dropped_; }

private:
    std::int64_t start_ns_ = 0;
    std::int64_t passed_ = 0;  // ticks taken since the registration
    std::int64_t dropped_ = 0;
};
