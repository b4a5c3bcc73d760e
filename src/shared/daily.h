// The day's pieces: the seed of a day is the calendar second of its 00:00
// UTC, a function of the date alone, so that every front end and the board
// know it with no network. A run whose calendar time is that second plays
// the day's pieces; the game itself cannot tell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::int64_t DAY_SECONDS = 86400;

// The seed of a date written YYYY-MM-DD (a real date of the years
// 1970-9999), or nullopt for anything else.
std::optional<std::int64_t> daily_seed(std::string_view date);
// The seed of the day that the calendar second `now` falls in.
std::int64_t daily_seed_of(std::int64_t now);
// Whether a calendar time is a day's seed.
bool is_daily_seed(std::int64_t seconds);
// The date of a day's seed (or of the day a second falls in), YYYY-MM-DD.
std::string daily_date(std::int64_t seconds);
