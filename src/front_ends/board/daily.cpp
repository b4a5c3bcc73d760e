#include "front_ends/board/daily.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "shared/daily.h"

namespace leaderboard {

DailyVerdict daily_verdict(const Game& game, std::int64_t now) {
    DailyVerdict v;
    if (!is_daily_seed(game.time) || !game.one_game) return v;
    const std::int64_t today = daily_seed_of(now);
    const std::string date = daily_date(game.time);
    if (today < game.time) {
        v.refusal = "too early: the pieces of " + date + " are taken from that day on (UTC)";
    } else if (today > game.time + DAY_SECONDS) {
        v.refusal = "too late: the pieces of " + date + " were taken during that day and the next (UTC), until " +
                    daily_date(game.time + DAY_SECONDS);
    } else {
        v.entry = true;
        v.day = game.time;
    }
    return v;
}

std::int64_t board_now() {
    static const std::optional<std::int64_t> fixed = []() -> std::optional<std::int64_t> {
        const char* text = std::getenv("OCHIMONO_BOARD_TEST_NOW");
        if (!text || !*text) return std::nullopt;
        std::int64_t seconds = 0;
        const char* end = text + std::strlen(text);
        const auto [at, error] = std::from_chars(text, end, seconds);
        if (error != std::errc{} || at != end) return std::nullopt;
        return seconds;
    }();
    // The real-time clock itself: time() reads a coarse copy that can lag it
    // by a tick, so a client's clock could be a second ahead at a second's turn.
    return fixed ? *fixed
                 : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                       .count();
}

}  // namespace leaderboard
