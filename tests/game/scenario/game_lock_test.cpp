// Resting, locking, the move into a gap at the lock, line clearing and top-out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/scenario/game_scenario.h"

using namespace game;

namespace {

constexpr long S = FIRST_SPAWN;
// The first square of calendar time 0 reaches the floor with its 19th fall.
constexpr long LANDED = S + 19 * 1000;

TEST(GameLock, RestingPieceLocks400msAfterItsIntervalBeganWhateverTheSidewaysMoves) {
    const struct {
        const char* name;
        std::string keys;
        const char* bottom_rows;  // where the square locks
    } cases[] = {
        {"no keys", "", "....OO...."},
        {"left then right", tap(LANDED + 100, "left") + tap(LANDED + 200, "right"), "....OO...."},
        {"left", tap(LANDED + 300, "left"), "...OO....."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lock is seen as the entry of the next piece 250 ms after it.
        const SimRun r = run_sim(calendar(0) + START + c.keys + dump(LANDED + 1) + dump(LANDED + 649) +
                                 dump(LANDED + 651) + end(LANDED + 700));
        ASSERT_EQ(r.dumps.size(), 4u) << r.err;
        EXPECT_EQ(well(*dump_at(r, LANDED + 1)), bottom("....", {"....OO....", "....OO...."}));
        EXPECT_EQ(well(*dump_at(r, LANDED + 649)), bottom("....", {c.bottom_rows, c.bottom_rows}));
        std::vector<std::string> rows(20, "..........");
        rows[0] = "....OO....";
        rows[18] = rows[19] = c.bottom_rows;
        EXPECT_EQ(well(*dump_at(r, LANDED + 651)), picture(".OO.", rows));
    }
}

TEST(GameLock, PieceBroughtToRestDuringAFallIntervalLocks400msAfterTheIntervalBegan) {
    // Calendar time 0: square A goes to the floor at columns 0-1; square B falls
    // at columns 2-3 and is moved onto A's edge late in one fall interval.
    std::string base = calendar(0) + START;
    const long spawn_b = drop_piece(base, S, -4, 19) + ENTRY_PAUSE;
    base += tap(spawn_b + 10, "left") + tap(spawn_b + 30, "left");
    const long interval = spawn_b + 17 * 1000;  // B's cells reach rows 16-17
    const struct {
        long move;
        long lock;
    } cases[] = {{interval + 200, interval + 400}, {interval + 700, interval + 710}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.move - interval);
        const long entry = c.lock + ENTRY_PAUSE;
        const SimRun r = run_sim(base + tap(c.move, "left") + dump(c.move + 1) + dump(entry - 1) + dump(entry + 1) +
                                 end(entry + 50));
        ASSERT_EQ(r.dumps.size(), 4u) << r.err;
        const std::string rested = bottom("....", {".OO.......", ".OO.......", "OO........", "OO........"});
        EXPECT_EQ(well(*dump_at(r, c.move + 1)), rested);
        EXPECT_EQ(well(*dump_at(r, entry - 1)), rested);
        std::vector<std::string> rows(20, "..........");
        rows[0] = "...SS.....";
        rows[16] = rows[17] = ".OO.......";
        rows[18] = rows[19] = "OO........";
        EXPECT_EQ(well(*dump_at(r, entry + 1)), picture(".SS.", rows));
    }
}

TEST(GameLock, MoveAtTheLockMomentIsTestedOneRowLower) {
    // Three squares. Square P is soft-dropped onto square A (columns 0-1) and
    // Down released; it locks 400 ms after its landing drop unless a move at
    // that moment fits one row lower.
    const long t = calendar_for({0, 0, 0});
    const struct {
        const char* name;
        bool with_b;                     // square B at columns 2-3 before P
        int p_shift;                     // P's columns: 1-2 (-3) or 0-1 (-4)
        bool press_right;                // at the lock moment
        std::vector<std::string> after;  // the bottom rows just after that moment
        bool locked;
    } cases[] = {
        {"gap beside and below", false, -3, true, {"..OO......", "OOOO......", "OO........"}, false},
        {"no key", false, -3, false, {".OO.......", ".OO.......", "OO........", "OO........"}, true},
        {"free beside, blocked below", true, -4, true, {"OO........", "OO........", "OOOO......", "OOOO......"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string s = calendar(t) + START;
        long spawn = drop_piece(s, S, -4, 19) + ENTRY_PAUSE;
        if (c.with_b) spawn = drop_piece(s, spawn, -2, 19) + ENTRY_PAUSE;
        long x = spawn + 10;
        for (int i = 0; i < -c.p_shift; ++i, x += 20) s += tap(x, "left");
        s += press(x, "down");
        const long landing = x + 16 * 10;  // the 17th row
        s += release(landing + 5, "down");
        const long moment = landing + 400;
        if (c.press_right) s += tap(moment, "right");
        s += dump(moment - 1) + dump(moment + 1) + dump(moment + ENTRY_PAUSE + 1) + end(moment + 300);
        const SimRun r = run_sim(s);
        ASSERT_EQ(r.dumps.size(), 4u) << r.err;
        const std::string before = c.with_b ? bottom("....", {"OO........", "OO........", "OOOO......", "OOOO......"})
                                            : bottom("....", {".OO.......", ".OO.......", "OO........", "OO........"});
        EXPECT_EQ(well(*dump_at(r, moment - 1)), before);
        EXPECT_EQ(well(*dump_at(r, moment + 1)), bottom("....", c.after));
        // A locked piece is followed by the next one after the pause.
        const std::string top_before = well(*dump_at(r, moment + 1)).substr(0, 22);
        const std::string top_after = well(*dump_at(r, moment + ENTRY_PAUSE + 1)).substr(0, 22);
        if (c.locked) {
            EXPECT_NE(top_after, top_before);
        } else {
            EXPECT_EQ(top_after, top_before);
        }
    }
}

TEST(GameLock, CompletedRowIsClearedAtTheStartOfTheNextCycle) {
    // Bar, bar, square: the bars fill columns 0-7 of row 19, the square 8-9.
    const long t = calendar_for({1, 1, 0});
    std::string s = calendar(t) + START;
    long spawn = drop_piece(s, S, -3, 19) + ENTRY_PAUSE;
    spawn = drop_piece(s, spawn, 1, 19) + ENTRY_PAUSE;
    const long lock = drop_piece(s, spawn, 4, 19);
    s += dump(lock - 1) + dump(lock + 1) + dump(lock + 101) + dump(lock + 249) + dump(lock + 251) + dump(lock + 499) +
         dump(lock + 501) + end(lock + 600);
    const SimRun r = run_sim(s);
    ASSERT_EQ(r.dumps.size(), 8u) << r.err;

    EXPECT_EQ(well(*dump_at(r, lock - 1)), bottom("....", {"........OO", "IIIIIIIIOO"}));
    EXPECT_EQ(panel(*dump_at(r, lock - 1)).score, "59");
    // Flash phases 0 and 2: flags 0x20, then none, in the cells' own colours.
    for (const auto& [at_ms, flags] : {std::pair{lock + 1, 0x20}, std::pair{lock + 101, 0x00}}) {
        const SimDump& d = *dump_at(r, at_ms);
        SCOPED_TRACE(at_ms - lock);
        for (int j = 0; j < 10; ++j) EXPECT_EQ(d.attr(22, 32 + 2 * j), flags | (j < 8 ? 2 : 6)) << j;
        EXPECT_EQ(d.attr(21, 48), 0x2E) << "row 18 does not flash";
    }
    const SimDump& still = *dump_at(r, lock + 249);
    EXPECT_EQ(panel(still).score, "60");
    EXPECT_EQ(panel(still).lines, "0");

    const SimDump& cleared = *dump_at(r, lock + 251);
    EXPECT_EQ(well(cleared), bottom("....", {"........OO"}));
    const Panel p = panel(cleared);
    EXPECT_EQ(p.score, "160");
    EXPECT_EQ(p.lines, "1");
    EXPECT_EQ(p.to_go, "4");
    EXPECT_EQ(p.level, "0");

    // The pause follows the clearing; then the piece from the box enters.
    EXPECT_EQ(well(*dump_at(r, lock + 499)).substr(0, 11), "   ....   \n");
    EXPECT_NE(well(*dump_at(r, lock + 501)).substr(0, 22), well(*dump_at(r, lock + 499)).substr(0, 22));
}

}  // namespace
