// The end of a game and of the program: Q, the closing curtain, the GAME OVER
// panel, the prompt and the choice.
#include <gtest/gtest.h>

#include <string>

#include "game/scenario/game_scenario.h"

using namespace game;

namespace {

constexpr long S = FIRST_SPAWN;

int closed_rows(const SimDump& d) {
    int n = 0;
    for (int i = 0; i < 20; ++i) {
        bool closed = true;
        for (int j = 0; j < 10; ++j) closed = closed && board_letter(d, i, j) == '#';
        n += closed;
    }
    return n;
}

TEST(GameEnd, QEndsTheGameWithoutMovingOrLockingThePiece) {
    const struct {
        const char* name;
        std::string keys;
        long end;
        const char* score;
    } cases[] = {
        // At the moment the fall interval runs out.
        {"Q at the fall", tap(S + 1000, "q"), S + 1000, "0"},
        // Down's point is added; the drop is not made.
        {"Down and Q", tap(S + 500, "down q"), S + 500, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SimRun r = run_sim(calendar(0) + START + c.keys + dump(c.end - 1) + dump(c.end + 1) + end(c.end + 100));
        ASSERT_EQ(r.dumps.size(), 3u) << r.err;
        std::vector<std::string> rows(20, "..........");
        rows[0] = "....OO....";
        EXPECT_EQ(well(*dump_at(r, c.end - 1)), picture(".OO.", rows));
        rows[19] = "##########";  // the closing curtain begins at once
        const SimDump& after = *dump_at(r, c.end + 1);
        EXPECT_EQ(well(after), picture(".OO.", rows));
        EXPECT_EQ(panel(after).score, c.score);
    }
}

TEST(GameEnd, ClosingCurtainCoversTheWellBottomToTopThenTheGameOverPanelAndPromptAppear) {
    // Q at the fall moment leaves no timer: every curtain row waits its 50 ms
    // after it is written.
    const long e = S + 1000;
    std::string s = calendar(0) + START + tap(e, "q");
    for (int m = 0; m < 20; ++m) s += dump(e + 50 * m + 1) + dump(e + 50 * m + 49);
    s += dump(e + 1001) + dump(e + 1499) + dump(e + 1501) + end(e + 1600);
    const SimRun r = run_sim(s);
    ASSERT_EQ(r.dumps.size(), 44u) << r.err;
    for (int m = 0; m < 20; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(closed_rows(*dump_at(r, e + 50 * m + 1)), m + 1);
        EXPECT_EQ(closed_rows(*dump_at(r, e + 50 * m + 49)), m + 1);
        EXPECT_EQ(well(*dump_at(r, e + 50 * m + 49)).substr(0, 11), "   .OO.   \n") << "opening still open";
    }
    EXPECT_EQ(board_letter(*dump_at(r, e + 50 * 19 + 1), 0, 4), '#') << "the curtain covers the piece";

    const SimDump& panel_shown = *dump_at(r, e + 1001);
    EXPECT_EQ(well(panel_shown).substr(0, 11), "   ####   \n") << "opening closed";
    const char* const game_over[] = {"            ", " GAME  OVER ", "            "};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(columns(panel_shown, 7 + i, 36, 12), game_over[i]) << 7 + i;
        for (int c = 36; c < 48; ++c) EXPECT_EQ(panel_shown.attr(7 + i, c), 0x07) << 7 + i << " " << c;
        EXPECT_EQ(board_letter(panel_shown, 4 + i, 1), '#');
        EXPECT_EQ(board_letter(panel_shown, 4 + i, 8), '#');
    }
    // The prompt follows the 500 ms pause.
    EXPECT_EQ(board_letter(*dump_at(r, e + 1499), 10, 4), '#');
    const SimDump& prompt = *dump_at(r, e + 1501);
    const char* const lines[] = {"            ", " Hit SPACE  ", "  to retry. ",
                                 " Hit Q key  ", "   to quit. ", "            "};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(columns(prompt, 12 + i, 36, 12), lines[i]) << 12 + i;
        for (int c = 36; c < 48; ++c) EXPECT_EQ(prompt.attr(12 + i, c), 0x07) << 12 + i << " " << c;
    }
    EXPECT_EQ(columns(prompt, 8, 36, 12), " GAME  OVER ");
    for (int i : {0, 1, 2, 3, 7, 8, 15, 16, 17, 18, 19}) EXPECT_EQ(board_letter(prompt, i, 0), '#') << i;
}

