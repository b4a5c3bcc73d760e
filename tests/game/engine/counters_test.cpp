/*
 * Exercises the score, line and level counters and checks both the variables and the digits they
 * leave in the screen model. Each test starts from the fixture's fresh simulator, calls
 * reset_game, and then drives add_lines or add_score. Where it matters whether a call prints, the
 * field is first filled with # marks: digits afterwards mean it was printed again, surviving marks
 * mean it was not.
 */
#include "game/engine/counters.h"

#include <gtest/gtest.h>

#include <string>

#include "front_ends/sim/sim.h"
#include "game/console/console.h"
#include "game/console/screen_model.h"
#include "game/engine/game_loop.h"

namespace {

// Row and column index the screen model directly and also go unchanged to con_locate, so both must
// count from the same origin.
struct Field {
    int row, column, width;
};
// The wide fields start at column 14 and the narrow ones at 18, so all five end at column 23 (14 +
// 10 - 1 and 18 + 6 - 1).
constexpr Field SCORE_FIELD{10, 14, 10};
constexpr Field HI_SCORE_FIELD{13, 14, 10};
constexpr Field LEVEL_FIELD{16, 18, 6};
constexpr Field LINES_FIELD{18, 18, 6};
constexpr Field TO_GO_FIELD{20, 18, 6};

// Reads characters only, so a change of colour in the panel does not affect these comparisons.
std::string field_text(Field f) {
    std::string text;
    for (int c = f.column; c < f.column + f.width; ++c) text += static_cast<char>(screen_model().cell[f.row][c].ch);
    return text;
}

// Right-aligned in the field's width, as the panel shows it.
std::string shown(Field f, const std::string& digits) { return std::string(f.width - digits.size(), ' ') + digits; }

// Marks a field so that a test can tell whether it was printed again.
void scribble(Field f) {
    // Exactly as many marks as the field is wide, so neighbouring columns keep their contents.
    const std::string marks(f.width, '#');
    con_locate(static_cast<std::uint8_t>(f.row), static_cast<std::uint8_t>(f.column));
    con_write(static_cast<std::uint16_t>(marks.size()), marks.data());
}

class Counters : public ::testing::Test {
protected:
    void SetUp() override {
        sim::load("");
        // The counters are globals that outlive a test, and reset_game keeps the high score, so it
        // has to be set here.
        hi_score = 50000;
    }
};

TEST_F(Counters, GameStartPrintsZeroesLevelZeroAndFiveToGoButLeavesHiScoreAlone) {
    scribble(HI_SCORE_FIELD);
    reset_game();

    EXPECT_EQ(score, 0);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(lines_to_level, 5);
    EXPECT_EQ(fall_interval, 1000);
    EXPECT_EQ(hi_score, 50000);
    EXPECT_EQ(field_text(SCORE_FIELD), shown(SCORE_FIELD, "0"));
    EXPECT_EQ(field_text(LINES_FIELD), shown(LINES_FIELD, "0"));
    EXPECT_EQ(field_text(LEVEL_FIELD), shown(LEVEL_FIELD, "0"));
    EXPECT_EQ(field_text(TO_GO_FIELD), shown(TO_GO_FIELD, "5"));
    EXPECT_EQ(field_text(HI_SCORE_FIELD), "##########");
}

TEST_F(Counters, FallIntervalPerLevelFromGameStart) {
    // Indexed by level. The intervals do not simply shrink: they reach 44 at level 9, go back to
    // 100 at level 10, and settle at 30 from level 15.
    const std::int16_t expected[] = {1000, 500, 250, 200, 150, 100, 86, 72, 58, 44, 100, 86, 72, 58, 44, 30, 30};
    reset_game();
    for (int want_level = 0; want_level <= 16; ++want_level) {
        SCOPED_TRACE("level " + std::to_string(want_level));
        EXPECT_EQ(level, want_level);
        EXPECT_EQ(fall_interval, expected[want_level]);
        EXPECT_EQ(field_text(LEVEL_FIELD), shown(LEVEL_FIELD, std::to_string(want_level)));
        // Alternate single lines and a whole batch: both take five lines a level.
        if (want_level % 2 == 0) {
            for (int i = 0; i < 5; ++i) add_lines(1);
        } else {
            add_lines(5);
        }
    }
    // Seventeen passes, levels 0 to 16, of five lines each.
    EXPECT_EQ(lines, 85);
}

TEST_F(Counters, LinesCountDownToTheNextLevelAndPrintEachTime) {
    reset_game();
    for (int to_go = 4; to_go >= 1; --to_go) {
        add_lines(1);
        EXPECT_EQ(lines_to_level, to_go);
        EXPECT_EQ(level, 0);
        EXPECT_EQ(field_text(TO_GO_FIELD), shown(TO_GO_FIELD, std::to_string(to_go)));
        EXPECT_EQ(field_text(LINES_FIELD), shown(LINES_FIELD, std::to_string(5 - to_go)));
    }
    // The fifth line starts the next count at once, so the field goes from 1 to 5 and does not
    // show 0.
    add_lines(1);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(lines_to_level, 5);
    EXPECT_EQ(field_text(TO_GO_FIELD), shown(TO_GO_FIELD, "5"));
}

TEST_F(Counters, FourLinesWithOneToGoGiveOneLevelAndFiveToGo) {
    reset_game();
    add_lines(4);
    ASSERT_EQ(lines_to_level, 1);
    // The three lines beyond the level boundary count in the total but not towards the next level:
    // 8 lines leave 5 to go, not 2.
    add_lines(4);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(lines_to_level, 5);
    EXPECT_EQ(lines, 8);
    EXPECT_EQ(fall_interval, 500);
    EXPECT_EQ(field_text(LEVEL_FIELD), shown(LEVEL_FIELD, "1"));
    EXPECT_EQ(field_text(LINES_FIELD), shown(LINES_FIELD, "8"));
    EXPECT_EQ(field_text(TO_GO_FIELD), shown(TO_GO_FIELD, "5"));
}

TEST_F(Counters, AddingNoLinesMidGameReprintsLinesAndToGoOnly) {
    reset_game();
    add_lines(3);
    scribble(LINES_FIELD);
    scribble(TO_GO_FIELD);
    scribble(LEVEL_FIELD);
    scribble(SCORE_FIELD);

    add_lines(0);

    EXPECT_EQ(lines, 3);
    EXPECT_EQ(lines_to_level, 2);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(fall_interval, 1000);
    EXPECT_EQ(field_text(LINES_FIELD), shown(LINES_FIELD, "3"));
    EXPECT_EQ(field_text(TO_GO_FIELD), shown(TO_GO_FIELD, "2"));
    EXPECT_EQ(field_text(LEVEL_FIELD), "######");
    EXPECT_EQ(field_text(SCORE_FIELD), "##########");
}

TEST_F(Counters, HiScoreIsReprintedOnlyOnceTheScoreGoesAboveIt) {
    reset_game();
    scribble(HI_SCORE_FIELD);

    add_score(49999);
    add_score(1);  // equal is not above
    EXPECT_EQ(score, 50000);
    EXPECT_EQ(hi_score, 50000);
    EXPECT_EQ(field_text(SCORE_FIELD), shown(SCORE_FIELD, "50000"));
    EXPECT_EQ(field_text(HI_SCORE_FIELD), "##########");

    add_score(1);
    EXPECT_EQ(hi_score, 50001);
    EXPECT_EQ(field_text(HI_SCORE_FIELD), shown(HI_SCORE_FIELD, "50001"));

    // From now on every point is a new best and shows in both fields.
    for (const std::int32_t points : {1, 100000}) {
        // Marked anew on each pass, so digits from the previous pass cannot satisfy the checks.
        scribble(SCORE_FIELD);
        scribble(HI_SCORE_FIELD);
        add_score(points);
        const std::string digits = std::to_string(score);
        EXPECT_EQ(hi_score, score);
        EXPECT_EQ(field_text(SCORE_FIELD), shown(SCORE_FIELD, digits));
        EXPECT_EQ(field_text(HI_SCORE_FIELD), shown(HI_SCORE_FIELD, digits));
    }
    EXPECT_EQ(score, 150002);

    // The next game starts from 0 and leaves the best score standing.
    reset_game();
    EXPECT_EQ(score, 0);
    EXPECT_EQ(hi_score, 150002);
    EXPECT_EQ(field_text(HI_SCORE_FIELD), shown(HI_SCORE_FIELD, "150002"));
    add_score(1000);
    EXPECT_EQ(hi_score, 150002);
}

}  // namespace
