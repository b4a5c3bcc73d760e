#include "shared/quoted.h"

namespace {

// The length of the valid UTF-8 character at s[i], 0 if there is none
// (a stray continuation, an overlong form, a surrogate, beyond U+10FFFF, cut).
std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    std::size_t n;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size() || at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

void escape(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '\\';
    out += 'x';
    out += hex[c >> 4];
    out += hex[c & 15];
}

// The bytes of word from `from` to at most `most`, escaped, in out; returns
// where it stopped.
std::size_t put(std::string& out, std::string_view word, std::size_t from, std::size_t most) {
    std::size_t i = from;
    while (i < most) {
        const auto c = static_cast<unsigned char>(word[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                escape(out, c);
            else if (c == '\\')
                out += "\\\\";
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t n = utf8_length(word, i);
        if (n == 0) {
            escape(out, c);
            ++i;
        } else if (i + n > most) {
            break;  // the cut falls inside this character: it goes whole
        } else if (c == 0xC2 && static_cast<unsigned char>(word[i + 1]) < 0xA0) {
            escape(out, c);  // U+0080 to U+009F, the C1 controls
            escape(out, static_cast<unsigned char>(word[i + 1]));
            i += 2;
        } else {
            out.append(word.substr(i, n));
            i += n;
        }
    }
    return i;
}

}  // namespace

std::string quoted_word(std::string_view word) {
    std::string out = "'";
    const std::size_t end = put(out, word, 0, word.size() < QUOTED_MOST ? word.size() : QUOTED_MOST);
    out += end < word.size() ? "'..." : "'";
    return out;
}

std::string quoted_path(std::string_view path) {
    if (path.size() <= QUOTED_MOST) return quoted_word(path);
    std::size_t from = path.size() - QUOTED_MOST;
    // Not into the middle of a UTF-8 character.
    while (from < path.size() && (static_cast<unsigned char>(path[from]) & 0xC0) == 0x80) ++from;
    std::string out = "...'";
    put(out, path, from, path.size());
    return out + "'";
}
