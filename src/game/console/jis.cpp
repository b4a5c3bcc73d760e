/*
 * Turns the screen model's character codes into Unicode, and Unicode into UTF-8 bytes; a code
 * without a character becomes a visible mark, not an error.
 */
#include "game/console/jis.h"

namespace {

constexpr char32_t NO_CHARACTER = 0x3013;

}  // namespace

char32_t jis_to_unicode(std::uint8_t first, std::uint8_t second) {
    // User-defined Shift-JIS characters arrive with a first byte of 7Fh or more, which would index
    // past the table's 94 rows.
    if (first < 0x21 || first > 0x7E || second < 0x21 || second > 0x7E) return NO_CHARACTER;
    return JIS_TABLE[first - 0x21][second - 0x21];
}

char32_t single_to_unicode(std::uint8_t byte) {
    if (byte >= 0x20 && byte <= 0x7E) return byte;
    if (byte >= 0xA1 && byte <= 0xDF) return 0xFF61 + (byte - 0xA1);
    return '?';
}

// No ending zero is written, so the caller must use the returned length.
std::size_t utf8_encode(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    // U+3013 takes this branch and becomes E3h 80h 93h.
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}
