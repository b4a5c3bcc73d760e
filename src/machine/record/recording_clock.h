// The time base of a recording: the virtual clock that the scenario runner
// would keep, so that ochimono-sim goes through the same steps as the game.
//
// The runner's clock moves only when the program idles. A timer registered
// at the last wake-up ticks 10 ms, 20 ms ... after it, and the runner wakes
// at the tick the game said it acts at or at a key event, whichever is
// first. So a key change the game sampled at a wake-up that delivered ticks
// is written at the last of those ticks; one sampled at a wake-up between
// ticks is written at a whole millisecond strictly between the last tick and
// the next: its own millisecond within the tick where that is later than the
// changes before it in the same tick, else the next one up. Whole
// milliseconds from 1 to 9 after a tick cannot round across it. Nine changes
// are the most one tick can hold: a further change waits for the next tick,
// and the game must see it there. A wake-up that delivered ticks before the
// tick the game would act at, with no change, is written as `other`, so
// that the runner wakes there too. Other wake-ups, with no tick and no
// change, leave the game as it was and are not written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/input/key_codec.h"

class RecordingClock {
public:
    // Room for the lines of one sample: an `up` and a `down` line of every key.
    static constexpr std::size_t SAMPLE_BYTES = 128;

    // A return from idle: the ticks it delivered, those the game had said it
    // could wait (ticks_until_due), the number of the timer registration they
    // belong to, and the time since that timer's last tick (or its
    // registration, before the first).
    void woke(std::int64_t ticks, std::int64_t ticks_until_due, std::uint64_t registration,
              std::int64_t since_last_tick_ns);
    // The keys sampled at that wake-up. Writes the script's lines for it to
    // out and returns their length, or -1 when the change must wait for the
    // next tick (the game is to see the keys it saw before).
    int sample(KeyBits keys, char out[SAMPLE_BYTES]);
    // A change waits for the next tick.
    bool waiting() const { return waiting_; }
    // The runner's clock at the last wake-up it sees, ms.
    std::int64_t last_wake() const { return last_wake_; }

private:
    std::int64_t last_wake_ = 0;
    std::int64_t grid_ = 0;  // the last tick, or the registration before the first
    std::int64_t slot_ = 0;  // ms after grid_ of the last change between ticks
    std::uint64_t registration_ = 0;
    std::int64_t ticks_ = 0;  // delivered at this wake-up
    std::int64_t ticks_until_due_ = 1;
    std::int64_t since_ms_ = 0;
    KeyBits keys_ = 0;
    bool waiting_ = false;
};

// Decimal digits of a value >= 0; async-signal-safe.
std::size_t put_decimal(char* out, std::int64_t value);