TEST(GameEnd, QBetweenTicksLetsTheSecondCurtainRowFollowAtOnce) {
    // The last fall wait's timer runs on: the first curtain wait measures from it.
    const long e = S + 55;
    const SimRun r = run_sim(calendar(0) + START + tap(e, "q") + dump(e + 1) + dump(e + 4) + dump(e + 6) +
                             dump(e + 54) + dump(e + 56) + end(e + 100));
    ASSERT_EQ(r.dumps.size(), 6u) << r.err;
    EXPECT_EQ(closed_rows(*dump_at(r, e + 1)), 1);
    EXPECT_EQ(closed_rows(*dump_at(r, e + 4)), 1);
    EXPECT_EQ(closed_rows(*dump_at(r, e + 6)), 2);
    EXPECT_EQ(closed_rows(*dump_at(r, e + 54)), 2);
    EXPECT_EQ(closed_rows(*dump_at(r, e + 56)), 3);
}

// Q at the fall moment of the first game: the prompt is written at PROMPT.
constexpr long GAME_END = S + 1000;
constexpr long PROMPT = GAME_END + 1500;

TEST(GameEnd, QAtThePromptEndsTheProgramWithTheTimerFree) {
    const struct {
        const char* name;
        std::string keys;
        long exit_at;
    } cases[] = {
        {"Q", tap(GAME_END, "q") + press(PROMPT + 100, "q"), PROMPT + 110},
        {"Space and Q together", tap(GAME_END, "q") + press(PROMPT + 100, "space q"), PROMPT + 110},
        // A key change inside the first 10 ms wait ends it early; the wait is
        // made again until its interval has run out.
        {"Q, then Left within the tick", tap(GAME_END, "q") + press(PROMPT + 5, "q") + press(PROMPT + 7, "left"),
         PROMPT + 10},
        // Held since the game's end: the program ends at the prompt's first tick.
        {"Q held from the game's end", press(GAME_END, "q"), PROMPT + 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SimRun r = run_sim(calendar(0) + START + c.keys + dump(PROMPT + 1));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.exit_line, "exit 0");
        EXPECT_EQ(r.timer_line, "timer free");
        ASSERT_FALSE(r.dumps.empty());
        const SimDump& last = r.last();
        EXPECT_EQ(last.time, c.exit_at);
        EXPECT_EQ(last.cursor, "cursor 22 0 shown");
        EXPECT_EQ(columns(last, 13, 36, 12), " Hit SPACE  ") << "the screen is left as it was";
    }
}

TEST(GameEnd, KeysDuringTheCurtainAndThePauseDoNothing) {
    // Space pressed and released before the prompt does not start a game, and
    // no key moves the prompt or the curtain rows.
    const std::string base = calendar(0) + START + tap(GAME_END, "q");
    std::string probes;
    for (long t = GAME_END + 1; t < PROMPT + 200; t += 50) probes += dump(t);
    probes += end(PROMPT + 200);
    const SimRun quiet = run_sim(base + probes);
    const SimRun keyed = run_sim(base + press(GAME_END + 20, "left up down") + tap(GAME_END + 333, "space") +
                                 release(GAME_END + 900, "left up down") + tap(GAME_END + 1200, "space") +
                                 press(GAME_END + 1300, "right") + release(GAME_END + 1490, "right") + probes);
    ASSERT_EQ(quiet.dumps.size(), keyed.dumps.size()) << keyed.err;
    ASSERT_GT(quiet.dumps.size(), 30u);
    for (std::size_t i = 0; i < quiet.dumps.size(); ++i) {
        SCOPED_TRACE(quiet.dumps[i].time);
        EXPECT_EQ(keyed.dumps[i].rows, quiet.dumps[i].rows);
        EXPECT_EQ(keyed.dumps[i].attrs, quiet.dumps[i].attrs);
    }
    EXPECT_EQ(columns(quiet.last(), 13, 36, 12), " Hit SPACE  ");
}

}  // namespace
