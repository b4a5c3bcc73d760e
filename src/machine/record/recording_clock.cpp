/*
 * Turns each wake-up and the keys sampled at it into script lines on a virtual clock. woke comes
 * first: it moves the clock to the last tick delivered and leaves the tick counts that sample
 * reads. sample compares the keys with the last set it accepted, and moves the clock between ticks
 * only when it writes a change there.
 */
#include "machine/record/recording_clock.h"

#include <cstring>

namespace {

constexpr std::int64_t LAST_SLOT_MS = TICK_MS - 1;

std::size_t put_text(char* out, const char* text) {
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
}

std::size_t key_line(char* out, std::int64_t time, const char* action, KeyBits keys) {
    std::size_t n = put_text(out, "at ");
    n += put_decimal(out + n, time);
    n += put_text(out + n, action);
    for (const KeyPosition& k : key_positions)
        if (keys & k.key) {
            out[n++] = ' ';
            std::memcpy(out + n, k.name.data(), k.name.size());
            n += k.name.size();
        }
    out[n++] = '\n';
    return n;
}

}  // namespace

std::size_t put_decimal(char* out, std::int64_t value) {
    char digits[24];
    std::size_t n = 0;
    // Runs at least once, so that 0 gives "0"; 120 is gathered as 0, 2, 1 and reversed below.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
}

void RecordingClock::woke(std::int64_t ticks, std::int64_t ticks_until_due, std::uint64_t registration,
                          std::int64_t since_last_tick_ns) {
    if (registration != registration_) {
        // Registered since the last wake-up: the runner's timer starts there.
        registration_ = registration;
        // last_wake_ is still the previous wake-up here. A timer registered at 40 that now
        // delivers 2 ticks puts grid_ at 40, then at 60 below.
        grid_ = last_wake_;
        slot_ = 0;
    }
    ticks_ = ticks;
    ticks_until_due_ = ticks_until_due;
    since_ms_ = since_last_tick_ns / 1'000'000;
    if (ticks > 0) {
        grid_ += ticks * TICK_MS;
        slot_ = 0;
        last_wake_ = grid_;
    }
}

int RecordingClock::sample(KeyBits keys, char out[SAMPLE_BYTES]) {
    const KeyBits changed = keys ^ keys_;
    if (changed == 0) {
        if (ticks_ > 0 && ticks_ < ticks_until_due_) {
            std::size_t n = put_text(out, "at ");
            n += put_decimal(out + n, last_wake_);
            n += put_text(out + n, " other\n");
            return static_cast<int>(n);
        }
        return 0;
    }
    if (ticks_ == 0) {
        // The refusal leaves keys_ as it was, so the same change shows up again when the keys are
        // next sampled.
        if (slot_ >= LAST_SLOT_MS) {
            waiting_ = true;
            return -1;
        }
        std::int64_t slot = since_ms_;
        // With slot_ at 3, a change at 3 ms goes to 4; one at 0 ms just after a tick goes to 1,
        // never onto the tick itself.
        if (slot <= slot_) slot = slot_ + 1;
        if (slot > LAST_SLOT_MS) slot = LAST_SLOT_MS;
        slot_ = slot;
        last_wake_ = grid_ + slot;
    }
    std::size_t n = 0;
    // Going from key A to key B changes both bits: B gets the down line and A the up line, at the
    // same time.
    if (keys & changed) n += key_line(out + n, last_wake_, " down", keys & changed);
    if (~keys & changed) n += key_line(out + n, last_wake_, " up", static_cast<KeyBits>(~keys & changed));
    keys_ = keys;
    waiting_ = false;
    return static_cast<int>(n);
}
