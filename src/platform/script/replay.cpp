#include "platform/script/replay.h"

#include <algorithm>

#include "input/key_codec.h"
#include "platform/script/script_clock.h"

namespace {

constexpr std::int64_t MS_NS = 1'000'000;
constexpr std::int64_t CATCH_UP_NS = 100 * MS_NS;

struct Replay {
    bool on = false;
    sim::ScriptClock clock;
    bool started = false;
    // The wall clock at the virtual time anchor_ms; from there virtual time
    // runs speed times as fast (0: without waiting).
    std::int64_t anchor_ns = 0;
    std::int64_t anchor_ms = 0;
    int speed = 1;
    std::int64_t wake = 0;  // the virtual time of the wake-up planned
};

Replay replay;

std::int64_t deadline_of(std::int64_t wake) {
    if (replay.speed == 0) return replay.anchor_ns;
    return replay.anchor_ns + (wake - replay.anchor_ms) * MS_NS / replay.speed;
}

}  // namespace

bool replay_load(std::string_view text, std::string& error) {
    sim::Script script;
    if (!sim::parse_script(text, script, error)) return false;
    replay.clock.load(script);
    replay.on = true;
    return true;
}

bool replaying() { return replay.on; }

bool replay_next_wake(std::int16_t ticks_until_due, std::int64_t now_ns, std::int64_t& deadline_ns) {
    if (!replay.started) {
        // Virtual time starts with the first idle: the title is on the screen.
        replay.started = true;
        replay.anchor_ns = now_ns;
        replay.anchor_ms = replay.clock.now();
    }
    const std::int64_t wake = replay.clock.next_wake(ticks_until_due);
    sim::Event e;
    while (replay.clock.next_event_until(wake, e))
        if (e.kind == sim::EventKind::end) return false;
    if (wake == sim::ScriptClock::NEVER) return false;
    replay.wake = wake;
    deadline_ns = deadline_of(wake);
    // Far behind (the program was stopped): go on from here at the speed set
    // rather than rush through what was missed.
    if (replay.speed == 0 || now_ns - deadline_ns > CATCH_UP_NS) {
        replay.anchor_ns += now_ns - deadline_ns;
        deadline_ns = now_ns;
    }
    return true;
}

std::int64_t replay_set_speed(int speed, std::int64_t now_ns) {
    if (replay.started) {
        // Virtual time goes on from where it has got to at the old speed.
        std::int64_t at = replay.wake;
        if (replay.speed > 0 && now_ns < deadline_of(replay.wake))
            at = std::max(replay.clock.now(), replay.anchor_ms + (now_ns - replay.anchor_ns) * replay.speed / MS_NS);
        replay.anchor_ms = at;
        replay.anchor_ns = now_ns;
    }
    replay.speed = speed < 0 ? 1 : speed;
    return replay.anchor_ms;
}

std::int64_t replay_deadline_ns() { return deadline_of(replay.wake); }

std::int64_t replay_now_ms() { return replay.clock.now(); }

void replay_wake() { replay.clock.wake_at(replay.wake); }

void replay_key_matrix(std::uint8_t matrix[KEY_MATRIX_BYTES]) { keys_to_matrix(replay.clock.held(), matrix); }

std::uint8_t replay_timer_register(const TimerRequest& request, std::uint8_t& timer_number) {
    return replay.clock.register_timer(request.callback, timer_number);
}

std::uint8_t replay_timer_cancel(std::uint8_t timer_number) { return replay.clock.cancel_timer(timer_number); }

std::int64_t replay_calendar_time() { return replay.clock.script().calendar; }
