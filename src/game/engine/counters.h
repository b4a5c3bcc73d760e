// Score, lines and level, each printed into its panel field when it changes.
#pragma once

#include <cstdint>

extern std::int32_t score;
extern std::int32_t hi_score;
extern std::int16_t lines;
extern std::int16_t level;
extern std::int16_t lines_to_level;
extern std::int16_t fall_interval;  // ms between two falls

void add_score(std::int32_t points);
void add_lines(std::int16_t count);
// Every counter back to its value at program start.
void counters_reset();
