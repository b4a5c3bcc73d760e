/*
 * Turns a request path into a file under the site's folder and settles the headers that go with
 * it. A path is first held to a narrow set of names, then looked up on disk as a regular file, and
 * the type is read from its ending. When a gzip twin lies beside the file, the answer switches to
 * it if the client takes gzip. Nothing is opened or cached here, and no state is kept between
 * calls.
 */
#include "front_ends/board/site.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace leaderboard {
namespace {

// Endings match by case and need something before them: "app.js" is JavaScript, while "APP.JS" or
// a bare ".js" falls through to the octet-stream default.
std::string_view type_of(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> TYPES[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/vnd.microsoft.icon"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& [ending, type] : TYPES)
        if (name.size() > ending.size() && name.substr(name.size() - ending.size()) == ending) return type;
    return "application/octet-stream";
}

bool plain(std::string_view path) {
    bool segment_start = true;
    for (const char c : path) {
        // Refusing a dot at a segment's start stops "..", which would climb out of the folder, as
        // well as hidden files; "a.b/c" still passes.
        if (segment_start && c == '.') return false;
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '/'))
            return false;
        segment_start = c == '/';
    }
    return path.find("//") == std::string_view::npos && (path.empty() || path.front() != '/');
}

// `size` is written only on success; a folder counts as no file.
bool regular_file(const std::string& path, std::uint64_t& size) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool takes_gzip(std::string_view accept) {
    while (!accept.empty()) {
        const std::size_t comma = accept.find(',');
        std::string_view item = accept.substr(0, comma);
        accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
        const std::size_t semi = item.find(';');
        std::string coding(trimmed(item.substr(0, semi)));
        std::transform(coding.begin(), coding.end(), coding.begin(), [](unsigned char c) { return std::tolower(c); });
        if (coding != "gzip" && coding != "x-gzip") continue;
        if (semi == std::string_view::npos) return true;
        const std::string_view param = trimmed(item.substr(semi + 1));
        // A parameter other than q says nothing about refusal, so the coding counts as taken.
        if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=') return true;
        // "gzip;q=0.5" gives 0.5 and is taken; "gzip;q=0" is refused, and later items are not
        // read.
        return std::strtod(std::string(param.substr(2)).c_str(), nullptr) > 0;
    }
    return false;
}

SiteFile find_site_file(const std::string& folder, std::string_view path, bool gzip) {
    SiteFile f;
    if (!plain(path)) return f;
    std::string name(path.empty() || path.back() == '/' ? std::string(path) + "index.html" : std::string(path));
    const std::string full = folder + "/" + name;
    if (!regular_file(full, f.size)) return f;
    f.type = type_of(name);
    std::uint64_t zipped = 0;
    // Set even when this client gets the plain file, since a cache must still keep the two answers
    // apart.
    f.varies = regular_file(full + ".gz", zipped);
    f.gzip = f.varies && gzip;
    if (f.gzip) f.size = zipped;
    f.path = f.gzip ? full + ".gz" : full;
    return f;
}

}  // namespace leaderboard
