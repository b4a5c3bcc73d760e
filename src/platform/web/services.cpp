// The services of the web front end (services.h). The timer is one
// TickTimer on the page's monotonic clock (performance.now()); nothing fires
// by itself: the idle sleeps until a deadline or a change of the keys and
// hands what is due to the timer. The keys are the page's true held state.
#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <ctime>

#include "input/key_codec.h"
#include "platform/tick_timer.h"
#include "platform/web/page.h"
#include "platform/web/screen.h"
#include "services.h"

namespace {

constexpr double NS_PER_MS = 1e6;

TickTimer timer;

std::int64_t now_ns() { return std::llround(emscripten_get_now() * NS_PER_MS); }

double deadline_ms(std::int64_t n) { return static_cast<double>(timer.clock().deadline(n)) / NS_PER_MS; }

}  // namespace

std::uint8_t timer_register(const TimerRequest& request, std::uint8_t& timer_number) {
    return timer.register_at(now_ns(), request.callback, timer_number);
}

std::uint8_t timer_cancel(std::uint8_t timer_number) { return timer.cancel_at(now_ns(), timer_number); }

// After a stall (a hidden tab's throttled timers) more than a few ticks
// beyond those slept for are dropped (TickClock::take). A pause is no stall:
// the sleep lasts it out, and the schedule moves on by its length.
void idle(std::int16_t ticks_until_due) {
    screen_show();
    const std::int64_t ticks = ticks_until_due < 1 ? 1 : ticks_until_due;
    if (timer.running()) {
        const double paused_at_ms = page_sleep_until(deadline_ms(ticks));
        if (paused_at_ms >= 0) {
            timer.pause_at(std::llround(paused_at_ms * NS_PER_MS));
            timer.resume_at(now_ns());
        }
    }
    timer.deliver(now_ns(), ticks);
}

void key_matrix_read(std::uint8_t matrix[KEY_MATRIX_BYTES]) {
    keys_to_matrix(static_cast<KeyBits>(page_held_keys() & KEYS_ALL), matrix);
}

// The page's clock: Date.now().
std::int64_t calendar_time() { return static_cast<std::int64_t>(std::time(nullptr)); }
