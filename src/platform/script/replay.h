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
// That wake-up: virtual time moves on and the ticks due by then are delivered.
void replay_wake();

void replay_key_matrix(std::uint8_t matrix[KEY_MATRIX_BYTES]);
std::uint8_t replay_timer_register(const TimerRequest& request, std::uint8_t& timer_number);
std::uint8_t replay_timer_cancel(std::uint8_t timer_number);
std::int64_t replay_calendar_time();
