#include "machine/script/replay.h"

#include <algorithm>

#include "game/input/key_codec.h"
#include "machine/script/script_clock.h"
#include "machine/tick_clock.h"

namespace {

constexpr std::int64_t MS_NS = 1'000'000;
constexpr std::int64_t CATCH_UP_NS = 100 * MS_NS;

struct Replay {
    bool on = false;
    sim::ScriptClock clock;
    // A recording with no `end` stops just after its last line, as the runner stops it.
    std::int64_t cut_at = sim::ScriptClock::NEVER;
    int speed = 1;
    // The wall clock anchor_ns stands for the virtual time anchor_ms: set at
    // the first idle, and again at every change of speed and after a stall.
    bool anchored = false;
    std::int64_t anchor_ns = 0;
    std::int64_t anchor_ms = 0;
    std::int64_t wake = 0;  // the virtual time of the wake-up planned
    ReplayEnd end = ReplayEnd::none;
    std::int64_t end_time = 0;
    void (*dump)(std::int64_t time) = nullptr;
    // Past the last line of a script with no `end`: only the runaway hour
    // can stop it, so it goes as fast as it can.
    std::int64_t rush_after = sim::ScriptClock::NEVER;
    ReplayWatch* watch = nullptr;
    std::int16_t ticks_until_due = 0;  // of the idle that planned the wake-up
    bool at_wakeup = false;            // the next key sample is the first since a wake-up
    // The game time, ns, that went by without the wall clock: each time the
    // replay fell behind and went on from where it was.
    std::int64_t dropped_ns = 0;
};

Replay replay;

bool ended_by(ReplayEnd why, std::int64_t time) {
    replay.end = why;
    replay.end_time = time;
    return false;
}

bool rushing() { return replay.speed == REPLAY_TO_THE_END || replay.clock.now() > replay.rush_after; }

std::int64_t deadline_of(std::int64_t wake) {
    if (rushing()) return replay.anchor_ns;
    return replay.anchor_ns + (wake - replay.anchor_ms) * MS_NS / replay.speed;
}

// The replay goes on at now_ns from the wake-up due at deadline_ns: the game
// time it was behind by then is dropped, and counted.
void go_on_from(std::int64_t deadline_ns, std::int64_t now_ns) {
    if (!rushing() && now_ns > deadline_ns) replay.dropped_ns += (now_ns - deadline_ns) * replay.speed;
}

}  // namespace

bool replay_load(std::string_view text, std::string& error) {
    sim::Script script;
    if (!sim::parse_script(text, script, error)) return false;
    replay_load(script);
    return true;
}

void replay_load(const sim::Script& script) {
    // Settings, kept from one replay to the next.
    const int speed = replay.speed;
    const auto dump = replay.dump;
    ReplayWatch* const watch = replay.watch;
    replay = Replay{};
    replay.speed = speed;
    replay.dump = dump;
    replay.watch = watch;
    if (sim::recording_cut(script)) replay.cut_at = script.last_time + 1;
    const bool has_end = std::any_of(script.events.begin(), script.events.end(),
                                     [](const sim::Event& e) { return e.kind == sim::EventKind::end; });
    if (!has_end && !script.recording) replay.rush_after = script.last_time;
    replay.clock.load(script);
    replay.on = true;
}

void replay_on_dump(void (*dump)(std::int64_t time)) { replay.dump = dump; }

void replay_watch(ReplayWatch* watch) { replay.watch = watch; }

bool replaying() { return replay.on; }

