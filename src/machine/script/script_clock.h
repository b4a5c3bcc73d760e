// Virtual time driven by a script: the timer ticks on the 10 ms grid of its
// registration, the held keys change at the script's times, and each wake-up
// of idle comes at the next tick the game acts at or the next key event,
// whichever is first. The scenario runner runs the whole program on it; the
// terminal's replay runs on it too and only paces it to the wall clock.
#pragma once

#include <cstdint>
#include <limits>

#include "game/services.h"
#include "machine/script/script.h"

namespace sim {

class ScriptClock {
public:
    static constexpr std::int64_t NEVER = std::numeric_limits<std::int64_t>::max();

    // Virtual time 0, no key held, no timer; the script's events and failures in force.
    void load(const Script& script);
    const Script& script() const { return script_; }

    std::int64_t now() const { return now_; }     // the last wake-up, ms
    std::uint16_t held() const { return held_; }  // KEY_* bits
    bool timer_registered() const { return timer_.active; }
    int registrations() const { return register_calls_; }
    std::int64_t wakeups() const { return wakeups_; }

    // The timer service's calls, with the script's failures: as strict as
    // the real front ends' (TickTimer), one timer at a time, a second
    // registration refused as busy, numbers 1..255 and then 1 again.
    std::uint8_t register_timer(void (*callback)(), std::uint8_t& number);
    std::uint8_t cancel_timer(std::uint8_t number);

    // The virtual time at which idle(ticks_until_due) wakes, or NEVER.
    std::int64_t next_wake(std::int16_t ticks_until_due) const;
    // The next dump or end at or before wake, in script order, with every key
    // event before it applied; false once none is left, every key event up to
    // wake applied.
    bool next_event_until(std::int64_t wake, Event& event);
    // Moves virtual time to wake and calls the callback of every tick due by
    // then; returns how many.
    std::int64_t wake_at(std::int64_t wake);

private:
    struct Timer {
        bool active = false;
        std::int64_t next_tick = 0;
        void (*callback)() = nullptr;
    };

    Script script_;
    std::size_t next_event_ = 0;
    std::int64_t now_ = 0;
    std::uint16_t held_ = 0;
    Timer timer_;
    std::uint8_t number_ = 0;  // the registered timer's, or the last one's
    int register_calls_ = 0;
    int cancel_calls_ = 0;
    std::int64_t wakeups_ = 0;
};

}  // namespace sim
