/*
 * Builds the board's HTML page as one string, from entries the caller has already fetched and put
 * in order. The page opens with today's daily table and yesterday's winner, then comes the
 * all-time list, and both lists draw their games through the same function. Ranks are not stored
 * in the entries but counted along each list, so the order given is the order shown. The watch and
 * play flags only decide which links appear, so the page also works on a board that has no game
 * page to offer.
 */
#include "front_ends/board/page.h"

#include <cstdio>

#include "front_ends/board/check.h"
#include "front_ends/board/codec.h"
#include "shared/daily.h"

namespace leaderboard {

// Phones first: each game is one entry of the list, its rank, name and
// score on a line, the rest below and Watch a thumb-sized target under the
// score; a
// long name wraps where it must, and nothing is wider than the screen.
const std::string_view BOARD_CSS =
    "body{background:#111;color:#ddd;font:16px/1.4 system-ui,sans-serif;margin:0 auto;max-width:40em;"
    "padding:0 1em 1em;overflow-wrap:break-word}"
    "h1{font-size:1.4em}a{color:#6cf}ol{list-style:none;margin:0;padding:0}"
    "li{display:grid;grid-template-columns:2em minmax(0,1fr) auto;column-gap:.5em;align-items:center;"
    "padding:.4em 0;border-bottom:1px solid #333}"
    ".rank{color:#aaa}.name{font-weight:bold;overflow-wrap:anywhere}.score{text-align:right}"
    ".more{grid-column:2;color:#aaa;font-size:.875em}"
    ".watch{grid-column:3;justify-self:end;display:inline-flex;align-items:center;justify-content:center;"
    "min-width:48px;min-height:48px;padding:0 .5em;box-sizing:border-box}h2{font-size:1.2em;margin-top:1.5em}\n";

namespace {

// Cuts off the part of a second and does not split hours: 125400 ms is 125 s and shows as 2:05,
// and an hour shows as 60:00.
std::string length_of(std::int64_t ms) {
    const std::int64_t s = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return text;
}

// One game of a list: rank, name and score on a line, the rest below, Watch beside.
std::string entry_item(const Entry& e, int rank, bool watch) {
    // Escaped once here, for the two places the name goes: the row's text and the Watch link's
    // label.
    const std::string name = html_escaped(e.name);
    std::string s = "<li><span class=\"rank\">" + std::to_string(rank) + "</span><span class=\"name\">" + name +
                    "</span><span class=\"score\">" + std::to_string(e.game.score) + "</span><span class=\"more\">" +
                    std::to_string(e.game.lines) + " lines · level " + std::to_string(e.game.level) + " · " +
                    length_of(e.game.played_ms) + " long · " + html_escaped(date_text(e.date)) + "</span>";
    // The label names the player because a screen reader would otherwise read out a list of links
    // that all say Watch.
    if (watch)
        s += "<a class=\"watch\" href=\"/watch/" + std::to_string(e.id) + "\" aria-label=\"Watch the game of " + name +
             "\">Watch</a>";
    return s + "</li>\n";
}

// Today's list, and yesterday's winner under it.
std::string today_section(const BoardDays& days, bool watch, bool play) {
    std::string s = "<h2>Today, " + daily_date(days.today) + "</h2>\n<p>The day's pieces, the same for everyone";
    s += play ? ": <a href=\"/game/#daily\">play today's pieces</a>.</p>\n" : ".</p>\n";
    if (days.today_entries.empty()) {
        s += "<p>No games today yet.</p>\n";
    } else {
        s += "<ol id=\"today\">\n";
        int rank = 0;
        // Ranks are positions from 1, so games with equal scores still get different ranks, in the
        // order given.
        for (const Entry& e : days.today_entries) s += entry_item(e, ++rank, watch);
        s += "</ol>\n";
    }
    // Empty when yesterday had no game, and then the line is left out altogether.
    if (const auto& w = days.yesterday_winner) {
        s += "<p>Yesterday's winner: " + html_escaped(w->name) + ", score " + std::to_string(w->game.score);
        s += watch ? " (<a href=\"/watch/" + std::to_string(w->id) + "\">Watch</a>)</p>\n" : "</p>\n";
    }
    // The heading of the all-time list is written here, so board_page must put that list, or its
    // notice that there are no games, straight after this section.
    return s + "<h2>All time</h2>\n";
}

}  // namespace

std::string board_page(const std::vector<Entry>& top, bool watch, bool play, const BoardDays& days) {
    std::string s =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>ochimono board</title><link rel=\"stylesheet\" href=\"/board.css\"><link rel=\"icon\" href=\"";
    // The icon goes into a double-quoted attribute as it is, so its text must hold no double
    // quote.
    s += GAME_ICON;
    s += "\"></head><body>\n<h1>ochimono board</h1>\n<p>Every game here was played again by the board from its "
         "recording";
    s += play ? ": <a href=\"/game/\">play a game</a> and submit it.</p>\n" : ".</p>\n";
    s += today_section(days, watch, play);
    // An empty board ends here, so this return has to close body and html itself.
    if (top.empty()) return s + "<p>No games yet.</p>\n</body></html>\n";
    s += "<ol>\n";
    int rank = 0;
    for (const Entry& e : top) s += entry_item(e, ++rank, watch);
    return s + "</ol>\n</body></html>\n";
}

}  // namespace leaderboard
