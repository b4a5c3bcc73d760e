// The board as an HTML page: the top games, each with a Watch link.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "front_ends/board/store.h"

namespace leaderboard {

extern const std::string_view BOARD_CSS;

// watch: each row links to /watch/ID; play: a link to the game's page.
std::string board_page(const std::vector<Entry>& top, bool watch, bool play);

}  // namespace leaderboard
