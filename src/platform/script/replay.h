// The replay of a recording (--replay FILE): the game runs on the virtual
// time of the script exactly as ochimono-sim runs it, with the script's keys
// instead of the keyboard's, and each wake-up waits for its moment of the
// wall clock, so that the terminal shows it at real speed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services.h"

// Takes the script to replay; false with the scenario runner's message
// ("line N: what is wrong") when it is malformed.
bool replay_load(std::string_view text, std::string& error);
bool replaying();

// For idle(ticks_until_due): the monotonic time in ns at which the next
// wake-up is due, or false when the script has ended.
bool replay_next_wake(std::int16_t ticks_until_due, std::int64_t now_ns, std::int64_t& deadline_ns);
// The speed: virtual time runs speed times as fast as the wall clock (1,
// 2, 4, 8), or with 0 as fast as the program goes, to the end. From now_ns
// on; the virtual time reached so far stays. Returns that virtual time, ms.
std::int64_t replay_set_speed(int speed, std::int64_t now_ns);
// The deadline of the wake-up planned, at the speed set now.
std::int64_t replay_deadline_ns();
// The virtual time of the last wake-up, ms.
std::int64_t replay_now_ms();
// That wake-up: virtual time moves on and the ticks due by then are delivered.
void replay_wake();

void replay_key_matrix(std::uint8_t matrix[KEY_MATRIX_BYTES]);
std::uint8_t replay_timer_register(const TimerRequest& request, std::uint8_t& timer_number);
std::uint8_t replay_timer_cancel(std::uint8_t timer_number);
std::int64_t replay_calendar_time();
