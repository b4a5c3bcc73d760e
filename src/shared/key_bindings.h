// Where each of the six keys is on every live front end's devices, one
// binding a row: the terminal (front_ends/terminal/key_decoder.cpp), the
// window (front_ends/window/session.cpp) and the page, whose keys.js the web
// build writes from this table (web/make_keys.py: devices.js plays its
// codes and recording.js keeps them from the game in a replay). A key added
// here is added to all of them. Gamepads and touch controls are bound in
// their own front end's files; the pause keys too.
#pragma once

#include <string_view>

#include "game/input/key_codec.h"

enum class KeyDevice {
    // The terminal: an arrow's final byte (CSI A, CSI 1;2A, SS3 A and the like).
    terminal_arrow,
    // The terminal: a character, as a byte and as its CSI u code.
    terminal_character,
    // The window: SDL's name of the scancode (SDL_GetScancodeName).
    window,
    // The page: the KeyboardEvent's code.
    page,
};

struct KeyBinding {
    KeyBits key;
    KeyDevice device;
    std::string_view name;
};

// web/make_keys.py reads the rows between the braces, one a line.
// clang-format off
inline constexpr KeyBinding KEY_BINDINGS[] = {
    {KEY_LEFT,  KeyDevice::terminal_arrow,     "D"},
    {KEY_RIGHT, KeyDevice::terminal_arrow,     "C"},
    {KEY_UP,    KeyDevice::terminal_arrow,     "A"},
    {KEY_DOWN,  KeyDevice::terminal_arrow,     "B"},
    {KEY_SPACE, KeyDevice::terminal_character, " "},
    {KEY_Q,     KeyDevice::terminal_character, "q"},
    {KEY_Q,     KeyDevice::terminal_character, "Q"},

    // The keypad's keys whatever Num Lock says: scancodes name the key, not its symbol.
    {KEY_LEFT,  KeyDevice::window,             "Left"},
    {KEY_RIGHT, KeyDevice::window,             "Right"},
    {KEY_UP,    KeyDevice::window,             "Up"},
    {KEY_DOWN,  KeyDevice::window,             "Down"},
    {KEY_LEFT,  KeyDevice::window,             "Keypad 4"},
    {KEY_RIGHT, KeyDevice::window,             "Keypad 6"},
    {KEY_UP,    KeyDevice::window,             "Keypad 8"},
    {KEY_DOWN,  KeyDevice::window,             "Keypad 2"},
    {KEY_SPACE, KeyDevice::window,             "Space"},
    {KEY_Q,     KeyDevice::window,             "Q"},

    {KEY_LEFT,  KeyDevice::page,               "ArrowLeft"},
    {KEY_RIGHT, KeyDevice::page,               "ArrowRight"},
    {KEY_UP,    KeyDevice::page,               "ArrowUp"},
    {KEY_DOWN,  KeyDevice::page,               "ArrowDown"},
    {KEY_LEFT,  KeyDevice::page,               "Numpad4"},
    {KEY_RIGHT, KeyDevice::page,               "Numpad6"},
    {KEY_UP,    KeyDevice::page,               "Numpad8"},
    {KEY_DOWN,  KeyDevice::page,               "Numpad2"},
    {KEY_SPACE, KeyDevice::page,               "Space"},
    {KEY_Q,     KeyDevice::page,               "KeyQ"},
};
// clang-format on
