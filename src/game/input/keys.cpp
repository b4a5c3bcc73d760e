// Key sampling, the tick callback and the paced wait.
#include "game/input/keys.h"

// Paces the game with a repeating timer and samples the keys after each idle. wait_ticks returns
// at the interval's end or at a key event; after an early return the timer keeps running, so the
// next call with restart 0 continues the same interval. Key state, repeat countdown and tick count
// carry over between calls.
KeyBits keys_down = 0;
KeyBits keys_changed = 0;
std::int16_t repeat_countdown = 1;
std::int16_t tick_count = 0;
std::uint16_t timer_id = 0;
const TimerRequest timer_request{0, tick_handler, 0, 1};

void keys_reset() {
    keys_down = keys_changed = 0;
    repeat_countdown = 1;
    tick_count = 0;
    timer_id = 0;
}

KeyBits read_keys() {
    const KeyBits old = keys_down;
    std::uint8_t matrix[KEY_MATRIX_BYTES] = {};
    key_matrix_read(matrix);
    const KeyBits now = keys_from_matrix(matrix);
    keys_down = now;
    keys_changed = now ^ old;
    return keys_changed;
}

void tick_handler() { ++tick_count; }

namespace {

void cancel_timer() {
    if (timer_cancel(static_cast<std::uint8_t>(timer_id)) != 0) throw TimerFailure{};
    // Cleared after the cancel, because timer_cancel may still deliver due ticks through
    // tick_handler; a count left above 0 would pass for a registered timer.
    tick_count = 0;
}

}  // namespace

WaitResult wait_ticks(std::int16_t ms, std::uint16_t restart) {
    if (tick_count != 0 && restart != 0) cancel_timer();

    if (ms < TICK_MS) {
        read_keys();
        return keys_down != 0 ? (WAIT_ELAPSED | WAIT_KEYS) : WAIT_ELAPSED;
    }

    // A fresh count starts at 1, so the target is one higher: 1000 ms gives 101, reached after 100
    // ticks. Remainders are dropped: 19 ms waits one tick.
    const std::int16_t target = static_cast<std::int16_t>(ms / TICK_MS + 1);
    bool repeated = false;

    if (tick_count == 0 || restart != 0) {
        std::uint8_t number = 0;
        if (timer_register(timer_request, number) != 0) throw TimerFailure{};
        timer_id = number;
        ++tick_count;
    }
    // Otherwise the running timer's ticks count towards this wait too.

    KeyBits changed = 0;
    for (;;) {
        const std::int16_t reference = tick_count;
        do {
            // With no key held nothing but the interval's end can matter before
            // a key changes, and a key change wakes the idle at once.
            const std::int16_t left = static_cast<std::int16_t>(target - tick_count);
            idle(keys_down != 0 || left < 1 ? 1 : left);
            changed = read_keys();
        } while (tick_count == reference && changed == 0);

        if (keys_down != 0) --repeat_countdown;
        if (tick_count < target && (keys_down == 0 || repeat_countdown > 0) && changed == 0) continue;
        break;
    }

    if (repeat_countdown <= 0) {
        repeated = true;
        // True for a new press only. LEFT pressed and held takes the countdown from 1 to 0, gets
        // 17 ticks of delay, then repeats every 2.
        if (keys_down & changed & REPEAT_DELAY_KEYS) {
            repeat_countdown = REPEAT_DELAY;
        } else {
            if (keys_down & REPEAT_DELAY_KEYS) repeat_countdown = REPEAT_PERIOD;
            if (keys_down & KEY_DOWN) repeat_countdown = REPEAT_PERIOD_DOWN;
        }
    }
    // With every key up, the next press again needs a single decrement to reach 0 and load its
    // delay.
    if (keys_down == 0) repeat_countdown = 1;

    if ((keys_down != 0 || changed != 0) && tick_count < target) return WAIT_KEYS;

    cancel_timer();
    return (repeated || changed != 0) ? (WAIT_ELAPSED | WAIT_KEYS) : WAIT_ELAPSED;
}

void pause_ms(std::int16_t ms) {
    while (!(wait_ticks(ms, 0) & WAIT_ELAPSED)) {
    }
}