std::int64_t replay_set_speed(int speed, std::int64_t now_ns) {
    if (speed != REPLAY_TO_THE_END && speed != 1 && speed != 2 && speed != 4 && speed != 8) return -1;
    if (replay.anchored) {
        // Where virtual time has got to at now_ns, at the old speed: not
        // past the wake-up planned, not before the last one.
        std::int64_t at = replay.wake;
        if (replay.speed != REPLAY_TO_THE_END && now_ns < deadline_of(replay.wake)) {
            const std::int64_t reached = replay.anchor_ms + (now_ns - replay.anchor_ns) * replay.speed / MS_NS;
            at = reached < replay.clock.now() ? replay.clock.now() : reached;
        } else {
            go_on_from(deadline_of(replay.wake), now_ns);
        }
        replay.anchor_ms = at;
        replay.anchor_ns = now_ns;
    }
    replay.speed = speed;
    return replay.anchored ? replay.anchor_ms : replay.clock.now();
}

bool replay_next_wake(std::int16_t ticks_until_due, std::int64_t now_ns, std::int64_t& deadline_ns) {
    if (replay.end != ReplayEnd::none) return false;
    if (!replay.anchored) {
        // The first time, virtual time starts: the title is on the screen.
        replay.anchored = true;
        replay.anchor_ns = now_ns;
        replay.anchor_ms = replay.clock.now();
    }
    // Dumps and the end that fall before this wake-up happen while the program idles.
    const std::int64_t wake = replay.clock.next_wake(ticks_until_due);
    sim::Event e;
    while (replay.clock.next_event_until(wake, e)) {
        if (e.kind == sim::EventKind::end) return ended_by(ReplayEnd::script_end, e.time);
        if (replay.dump) replay.dump(e.time);
    }
    if (wake >= replay.cut_at) return ended_by(ReplayEnd::cut, replay.cut_at);
    if (wake == sim::ScriptClock::NEVER || wake > replay.clock.script().last_time + sim::RUNAWAY_MS)
        return ended_by(ReplayEnd::runaway, replay.clock.now());
    replay.wake = wake;
    replay.ticks_until_due = ticks_until_due;
    deadline_ns = deadline_of(wake);
    // To the end, or far behind (the program was stopped): on from here, at
    // the speed set, rather than rush through what was missed.
    if (rushing() || now_ns - deadline_ns > CATCH_UP_NS) {
        go_on_from(deadline_ns, now_ns);
        replay.anchor_ns = now_ns;
        replay.anchor_ms = wake;
        deadline_ns = now_ns;
    }
    return true;
}

std::int64_t replay_deadline_ns() { return deadline_of(replay.wake); }

std::int64_t replay_now_ms() { return replay.clock.now(); }

std::int64_t replay_dropped_ticks() { return (replay.dropped_ns + TickClock::TICK_NS / 2) / TickClock::TICK_NS; }

void replay_wake() {
    const std::int64_t ticks = replay.clock.wake_at(replay.wake);
    if (!replay.watch) return;
    replay.watch->woke(ticks, replay.ticks_until_due, replay.clock.registrations());
    replay.at_wakeup = true;
}

ReplayEnd replay_end() { return replay.end; }

std::int64_t replay_end_time() { return replay.end_time; }

bool replay_cut() { return replay.end == ReplayEnd::cut; }

std::string replay_cut_message() { return sim::recording_cut_message(replay.clock.script()); }

void replay_key_matrix(std::uint8_t matrix[KEY_MATRIX_BYTES]) {
    if (replay.watch && replay.at_wakeup) {
        replay.at_wakeup = false;
        replay.watch->sampled(replay.clock.held());
    }
    keys_to_matrix(replay.clock.held(), matrix);
}

std::uint8_t replay_timer_register(const TimerRequest& request, std::uint8_t& timer_number) {
    return replay.clock.register_timer(request.callback, timer_number);
}

std::uint8_t replay_timer_cancel(std::uint8_t timer_number) { return replay.clock.cancel_timer(timer_number); }

bool replay_timer_registered() { return replay.clock.timer_registered(); }

int replay_registrations() { return replay.clock.registrations(); }

std::int64_t replay_wakeups() { return replay.clock.wakeups(); }

std::int64_t replay_calendar_time() { return replay.clock.script().calendar; }
