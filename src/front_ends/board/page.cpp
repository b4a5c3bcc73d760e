#include "front_ends/board/page.h"

#include <cstdio>

#include "front_ends/board/check.h"
#include "front_ends/board/codec.h"

namespace leaderboard {

const std::string_view BOARD_CSS =
    "body{background:#111;color:#ddd;font:16px/1.4 monospace;margin:2em auto;max-width:60em;padding:0 1em}"
    "h1{font-size:1.4em}table{border-collapse:collapse;width:100%}"
    "th,td{padding:.3em .6em;text-align:right;border-bottom:1px solid #333}"
    "th:nth-child(2),td:nth-child(2){text-align:left;overflow-wrap:anywhere}a{color:#6cf}\n";

namespace {

std::string length_of(std::int64_t ms) {
    const std::int64_t s = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return text;
}

}  // namespace

std::string board_page(const std::vector<Entry>& top, bool watch, bool play) {
    std::string s =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>ochimono board</title><link rel=\"stylesheet\" href=\"/board.css\"></head><body>\n"
        "<h1>ochimono board</h1>\n<p>Every game here was played again by the board from its recording";
    s += play ? ": <a href=\"/game/\">play a game</a> and submit it.</p>\n" : ".</p>\n";
    if (top.empty()) return s + "<p>No games yet.</p>\n</body></html>\n";
    s += "<table><thead><tr><th>Rank</th><th>Name</th><th>Score</th><th>Lines</th><th>Level</th><th>Length</th>"
         "<th>Date</th>";
    s += watch ? "<th></th></tr></thead><tbody>\n" : "</tr></thead><tbody>\n";
    int rank = 0;
    for (const Entry& e : top) {
        s += "<tr><td>" + std::to_string(++rank) + "</td><td>" + html_escaped(e.name) + "</td><td>" +
             std::to_string(e.game.score) + "</td><td>" + std::to_string(e.game.lines) + "</td><td>" +
             std::to_string(e.game.level) + "</td><td>" + length_of(e.game.played_ms) + "</td><td>" +
             html_escaped(date_text(e.date)) + "</td>";
        if (watch) s += "<td><a href=\"/watch/" + std::to_string(e.id) + "\">Watch</a></td>";
        s += "</tr>\n";
    }
    return s + "</tbody></table>\n</body></html>\n";
}

}  // namespace leaderboard
