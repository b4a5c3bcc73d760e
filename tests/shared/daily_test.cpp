// The day's seed: a date's 00:00 UTC in calendar seconds, and back.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "shared/daily.h"

namespace {

TEST(Daily, ADateIsTheSecondOfItsMidnightUtc) {
    // The seconds as Python's calendar.timegm gives them.
    const struct {
        std::string_view date;
        std::int64_t seed;
    } cases[] = {
        {"1970-01-01", 0},          {"2000-02-29", 951782400},  {"2024-12-31", 1735603200},
        {"2027-01-05", 1799107200}, {"2027-01-06", 1799193600}, {"9999-12-31", 253402214400},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(daily_seed(c.date), c.seed) << c.date;
        EXPECT_EQ(daily_date(c.seed), c.date);
        EXPECT_TRUE(is_daily_seed(c.seed)) << c.date;
        // Every second of the day has that day's seed; the next day's is its own.
        EXPECT_EQ(daily_seed_of(c.seed + DAY_SECONDS - 1), c.seed) << c.date;
        EXPECT_EQ(daily_date(c.seed + 12345), c.date);
        EXPECT_EQ(daily_seed_of(c.seed + DAY_SECONDS), c.seed + DAY_SECONDS) << c.date;
        EXPECT_FALSE(is_daily_seed(c.seed + 1)) << c.date;
    }
}

TEST(Daily, OnlyARealDateInItsOneFormIsADate) {
    for (const std::string_view bad : {
             "",
             "2027-1-05",
             "2027-01-5",
             "27-01-05",
             "2027/01/05",
             "2027-01-05 ",
             " 2027-01-05",
             "2027-01-05T00",
             "20270105",
             "2027-00-10",
             "2027-13-01",
             "2027-01-00",
             "2027-01-32",
             "2027-02-29",
             "1900-02-29",
             "2100-02-29",
             "1969-12-31",
             "0000-01-01",
             "+027-01-05",
             "2027-0x-05",
             "２０２７-01-05",
         })
        EXPECT_EQ(daily_seed(bad), std::nullopt) << "'" << bad << "'";
    EXPECT_TRUE(daily_seed("2000-02-29"));  // 400 years: a leap year
    EXPECT_TRUE(daily_seed("2028-02-29"));
    EXPECT_FALSE(is_daily_seed(-DAY_SECONDS));
}

}  // namespace
