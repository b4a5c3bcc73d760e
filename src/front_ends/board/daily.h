// The daily table: a game whose recording's calendar time is a day's seed
// (shared/daily.h) and that holds exactly one game is a daily entry of that
// day. It is taken during that day and the next (UTC), so that a day's
// table closes; it ranks in the all-time table as any game too.
#pragma once

#include <cstdint>
#include <string>

#include "front_ends/board/check.h"

namespace leaderboard {

struct DailyVerdict {
    bool entry = false;    // a daily entry of `day`
    std::int64_t day = 0;  // the day's seed, when an entry
    std::string refusal;   // when not empty: the game is refused, and why
};

// What the board does with a game it has checked, submitted at the calendar
// second now: a daily entry; no daily entry but an all-time one as any game
// (its time is no day's seed, or it holds more than one game); or refused,
// a day's pieces outside their day and the next.
DailyVerdict daily_verdict(const Game& game, std::int64_t now);

// The board's calendar second now. For tests only, the environment's
// OCHIMONO_BOARD_TEST_NOW (seconds since 1970) sets it, read once.
std::int64_t board_now();

}  // namespace leaderboard
