// The replay of a recording: the game runs on the virtual time of the script
// exactly as ochimono-sim runs it, with the script's keys instead of the
// keyboard's, and each wake-up waits for its moment of the wall clock, at
// the speed chosen, so that the front end shows it at real speed or faster.
// It ends where the runner ends: at the script's `end`, just after the last
// line of a recording that was cut (no `end`), or an hour of virtual time
// after the script's last line (the runaway). The machine
// (src/machine) replays through it in every front end, and the
// scenario runner is such a replay, run to the end at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "game/services.h"
#include "machine/script/script.h"

// Takes the script to replay; false with the scenario runner's message
// ("line N: what is wrong") when it is malformed.
bool replay_load(std::string_view text, std::string& error);
// The same with a script already parsed.
void replay_load(const sim::Script& script);
bool replaying();
// Called at every `dump` of the script while the program idles, with its
// time (the scenario runner prints the screen there); none until set.
void replay_on_dump(void (*dump)(std::int64_t time));

// How many times real speed: 1, 2, 4 or 8, or REPLAY_TO_THE_END for as fast
// as it can; 1 until set, and kept from one replay to the next. It may
// change during the replay: virtual time goes on from where it has got to
// at now_ns (the front end's monotonic clock), at the new speed. Returns
// that virtual time in ms, or -1, with nothing changed, for any other value.
constexpr int REPLAY_TO_THE_END = 0;
std::int64_t replay_set_speed(int speed, std::int64_t now_ns);

// For idle(ticks_until_due): the monotonic time in ns at which the next
// wake-up is due, or false when the replay has ended.
bool replay_next_wake(std::int16_t ticks_until_due, std::int64_t now_ns, std::int64_t& deadline_ns);
// The deadline of the wake-up planned, at the speed set now: for a front
// end whose sleep a change of speed interrupts.
std::int64_t replay_deadline_ns();
// The virtual time of the last wake-up, ms.
std::int64_t replay_now_ms();
// That wake-up: virtual time moves on and the ticks due by then are delivered.
void replay_wake();

// Once replay_next_wake has said false: why, and the virtual time it ended
// at, ms. The game's counters (score, lines, level) stand where it ended.
enum class ReplayEnd { none, script_end, cut, runaway };
ReplayEnd replay_end();
std::int64_t replay_end_time();
// The recording was cut, with the runner's line that says so
// ("the recording was cut short ...: it stops after its last line, at N ms").
bool replay_cut();
std::string replay_cut_message();
// Past the last line of a script with no `end` (not a recording) only the
// runaway hour can stop it, so it replays as fast as it can.
// The virtual timer is registered; registrations so far (successful or
// not); returns from idle so far.
bool replay_timer_registered();
int replay_registrations();
std::int64_t replay_wakeups();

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
