#include "front_ends/board/page.h"

#include <cstdio>

#include "front_ends/board/check.h"
#include "front_ends/board/codec.h"
#include "shared/daily.h"

namespace leaderboard {

const std::string_view BOARD_CSS =
    "body{background:#111;color:#ddd;font:16px/1.4 monospace;margin:2em auto;max-width:60em;padding:0 1em}"
    "h1{font-size:1.4em}table{border-collapse:collapse;width:100%}"
    "th,td{padding:.3em .6em;text-align:right;border-bottom:1px solid #333}"
    "th:nth-child(2),td:nth-child(2){text-align:left;overflow-wrap:anywhere}a{color:#6cf}"
    "h2{font-size:1.2em;margin-top:1.5em}#today{max-width:30em}.wide{overflow-x:auto}\n";

namespace {

std::string length_of(std::int64_t ms) {
    const std::int64_t s = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return text;
}

std::string watch_link(const Entry& e) { return "<a href=\"/watch/" + std::to_string(e.id) + "\">Watch</a>"; }

// Today's table, narrow enough for a phone: rank, name, score and Watch;
// and yesterday's winner under it.
std::string today_section(const BoardDays& days, bool watch, bool play) {
    std::string s = "<h2>Today, " + daily_date(days.today) + "</h2>\n<p>The day's pieces, the same for everyone";
    s += play ? ": <a href=\"/game/#daily\">play today's pieces</a>.</p>\n" : ".</p>\n";
    if (days.today_entries.empty()) {
        s += "<p>No games today yet.</p>\n";
    } else {
        s += "<table id=\"today\"><thead><tr><th>Rank</th><th>Name</th><th>Score</th>";
        s += watch ? "<th></th></tr></thead><tbody>\n" : "</tr></thead><tbody>\n";
        int rank = 0;
        for (const Entry& e : days.today_entries) {
            s += "<tr><td>" + std::to_string(++rank) + "</td><td>" + html_escaped(e.name) + "</td><td>" +
                 std::to_string(e.game.score) + "</td>";
            if (watch) s += "<td>" + watch_link(e) + "</td>";
            s += "</tr>\n";
        }
        s += "</tbody></table>\n";
    }
    if (const auto& w = days.yesterday_winner) {
        s += "<p>Yesterday's winner: " + html_escaped(w->name) + ", score " + std::to_string(w->game.score);
        s += watch ? " (" + watch_link(*w) + ")</p>\n" : "</p>\n";
    }
    return s + "<h2>All time</h2>\n";
}

}  // namespace

std::string board_page(const std::vector<Entry>& top, bool watch, bool play, const BoardDays& days) {
    std::string s =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>ochimono board</title><link rel=\"stylesheet\" href=\"/board.css\"></head><body>\n"
        "<h1>ochimono board</h1>\n<p>Every game here was played again by the board from its recording";
    s += play ? ": <a href=\"/game/\">play a game</a> and submit it.</p>\n" : ".</p>\n";
    s += today_section(days, watch, play);
    if (top.empty()) return s + "<p>No games yet.</p>\n</body></html>\n";
    // On a narrow screen the all-time table scrolls in its own box, and the page does not.
    s += "<div class=\"wide\"><table><thead><tr><th>Rank</th><th>Name</th><th>Score</th><th>Lines</th><th>Level</th>"
         "<th>Length</th><th>Date</th>";
    s += watch ? "<th></th></tr></thead><tbody>\n" : "</tr></thead><tbody>\n";
    int rank = 0;
    for (const Entry& e : top) {
        s += "<tr><td>" + std::to_string(++rank) + "</td><td>" + html_escaped(e.name) + "</td><td>" +
             std::to_string(e.game.score) + "</td><td>" + std::to_string(e.game.lines) + "</td><td>" +
             std::to_string(e.game.level) + "</td><td>" + length_of(e.game.played_ms) + "</td><td>" +
             html_escaped(date_text(e.date)) + "</td>";
        if (watch) s += "<td>" + watch_link(e) + "</td>";
        s += "</tr>\n";
    }
    return s + "</tbody></table></div>\n</body></html>\n";
}

}  // namespace leaderboard
