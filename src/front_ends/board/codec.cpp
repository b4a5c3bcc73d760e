/*
 * Turns bytes into the text and compressed forms the board uses, and back again for deflate. Each
 * function stands alone and keeps no state between calls. Hashing, deflating and inflating throw
 * std::runtime_error when the library reports failure, while the other conversions have no failure
 * result of their own.
 */
#include "front_ends/board/codec.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace leaderboard {

std::string sha256_hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr))
        throw std::runtime_error("cannot hash");
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    for (unsigned int i = 0; i < size; ++i) {
        // High half of the byte first, so 0x0a gives "0a" and each byte takes two digits.
        s += hex[digest[i] >> 4];
        s += hex[digest[i] & 15];
    }
    return s;
}

// zlib's default level, as the page's own links: within 1 % of its best on a
// recording's text for a third of the CPU, which each game stored pays.
std::string deflate_raw(std::string_view data) {
    z_stream z{};
    // Negative window bits mean raw deflate, with no zlib header or checksum; inflate_raw must
    // pass the same -15.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot deflate");
    // Room for the worst case, so that a single Z_FINISH call can end the stream.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("cannot deflate");
    return out;
}

std::string inflate_raw(std::string_view data, std::size_t most) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("cannot inflate");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
        // Tested after each chunk, so out passes most by less than one buffer before the loop
        // stops; exactly most bytes are still accepted.
        if (out.size() > most) rc = Z_BUF_ERROR;
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && out.size() <= most) break;
    }
    inflateEnd(&z);
    // Only a stream that reached its own end counts: input cut short stops in Z_BUF_ERROR and
    // throws here too.
    if (rc != Z_STREAM_END) throw std::runtime_error("the stored recording does not inflate");
    return out;
}

std::string crc32_hex(std::string_view data) {
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    // Eight digits, padded with leading zeros, and the terminating null.
    char s[9];
    std::snprintf(s, sizeof s, "%08lx", crc);
    return s;
}

std::string base64url(std::string_view data) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string s;
    s.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        // Through unsigned char, since a negative char would set high bits and carry v >> 18 past
        // the table.
        const unsigned v = static_cast<unsigned char>(data[i]) << 16 | static_cast<unsigned char>(data[i + 1]) << 8 |
                           static_cast<unsigned char>(data[i + 2]);
        s += digits[v >> 18];
        s += digits[(v >> 12) & 63];
        s += digits[(v >> 6) & 63];
        s += digits[v & 63];
    }
    // One byte left gives two digits and two give three, without "=" padding: "Ma" is 0x4d6100,
    // digits 19, 22 and 4, so "TWE".
    if (i < data.size()) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        s += digits[v >> 18];
        s += digits[(v >> 12) & 63];
        if (i + 1 < data.size()) s += digits[(v >> 6) & 63];
    }
    return s;
}

// Goes over the input once, so the ampersands it writes are not escaped again; text already
// escaped would be, "&lt;" becoming "&amp;lt;".
std::string html_escaped(std::string_view text) {
    std::string s;
    for (char c : text) {
        switch (c) {
        case '&': s += "&amp;"; break;
        case '<': s += "&lt;"; break;
        case '>': s += "&gt;"; break;
        case '"': s += "&quot;"; break;
        case '\'': s += "&#39;"; break;
        default: s += c;
        }
    }
    return s;
}

}  // namespace leaderboard
