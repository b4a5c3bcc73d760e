// The byte work of the board, each through its library: the recording's
// hash (OpenSSL), its raw deflate and CRC-32 (zlib), base64url and HTML.
#pragma once

#include <string>
#include <string_view>

namespace leaderboard {

std::string sha256_hex(std::string_view data);
// Raw deflate, as the page's share links carry it.
std::string deflate_raw(std::string_view data);
// Throws std::runtime_error for data that does not inflate, or past `most` bytes.
std::string inflate_raw(std::string_view data, std::size_t most);
std::string crc32_hex(std::string_view data);
std::string base64url(std::string_view data);
// Text safe in HTML, in an element or a quoted attribute.
std::string html_escaped(std::string_view text);

}  // namespace leaderboard
