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
