// The services of the web front end (services.h). The timer is one
// TickTimer on the page's monotonic clock (performance.now()); nothing fires
// by itself: the idle sleeps until a deadline or a change of the keys and
// hands what is due to the timer. The keys are the page's true held state.
// Every run is recorded in memory through the recording tap; a replay
// (replay.h) takes the place of the keys and the timer.
#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <ctime>

#include "console/screen_model.h"
#include "input/key_codec.h"
#include "platform/record/tap.h"
#include "platform/run_stop.h"
#include "platform/script/replay.h"
#include "platform/tick_timer.h"
#include "platform/web/page.h"
#include "platform/web/screen.h"
#include "services.h"

namespace {

constexpr double NS_PER_MS = 1e6;
// Replayed to the end, the program hands the page its thread this often, so
// that the screen shows and Q stops it.
constexpr std::int64_t TO_END_YIELD_NS = 50'000'000;

TickTimer timer;
std::uint32_t prompt_revision = 0;
bool at_prompt = false;

double sleep_ms(std::int64_t n) { return static_cast<double>(timer.sleep(n)) / NS_PER_MS; }

// Tells the page when the GAME OVER prompt comes and goes, for its offer of
// the recording.
void show() {
    screen_show();
    const ScreenModel& model = screen_model();
    if (model.revision == prompt_revision) return;
    prompt_revision = model.revision;
    const bool prompt = screen_shows_prompt();
    if (prompt != at_prompt) page_prompt(at_prompt = prompt);
}

// A replay's idle: the script says when the next wake-up is, at the speed
// the page set (it wakes the program when it sets another); at its end the
// program ends, its last screen shown.
void replay_idle(std::int16_t ticks_until_due) {
    static std::int64_t yielded_ns = 0;
    std::int64_t deadline = 0;
    if (!replay_next_wake(ticks_until_due, page_now_ns(), deadline)) {
        screen_show();
        throw RunStop{};
    }
    if (deadline > page_now_ns() || page_now_ns() - yielded_ns >= TO_END_YIELD_NS) {
        screen_show();
        do {
            page_held_keys();  // the page's keys play no part
            page_spend_keys();
            page_sleep_until(static_cast<double>(deadline) / NS_PER_MS);
            deadline = replay_deadline_ns();
        } while (deadline > page_now_ns());
        yielded_ns = page_now_ns();
    }
    replay_wake();
}

}  // namespace

std::int64_t page_now_ns() { return std::llround(emscripten_get_now() * NS_PER_MS); }

std::uint8_t timer_register(const TimerRequest& request, std::uint8_t& timer_number) {
    return replay_or_register(timer, page_now_ns(), request, timer_number);
}

std::uint8_t timer_cancel(std::uint8_t timer_number) { return replay_or_cancel(timer, page_now_ns(), timer_number); }

bool web_timer_running() { return timer.running(); }

// After a stall (a hidden tab's throttled timers) more than a few ticks
// beyond those slept for are dropped (TickClock::take). A pause is no stall:
// the sleep lasts it out, and the schedule moves on by its length. The
// recording's lines go into its store before every sleep: a copy in memory,
// no wake-up.
void idle(std::int16_t ticks_until_due) {
    if (replaying()) return replay_idle(ticks_until_due);
    show();
    tap_flush();
    const std::int64_t ticks = tap_sleep_ticks(ticks_until_due);
    if (timer.running() && timer.owed() == 0) {
        const double paused_at_ms = page_sleep_until(sleep_ms(ticks));
        if (paused_at_ms >= 0) {
            timer.pause_at(std::llround(paused_at_ms * NS_PER_MS));
            timer.resume_at(page_now_ns());
        }
    }
    const std::int64_t delivered = timer.woke(page_now_ns(), tap_delivery_cap(ticks_until_due));
    tap_woke(delivered, ticks_until_due, timer.registrations(), page_now_ns() - timer.last_tick_ns());
}

void key_matrix_read(std::uint8_t matrix[KEY_MATRIX_BYTES]) {
    if (replaying()) return replay_key_matrix(matrix);
    // A change that must wait for the next tick keeps its presses unspent.
    if (tap_may_look() && tap_offer(static_cast<KeyBits>(page_held_keys() & KEYS_ALL))) page_spend_keys();
    keys_to_matrix(tap_keys_seen(), matrix);
}

// The page's clock: Date.now().
std::int64_t calendar_time() {
    if (replaying()) return replay_calendar_time();
    return tap_calendar(static_cast<std::int64_t>(std::time(nullptr)));
}
