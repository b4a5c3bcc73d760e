/*
 * Plays a script's events and one timer on a clock that moves only when told to. A caller asks
 * next_wake for a time, draws the dumps and ends up to it from next_event_until until that returns
 * false, then gives the same time to wake_at. In that order held_ has the keys of the moment
 * before the tick callbacks run.
 */
#include "machine/script/script_clock.h"

#include <algorithm>

#include "machine/tick_timer.h"

namespace sim {

namespace {

bool failing(const std::vector<int>& calls, int number) {
    return std::find(calls.begin(), calls.end(), number) != calls.end();
}

}  // namespace

void ScriptClock::load(const Script& script) {
    *this = ScriptClock{};
    script_ = script;
    // At one time, dumps come before the end.
    std::stable_sort(script_.events.begin(), script_.events.end(), [](const Event& a, const Event& b) {
        if (a.time != b.time) return a.time < b.time;
        // Other pairs compare equal and keep their order; `at 50 end` followed by `at 50 dump`
        // gives the dump first.
        return a.kind != EventKind::end && b.kind == EventKind::end;
    });
}

std::uint8_t ScriptClock::register_timer(void (*callback)(), std::uint8_t& number) {
    // Refused calls count too: `fail register 3` hits the third call even if the second was
    // refused as busy.
    const int call = ++register_calls_;
    if (failing(script_.fail_register, call)) return TickTimer::STATUS_SYSTEM;
    if (timer_.active) return TickTimer::STATUS_BUSY;
    timer_ = {true, now_ + TICK_MS, callback};
    number_ = static_cast<std::uint8_t>(number_ == 0xFF ? 1 : number_ + 1);
    number = number_;
    return TickTimer::STATUS_OK;
}

std::uint8_t ScriptClock::cancel_timer(std::uint8_t number) {
    const int call = ++cancel_calls_;
    if (failing(script_.fail_cancel, call)) return TickTimer::STATUS_SYSTEM;
    if (!timer_.active || number != number_) return TickTimer::STATUS_UNKNOWN;
    timer_.active = false;
    return TickTimer::STATUS_OK;
}

std::int64_t ScriptClock::next_wake(std::int16_t ticks_until_due) const {
    // The tick the game acts at: the ticks before it bring nothing but the count.
    const std::int64_t skipped = (ticks_until_due < 1 ? 0 : ticks_until_due - 1) * TICK_MS;
    // With the next tick at 40 and ticks_until_due 3, this gives 60; 0 or less counts as 1 and
    // gives 40.
    const std::int64_t next_tick = timer_.active ? timer_.next_tick + skipped : NEVER;
    std::int64_t next_key = NEVER;
    for (std::size_t i = next_event_; i < script_.events.size(); ++i) {
        const EventKind k = script_.events[i].kind;
        if (k != EventKind::dump && k != EventKind::end) {
            next_key = std::max(script_.events[i].time, now_);
            break;
        }
    }
    return std::min(next_tick, next_key);
}

bool ScriptClock::next_event_until(std::int64_t wake, Event& event) {
    while (next_event_ < script_.events.size()) {
        const Event& e = script_.events[next_event_];
        if (e.time > wake) break;
        ++next_event_;
        if (e.kind == EventKind::dump || e.kind == EventKind::end) {
            event = e;
            return true;
        }
        if (e.kind == EventKind::keys_down) held_ |= e.keys;
        if (e.kind == EventKind::keys_up) held_ &= static_cast<std::uint16_t>(~e.keys);
    }
    return false;
}

std::int64_t ScriptClock::wake_at(std::int64_t wake) {
    now_ = wake;
    ++wakeups_;
    std::int64_t ticks = 0;
    // next_tick moves on before the callback and active is read again after it, so a callback may
    // cancel the timer, or cancel and register anew without its new first tick being pushed back.
    while (timer_.active && timer_.next_tick <= wake) {
        timer_.next_tick += TICK_MS;
        ++ticks;
        timer_.callback();
    }
    return ticks;
}

}  // namespace sim
