// Keys, ticks and the paced wait through which every pause of the game passes.
#pragma once

#include <cstdint>

#include "game/input/key_codec.h"
#include "game/services.h"

using WaitResult = std::uint16_t;
inline constexpr WaitResult WAIT_ELAPSED = 0x01;  // the interval has run out
inline constexpr WaitResult WAIT_KEYS = 0x02;     // a key event

inline constexpr std::int16_t REPEAT_DELAY = 17;
inline constexpr std::int16_t REPEAT_PERIOD = 2;
inline constexpr std::int16_t REPEAT_PERIOD_DOWN = 1;
inline constexpr KeyBits REPEAT_DELAY_KEYS = KEY_LEFT | KEY_RIGHT | KEY_UP | KEY_SPACE;

extern KeyBits keys_down;     // held at the last sample
extern KeyBits keys_changed;  // changed at the last sample
extern std::int16_t repeat_countdown;
// Ticks of the registered timer plus one; 0 exactly when no timer is registered.
// The timer callback increments it.
extern std::int16_t tick_count;
extern std::uint16_t timer_id;
extern const TimerRequest timer_request;

// Samples the six keys into keys_down and keys_changed; returns keys_changed.
KeyBits read_keys();
// Waits up to ms milliseconds or until a key event; restart != 0 first cancels
// a running interval. Returns WAIT_ELAPSED and/or WAIT_KEYS, never 0.
WaitResult wait_ticks(std::int16_t ms, std::uint16_t restart);
// A timed pause of ms that key events neither shorten nor lengthen: wait_ticks
// again until the interval has run out. It leaves no timer registered.
void pause_ms(std::int16_t ms);
// The timer callback: one tick.
void tick_handler();
// What wait_ticks throws when the timer service refuses a registration or a
// cancellation: the game's flow catches it and ends the program abnormally
// (flow/game_main.cpp).
struct TimerFailure {};
// The keys, the tick count and the timer number back to their values at program start.
void keys_reset();
