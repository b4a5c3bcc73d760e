// The board as an HTML page: the top games, each with a Watch link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "front_ends/board/store.h"

namespace leaderboard {

extern const std::string_view BOARD_CSS;
// The game's icon as a data: address (icon_source.py), so that the page
// asks the board for no icon, whether or not it serves the game's page.
extern const std::string_view GAME_ICON;

// The daily table on the page: today's entries, and yesterday's winner.
struct BoardDays {
    std::int64_t today = 0;  // today's seed (shared/daily.h)
    std::vector<Entry> today_entries;
    std::optional<Entry> yesterday_winner;
};

// watch: each row links to /watch/ID; play: a link to the game's page.
// Today's table comes above the all-time one.
std::string board_page(const std::vector<Entry>& top, bool watch, bool play, const BoardDays& days = {});

}  // namespace leaderboard
