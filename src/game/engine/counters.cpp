#include "game/engine/counters.h"

#include "game/console/console.h"

std::int32_t score = 0;
std::int32_t hi_score = 0;
std::int16_t lines = 0;
std::int16_t level = 0;
std::int16_t lines_to_level = 0;
std::int16_t fall_interval = 0;

void counters_reset() {
    score = hi_score = 0;
    lines = level = lines_to_level = fall_interval = 0;
}

namespace {

constexpr int SCORE_WIDTH = 10;
constexpr int COUNTER_WIDTH = 6;
constexpr int LINES_PER_LEVEL = 5;

// The 16-bit counters reach the field widened with their sign.
void print_field(std::uint8_t row, std::uint8_t column, std::uint16_t width, std::int32_t value) {
    char buffer[SCORE_WIDTH];
    con_locate(row, column);
    put_number(width, buffer, static_cast<std::uint32_t>(value));
}

void print_score() { print_field(10, 14, SCORE_WIDTH, score); }
void print_hi_score() { print_field(13, 14, SCORE_WIDTH, hi_score); }
void print_level() { print_field(16, 18, COUNTER_WIDTH, level); }
void print_lines() { print_field(18, 18, COUNTER_WIDTH, lines); }
void print_lines_to_level() { print_field(20, 18, COUNTER_WIDTH, lines_to_level); }

std::int16_t next_fall_interval(std::int16_t interval, std::int16_t new_level) {
    if (interval > 250) {
        interval = static_cast<std::int16_t>(interval / 2);
    } else if (interval > 100) {
        interval = static_cast<std::int16_t>(interval - 50);
    } else {
        interval = static_cast<std::int16_t>(interval - 14);
    }
    // Level 10 drops back to a slower pace; from 15 on the pace is fixed.
    // Below 1 only happens at a game's start, whose first level-up begins at 0.
    if (new_level == 10) interval = 100;
    if (new_level >= 15) interval = 30;
    if (interval < 1) interval = 1000;
    return interval;
}

}  // namespace

void add_score(std::int32_t points) {
    score = static_cast<std::int32_t>(static_cast<std::uint32_t>(score) + static_cast<std::uint32_t>(points));
    print_score();
    if (score > hi_score) {
        hi_score = score;
        print_hi_score();
    }
}

void add_lines(std::int16_t count) {
    lines = static_cast<std::int16_t>(lines + count);
    print_lines();
    lines_to_level = static_cast<std::int16_t>(lines_to_level - count);
    if (lines_to_level <= 0) {
        // Lines beyond the ones the level needed do not count towards the next.
        lines_to_level = LINES_PER_LEVEL;
        level = static_cast<std::int16_t>(level + 1);
        print_level();
        fall_interval = next_fall_interval(fall_interval, level);
    }
    print_lines_to_level();
}
