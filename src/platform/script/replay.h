// The replay of a recording: the game runs on the virtual time of the script
// exactly as ochimono-sim runs it, with the script's keys instead of the
// keyboard's, and each wake-up waits for its moment of the wall clock, at
// the speed chosen, so that the front end shows it at real speed or faster.
// It ends where the runner ends: at the script's `end`, or just after the
// last line of a recording that was cut (no `end`). Every front end that
// replays shares it; what the front end does at the end is its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tick_timer.h"
#include "services.h"

// Takes the script to replay; false with the scenario runner's message
// ("line N: what is wrong") when it is malformed.
bool replay_load(std::string_view text, std::string& error);
bool replaying();

// How many times real speed: 1, 2, 4 or 8, or REPLAY_TO_THE_END for as fast
// as it can; 1 until set, and kept from one replay to the next. It may
// change during the replay: virtual time goes on from where it has got to
// at now_ns (the front end's monotonic clock), at the new speed. Returns
// that virtual time in ms, or -1, with nothing changed, for any other value.
constexpr int REPLAY_TO_THE_END = 0;
std::int64_t replay_set_speed(int speed, std::int64_t now_ns);
int replay_speed();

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

// Once replay_next_wake has said false. The game's counters (score, lines,
// level) stand where the replay ended.
bool replay_ended();
// ... and why: the recording was cut, with the runner's line that says so
// ("the recording was cut short ...: it stops after its last line, at N ms").
bool replay_cut();
std::string replay_cut_message();
// ... or it ran away: a script with no `end` whose program had not ended an
// hour after its last line (sim::RUNAWAY_MESSAGE). Past its last line such
// a script replays as fast as it can.
bool replay_runaway();

void replay_key_matrix(std::uint8_t matrix[KEY_MATRIX_BYTES]);
std::uint8_t replay_timer_register(const TimerRequest& request, std::uint8_t& timer_number);
std::uint8_t replay_timer_cancel(std::uint8_t timer_number);
// The timer service of a front end whose timer is a TickTimer alone: the
// replay's during a replay, else that timer's at now_ns.
std::uint8_t replay_or_register(TickTimer& timer, std::int64_t now_ns, const TimerRequest& request,
                                std::uint8_t& timer_number);
std::uint8_t replay_or_cancel(TickTimer& timer, std::int64_t now_ns, std::uint8_t timer_number);
std::int64_t replay_calendar_time();
