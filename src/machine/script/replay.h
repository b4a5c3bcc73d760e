// The replay of a recording, the machine's part that plays a script in
// place of the devices (what the front ends see of it is declared in
// machine.h, the one door, and defined here). The machine (src/machine)
// replays through it in every front end, and the scenario runner is such a
// replay, run to the end at once. Below: what the machine's idle and
// services call.
#pragma once

#include <cstdint>
#include <string>

#include "game/services.h"
#include "machine/machine.h"
#include "machine/script/script.h"

// For idle(ticks_until_due): the monotonic time in ns at which the next
// wake-up is due, or false when the replay has ended.
bool replay_next_wake(std::int16_t ticks_until_due, std::int64_t now_ns, std::int64_t& deadline_ns);
// The deadline of the wake-up planned, at the speed set now: for a front
// end whose sleep a change of speed interrupts.
std::int64_t replay_deadline_ns();
// That wake-up: virtual time moves on and the ticks due by then are delivered.
void replay_wake();

// Once replay_next_wake has said false: whether the recording was cut.
bool replay_cut();

// What the game takes from the replay, for one that writes it down again
// (record/canonical.h): each wake-up's ticks, and the keys of the first key
// sample after it, the only one a recording's gate lets look.
class ReplayWatch {
public:
    // ticks delivered at the wake-up, for the ticks_until_due the idle was
    // called with; the timer's registrations so far.
    virtual void woke(std::int64_t ticks, std::int16_t ticks_until_due, int registrations) = 0;
    virtual void sampled(std::uint16_t keys) = 0;

protected:
    ~ReplayWatch() = default;
};
// Watches every replay from now on (nullptr: none), kept from one to the next.
void replay_watch(ReplayWatch* watch);

void replay_key_matrix(std::uint8_t matrix[KEY_MATRIX_BYTES]);
std::uint8_t replay_timer_register(const TimerRequest& request, std::uint8_t& timer_number);
std::uint8_t replay_timer_cancel(std::uint8_t timer_number);
std::int64_t replay_calendar_time();
