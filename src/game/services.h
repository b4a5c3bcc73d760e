// The services the game needs from the machine it runs on: the key matrix,
// the interval timer, idling, the calendar time and the console. This header
// is the whole boundary; the game includes nothing else of the platform.
//
// The machine (src/machine) defines the keyboard, timer, idle and
// calendar functions below once, for every executable; each front end is a
// port of it: front_ends/terminal, window and web for play, front_ends/sim for
// virtual time. The console service is a library of its own, shared by
// every front end: console/screen_model.cpp implements it, and front ends
// only show the model it keeps.
//
// Everything runs on the game's one thread. Nothing here calls back up into
// the game except the timer callback that the game hands over in its
// TimerRequest.
#pragma once

#include <cstdint>

// ---- Keyboard service -------------------------------------------------------

// The key matrix: one bit per key code k, bit (k % 8) of byte (k / 8), set while
// the key is held down. Codes follow the old machine's keyboard.
inline constexpr int KEY_MATRIX_BYTES = 16;
inline constexpr std::uint8_t KEYCODE_Q = 0x11;
inline constexpr std::uint8_t KEYCODE_SPACE = 0x35;
inline constexpr std::uint8_t KEYCODE_UP = 0x4D;
inline constexpr std::uint8_t KEYCODE_LEFT = 0x4F;
inline constexpr std::uint8_t KEYCODE_DOWN = 0x50;
inline constexpr std::uint8_t KEYCODE_RIGHT = 0x51;

// Fills all 16 bytes with the keys held right now. Called by read_keys at every
// sample; never fails.
void key_matrix_read(std::uint8_t matrix[KEY_MATRIX_BYTES]);

// ---- Interval timer service -------------------------------------------------

// Descriptor handed over at registration. Only `callback` has a meaning to the
// front ends; the other fields are fixed values kept for the descriptor's shape.
struct TimerRequest {
    std::uint16_t reserved0;
    void (*callback)();
    std::uint16_t reserved1;
    std::uint16_t periodic;  // always 1: the callback repeats until cancelled
};

// The length of the timer's tick, ms: the game's unit of time.
inline constexpr std::int16_t TICK_MS = 10;

// From a successful registration (status 0) on, request.callback is called
// once for every tick until the timer is cancelled, from idle and, for the
// ticks due before a cancel, from timer_cancel. One timer at a time: a
// second registration is refused. Any other status is a failure and no
// timer exists. Called by wait_ticks.
std::uint8_t timer_register(const TimerRequest& request, std::uint8_t& timer_number);

// Status 0: the callback is not called any more once this returns. Any other
// status is a failure and the timer may still be running. Called by wait_ticks.
std::uint8_t timer_cancel(std::uint8_t timer_number);

// ---- Idle and calendar --------------------------------------------------------

// Sleeps until something happens: a change of the keys, another wake-up, or
// at the latest the tick the game will act at. ticks_until_due (1 or more)
// says how many more ticks of the registered timer may come before the game
// must run again: 1 while a key is held (the auto-repeat countdown moves at
// every tick), the ticks left in the paced wait's interval while none is.
// Every tick that falls due on the way is delivered to the callback before
// idle returns, each on its own deadline of the timer's schedule, so the
// game counts the same ticks at the same moments however long the sleep.
// Returning sooner is always allowed; returning later than that tick is not.
// Returns at once if something is already pending. The front end also shows
// the console here. Called by wait_ticks only, always with a timer registered.
void idle(std::int16_t ticks_until_due);

// Seconds since 1970-01-01, read once at start to seed the generator.
std::int64_t calendar_time();

// ---- Console service ------------------------------------------------------------

// Attribute of one screen column.
struct ConAttr {
    std::uint8_t kind;      // 0 single column; 1 and 3: first and second column of a full-width character
    std::uint8_t flags;     // display flags, bits 3 to 7
    std::uint8_t color;     // colour number 0 to 7 (bit 0 blue, bit 1 red, bit 2 green)
    std::uint8_t reserved;  // always 0
};

// mode 1 hides the cursor, mode 0 shows it.
void console_cursor_display(std::uint8_t mode);
// Rows and columns count from 0; a position off the screen is clipped to it.
void console_set_cursor(std::uint8_t row, std::uint8_t column);
// The attribute that text output gives to what it writes (kind is ignored).
void console_set_attribute(const ConAttr& attr);
// Writes count bytes of Shift-JIS text at the cursor, carrying out CR, LF and
// the escape sequences. Any bytes are safe; state carries on into the next write.
void console_write(std::uint16_t count, const char* text);
// Puts count columns straight onto the screen from (row, column): column i gets
// chars[i] with attrs[i]. Neither uses nor moves the cursor. Clipped to the screen.
void console_put_run(std::uint8_t column, std::uint8_t row, std::uint16_t count, const std::uint8_t* chars,
                     const ConAttr* attrs);
