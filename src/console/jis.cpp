/*
 * Maps two-byte JIS codes and single bytes to Unicode, and encodes Unicode as UTF-8. A 94 by 94
 * table is filled through iconv once, by jis_table_init or the first valid lookup, and only read
 * afterwards. Codes without a mapping yield a substitute character instead of an error.
 */
#include "console/jis.h"

#include <iconv.h>

namespace {

constexpr int JIS_SIDE = 94;          // 21h to 7Eh
constexpr char32_t NO_CHARACTER = 0x3013;
char32_t table[JIS_SIDE][JIS_SIDE];
bool table_ready = false;

}  // namespace

void jis_table_init() {
    if (table_ready) return;
    table_ready = true;
    iconv_t cd = iconv_open("UTF-32LE", "EUC-JP");
    for (int a = 0; a < JIS_SIDE; ++a) {
        for (int b = 0; b < JIS_SIDE; ++b) {
            // Stored before converting, so an unassigned code or a failed iconv_open leaves the
            // substitute in place.
            table[a][b] = NO_CHARACTER;
            if (cd == reinterpret_cast<iconv_t>(-1)) continue;
            // EUC-JP carries a JIS X 0208 code with the high bit set in both bytes.
            char in[2] = {static_cast<char>(0xA1 + a), static_cast<char>(0xA1 + b)};
            unsigned char out[8] = {};
            char* inp = in;
            char* outp = reinterpret_cast<char*>(out);
            size_t in_left = 2, out_left = sizeof out;
            // Returns the descriptor to its initial state, so a pair that failed cannot affect
            // this one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Accepts only a pair fully consumed that wrote exactly one 4-byte character.
            if (iconv(cd, &inp, &in_left, &outp, &out_left) != static_cast<size_t>(-1) && in_left == 0 &&
                out_left == sizeof out - 4) {
                table[a][b] = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
            }
        }
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

char32_t jis_to_unicode(std::uint8_t first, std::uint8_t second) {
    if (first < 0x21 || first > 0x7E || second < 0x21 || second > 0x7E) return NO_CHARACTER;
    jis_table_init();
    return table[first - 0x21][second - 0x21];
}

char32_t single_to_unicode(std::uint8_t byte) {
    if (byte >= 0x20 && byte <= 0x7E) return byte;
    // Half-width katakana: 0xB1 gives 0xFF61 + 0x10 = 0xFF71.
    if (byte >= 0xA1 && byte <= 0xDF) return 0xFF61 + (byte - 0xA1);
    return '?';
}

// Needs room for 4 bytes and writes no terminator. 0x3013 becomes E3 80 93, length 3.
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
