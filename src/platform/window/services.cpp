// The services of the window front end (services.h): idle sleeps in SDL's
// event wait until the timer's deadline or a change of the keys, and holds
// while the window is paused; the key matrix is the window's keys, and both
// go through the recording tap. A replay (replay.h) takes the place of the
// keys and the timer.
#include <algorithm>
#include <cstdint>
#include <ctime>

#include "console/screen_model.h"
#include "platform/record/tap.h"
#include "platform/run_stop.h"
#include "platform/script/replay.h"
#include "platform/script/replay_option.h"
#include "platform/tick_clock.h"
#include "platform/window/display.h"
#include "platform/window/session.h"
#include "platform/window/timer.h"
#include "services.h"

namespace {

constexpr std::int64_t MS_NS = 1'000'000;

// Q from the window during a replay, held or tapped since the last look.
bool q_pressed() {
    static bool q;
    q = false;
    session_take_keys([](KeyBits keys) {
        q = keys & KEY_Q;
        return true;
    });
    return q;
}

// The replay has ended: the window keeps its last screen until Q or closed.
[[noreturn]] void hold_last_screen() {
    replay_report_cut();
    for (;;) {
        display_show(screen_model());
        session_wait_event(-1);
        if (q_pressed()) throw RunStop{};
    }
}

// A replay's idle: the script says when the next wake-up is; until its
// moment comes the window is served as usual.
void replay_idle(std::int16_t ticks_until_due) {
    display_show(screen_model());
    std::int64_t deadline = 0;
    if (!replay_next_wake(ticks_until_due, timer_now_ns(), deadline)) hold_last_screen();
    for (;;) {
        const std::int64_t left = deadline - timer_now_ns();
        if (left <= 0) break;
        if (session_wait_event(static_cast<int>((left + MS_NS - 1) / MS_NS))) {
            if (q_pressed()) throw RunStop{};
            display_show(screen_model());  // a repaint the window asked for
        }
    }
    replay_wake();
}

}  // namespace

void idle(std::int16_t ticks_until_due) {
    if (replaying()) return replay_idle(ticks_until_due);
    display_show(screen_model());
    const std::int64_t slept = tap_sleep_ticks(ticks_until_due);
    std::int64_t deadline = timer_running() ? timer_sleep_ns(slept) : timer_now_ns() + slept * TickClock::TICK_NS;
    if (timer_owed() > 0) deadline = 0;
    // The recording's lines go out once the wait has been quiet a moment.
    const int flush_wait = tap_flush_wait_ms();
    std::int64_t flush_at = flush_wait > 0 ? timer_now_ns() + flush_wait * MS_NS : INT64_MAX;
    session_watch_keys();
    for (;;) {
        // A pause holds the idle here; the deadline moves on by its length.
        deadline += session_hold_pause();
        if (session_keys_changed()) break;
        const std::int64_t now = timer_now_ns();
        if (now >= flush_at) {
            tap_flush();
            flush_at = INT64_MAX;
        }
        const std::int64_t left = std::min(deadline, flush_at) - now;
        if (left <= 0 && now >= deadline) break;
        // Rounded up: waking before the deadline would only mean a second sleep.
        if (session_wait_event(static_cast<int>((left + MS_NS - 1) / MS_NS)))
            display_show(screen_model());  // a repaint the window asked for, or the pause
    }
    const std::int64_t delivered = timer_deliver(tap_delivery_cap(ticks_until_due));
    tap_woke(delivered, ticks_until_due, timer_registrations(), timer_now_ns() - timer_last_tick_ns());
}

void key_matrix_read(std::uint8_t matrix[KEY_MATRIX_BYTES]) {
    if (replaying()) return replay_key_matrix(matrix);
    // A change that must wait for the next tick keeps its presses unread.
    if (tap_may_look()) session_take_keys(tap_offer);
    keys_to_matrix(tap_keys_seen(), matrix);
}

std::int64_t calendar_time() {
    if (replaying()) return replay_calendar_time();
    return tap_calendar(static_cast<std::int64_t>(std::time(nullptr)));
}
