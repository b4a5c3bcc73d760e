// The console's screen: what the console service keeps, for the front ends to
// show and for tests to read. The game never reads it.
#pragma once

#include <cstdint>

#include "game/services.h"

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;

// A column holds one character byte. A full-width character is stored as its
// JIS X 0208 code: the first byte in its `kind` 1 column, the second in the
// `kind` 3 column right after it. Single-column characters (kind 0) are ASCII
// 20h-7Eh or half-width katakana A1h-DFh.
struct ScreenCell {
    std::uint8_t ch;
    ConAttr attr;
};

struct ScreenModel {
    ScreenCell cell[SCREEN_ROWS][SCREEN_COLUMNS];
    std::uint8_t cursor_row;
    std::uint8_t cursor_column;
    bool cursor_shown;
    ConAttr current;         // attribute of text output
    bool full_screen;        // between ESC "#" and ESC '"'
    std::uint32_t revision;  // changes whenever anything above changes
};

inline constexpr std::uint8_t attr_byte(const ConAttr& a) {
    return static_cast<std::uint8_t>((a.flags & 0xF8) | (a.color & 0x07));
}

const ScreenModel& screen_model();

// Blank screen (spaces in attribute 07h), cursor at (0, 0) and shown, current
// attribute 07h, not full-screen, no escape sequence pending.
void screen_model_reset();

// Called when text output enters (true, ESC "#") or leaves (false, ESC '"') the
// full-screen mode. One hook at a time; nullptr removes it.
void screen_model_set_mode_hook(void (*hook)(bool full_screen));
