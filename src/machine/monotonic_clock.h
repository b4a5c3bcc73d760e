// The monotonic clock every front end's tick schedule, key decoder and
// recording run on (the page has the browser's own).
#pragma once

#include <time.h>

#include <cstdint>

inline std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

inline std::int64_t monotonic_ms() { return monotonic_ns() / 1'000'000; }

// How far the boot-time clock is ahead of the monotonic one: it grows by the
// length of every suspend of the machine, which the monotonic clock does not
// count. 0 where there is no boot-time clock.
inline std::int64_t suspended_ns() {
#ifdef CLOCK_BOOTTIME
    timespec boot{};
    if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return 0;
    return std::int64_t{boot.tv_sec} * 1'000'000'000 + boot.tv_nsec - monotonic_ns();
#else
    return 0;
#endif
}
