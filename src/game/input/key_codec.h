// The six keys of the game, each in three forms: its KeyBits bit (what the
// game and the scenario scripts count in), its bit of the key matrix (what
// the keyboard service hands over) and its name in a scenario script. The
// table is in script order, left right up down space q, and each key's bit
// is 1 << its place in it. Every front end and the script tools convert
// through here.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/services.h"

using KeyBits = std::uint16_t;
inline constexpr KeyBits KEY_LEFT = 0x01;
inline constexpr KeyBits KEY_RIGHT = 0x02;
inline constexpr KeyBits KEY_UP = 0x04;
inline constexpr KeyBits KEY_DOWN = 0x08;
inline constexpr KeyBits KEY_SPACE = 0x10;
inline constexpr KeyBits KEY_Q = 0x20;
inline constexpr KeyBits KEYS_ALL = 0x3F;

// Where one key sits in the key matrix: bit (code % 8) of byte (code / 8).
struct KeyPosition {
    KeyBits key;
    std::uint8_t byte;
    std::uint8_t mask;
    std::string_view name;  // in scenario scripts
};

namespace key_codec_detail {
constexpr KeyPosition at(KeyBits key, std::uint8_t code, std::string_view name) {
    return {key, static_cast<std::uint8_t>(code / 8), static_cast<std::uint8_t>(1u << (code % 8)), name};
}
}  // namespace key_codec_detail

inline constexpr KeyPosition key_positions[] = {
    key_codec_detail::at(KEY_LEFT, KEYCODE_LEFT, "left"),    key_codec_detail::at(KEY_RIGHT, KEYCODE_RIGHT, "right"),
    key_codec_detail::at(KEY_UP, KEYCODE_UP, "up"),          key_codec_detail::at(KEY_DOWN, KEYCODE_DOWN, "down"),
    key_codec_detail::at(KEY_SPACE, KEYCODE_SPACE, "space"), key_codec_detail::at(KEY_Q, KEYCODE_Q, "q"),
};
inline constexpr int KEY_COUNT = sizeof key_positions / sizeof key_positions[0];

// The six keys held in a matrix; every other bit of it is ignored.
inline KeyBits keys_from_matrix(const std::uint8_t matrix[KEY_MATRIX_BYTES]) {
    KeyBits keys = 0;
    for (const KeyPosition& k : key_positions)
        if (matrix[k.byte] & k.mask) keys |= k.key;
    return keys;
}

// The whole matrix for these keys held: their bits set, every other bit 0.
inline void keys_to_matrix(KeyBits keys, std::uint8_t matrix[KEY_MATRIX_BYTES]) {
    for (int i = 0; i < KEY_MATRIX_BYTES; ++i) matrix[i] = 0;
    for (const KeyPosition& k : key_positions)
        if (keys & k.key) matrix[k.byte] = static_cast<std::uint8_t>(matrix[k.byte] | k.mask);
}

// The key a script names, or 0 for a name that is none of the six.
inline KeyBits key_named(std::string_view name) {
    for (const KeyPosition& k : key_positions)
        if (k.name == name) return k.key;
    return 0;
}

// Each key's bit is 1 << its place in script order: a front end that keeps
// the six keys in that order (the page, the terminal's decoder) has its
// KeyBits already.
static_assert([] {
    for (int i = 0; i < KEY_COUNT; ++i)
        if (key_positions[i].key != KeyBits(1u << i)) return false;
    return KEYS_ALL == KeyBits((1u << KEY_COUNT) - 1);
}());
