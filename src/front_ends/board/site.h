// The game's page served from its folder: a file by its path under the
// folder, and beside it FILE.gz, built with the page, for clients that take
// gzip.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace leaderboard {

struct SiteFile {
    std::string path;  // empty: no such file
    std::uint64_t size = 0;
    std::string_view type;  // Content-Type
    bool gzip = false;      // path is the gzip file: Content-Encoding: gzip
    bool varies = false;    // a gzip file is there: Vary: Accept-Encoding
};

// The file at `path` (the part after /game/; empty is index.html) in
// folder. Only plain names are looked up: a segment that starts with a dot,
// or any byte but letters, digits, '-', '_', '.' and '/', finds nothing.
SiteFile find_site_file(const std::string& folder, std::string_view path, bool takes_gzip);

// Whether an Accept-Encoding value takes gzip (a q of 0 refuses it).
bool takes_gzip(std::string_view accept_encoding);

}  // namespace leaderboard
