// Characters of the screen model as Unicode, for the front ends' output.
#pragma once

#include <cstddef>
#include <cstdint>

// The JIS X 0208 table, made at build time (make_jis_table.py): codes 21h-7Eh
// in each byte, U+3013 where a code has no character.
inline constexpr int JIS_SIDE = 94;
extern const char16_t JIS_TABLE[JIS_SIDE][JIS_SIDE];

// The character of a full-width cell by its JIS X 0208 code (first byte 21h-7Eh,
// second byte 21h-7Eh); U+3013 (the geta mark) where the code has no character.
char32_t jis_to_unicode(std::uint8_t first, std::uint8_t second);

// The character of a single-column cell: ASCII as itself, half-width katakana
// A1h-DFh as U+FF61-U+FF9F, anything else as "?".
char32_t single_to_unicode(std::uint8_t byte);

// Writes the UTF-8 form of c into out (at least 4 bytes); returns its length.
std::size_t utf8_encode(char32_t c, char* out);

// Shift-JIS lead and trail bytes of a double-byte character.
inline constexpr bool sjis_lead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline constexpr bool sjis_trail(std::uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
