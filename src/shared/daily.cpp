/*
 * Converts between dates and seeds, the second at which a UTC day begins. Parsing accepts a single
 * spelling for each date, so formatting its seed gives the same text back. Both ways of making a
 * seed yield a multiple of DAY_SECONDS, the property is_daily_seed tests.
 */
#include "shared/daily.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr int FIRST_YEAR = 1970;
constexpr int LAST_YEAR = 9999;

// Exactly as many digits as the field has.
std::optional<unsigned> digits(std::string_view text) {
    // Cannot overflow: daily_seed passes fields of two or four characters.
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

}  // namespace

std::optional<std::int64_t> daily_seed(std::string_view date) {
    using namespace std::chrono;
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
    const auto y = digits(date.substr(0, 4));
    const auto m = digits(date.substr(5, 2));
    const auto d = digits(date.substr(8, 2));
    if (!y || !m || !d || *y < FIRST_YEAR || *y > LAST_YEAR) return std::nullopt;
    const year_month_day ymd{year{static_cast<int>(*y)}, month{*m}, day{*d}};
    // Refuses impossible days such as 2023-02-29, while 2024-02-29 passes.
    if (!ymd.ok()) return std::nullopt;
    return sys_days{ymd}.time_since_epoch().count() * DAY_SECONDS;
}

std::int64_t daily_seed_of(std::int64_t now) {
    std::int64_t day = now / DAY_SECONDS;
    // Division truncates toward zero: -1 gives day 0, remainder -1, and must fall to day -1, seed
    // -86400.
    if (now % DAY_SECONDS < 0) --day;
    return day * DAY_SECONDS;
}

bool is_daily_seed(std::int64_t seconds) { return seconds >= 0 && seconds % DAY_SECONDS == 0; }

std::string daily_date(std::int64_t seconds) {
    using namespace std::chrono;
    const year_month_day ymd{sys_days{days{daily_seed_of(seconds) / DAY_SECONDS}}};
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return std::string(text, static_cast<std::size_t>(n));
}
