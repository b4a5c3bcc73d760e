// Moves, turns and soft drop of the falling piece.
#include <gtest/gtest.h>

#include <string>

#include "game/scenario/game_scenario.h"

using namespace game;

namespace {

// Plays scripted key events against a simulated game and compares the well, frame and score at
// chosen milliseconds. Times are offsets from the first piece's entry, and every script ends
// before the first fall at S + 1000, so a row gained here comes from Down alone. Each test picks a
// calendar time to fix the piece sequence, joins its script, runs it once per case and reads the
// dumps back by time. The dump count is asserted first because dump_at returns null for a missing
// time; the end line adds one dump to those requested.
constexpr long S = FIRST_SPAWN;

// The keys are one space-separated list, pressed and released together; row0 is board row 0 at the
// last probe.
struct HoldCase {
    const char* keys;
    const char* opening;  // after the keys were held for 400 ms
    const char* row0;
};

TEST(GameMoves, SidewaysKeysHeldRepeatUpToTheWallAndCancelEachOther) {
    // The square: one move at the press, then repeats from 170 ms on, every 20 ms.
    const HoldCase cases[] = {
        {"left", "....", "OO........"},
        {"right", "....", "........OO"},
        {"left right", ".OO.", "....OO...."},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.keys);
        const SimRun r = run_sim(calendar(0) + START + press(S + 100, c.keys) + dump(S + 101) + dump(S + 499) +
                                 release(S + 500, c.keys) + end(S + 600));
        ASSERT_EQ(r.dumps.size(), 3u) << r.err;
        // Probing right after the press shows that the pair cancels at once, rather than moving
        // out and back by the later probe. The std::string makes this compare text, not pointers.
        if (std::string(c.keys) == "left right") {
            EXPECT_EQ(well(*dump_at(r, S + 101)), picture(".OO.", {"....OO...."}));
        }
        // From columns 4-5 the square needs four moves to either wall: at S + 100, 270, 290 and
        // 310. The repeats after that push against the wall. Its upper half is then hidden behind
        // the border, so the opening reads empty.
        EXPECT_EQ(well(*dump_at(r, S + 499)), picture(c.opening, {c.row0}));
    }
}

TEST(GameMoves, OpeningRowShowsOnlyThroughTheGapAndLeavesTheFrameAlone) {
    const SimRun r = run_sim(calendar(0) + START + dump(S + 1) + tap(S + 100, "left") + dump(S + 111) +
                             tap(S + 200, "left") + dump(S + 211) + tap(S + 300, "left") + dump(S + 311) +
                             tap(S + 400, "right") + dump(S + 411) + end(S + 500));
    ASSERT_EQ(r.dumps.size(), 6u) << r.err;
    const SimDump& first = *dump_at(r, S + 1);
    const struct {
        long t;
        const char* opening;
        const char* row0;
    } steps[] = {
        {S + 1, ".OO.", "....OO...."},   {S + 111, "OO..", "...OO....."}, {S + 211, "O...", "..OO......"},
        {S + 311, "....", ".OO......."}, {S + 411, "O...", "..OO......"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.t);
        const SimDump& d = *dump_at(r, s.t);
        EXPECT_EQ(well(d), picture(s.opening, {s.row0}));
        // The top border on either side of the gap, columns 30-37 and 46-53.
        EXPECT_EQ(columns(d, 2, 30, 8), " +\u2015\u2015-+");
        // U+2015 is two columns wide, so these six characters fill the eight columns asked for.
        EXPECT_EQ(columns(d, 2, 46, 8), "+-\u2015\u2015+ ");
        // Attributes take two characters per screen column: column 30 starts at 60, column 46 at
        // 92, and eight columns are 16 characters.
        EXPECT_EQ(d.attrs[2].substr(60, 16), first.attrs[2].substr(60, 16));
        EXPECT_EQ(d.attrs[2].substr(92, 16), first.attrs[2].substr(92, 16));
    }
}

TEST(GameMoves, TurnNeedsAFreshPressOrReleaseOfUpOrSpace) {
    // The L: L1 -> L2 -> L3 -> L4 -> L1, standing at column 2, row -3.
    const std::string L1 = picture("LLL.", {"...L......"});
    const std::string L2 = picture(".L..", {"....LL...."});
    const std::string L3 = picture("..L.", {"...LLL...."});
    const std::string L4 = picture(".L..", {"....L....."});
    // Index 4 is the L in piece_looks.
    const long t = calendar_for({4});

    const SimRun held = run_sim(calendar(t) + START + dump(S + 1) + press(S + 100, "up") + dump(S + 101) +
                                dump(S + 899) + release(S + 900, "up") + end(S + 950));
    ASSERT_EQ(held.dumps.size(), 4u) << held.err;
    EXPECT_EQ(well(*dump_at(held, S + 1)), L1);
    EXPECT_EQ(well(*dump_at(held, S + 101)), L2);
    EXPECT_EQ(well(*dump_at(held, S + 899)), L2) << "Up held turns once";

    // A turn follows a change in which of the two keys are down, unless neither remains down. Up,
    // Up with Space, then Space alone give three turns; letting go of Space gives none, and the
    // next tap turns once more.
    const SimRun mixed = run_sim(calendar(t) + START + press(S + 100, "up") + dump(S + 101) + press(S + 300, "space") +
                                 dump(S + 301) + release(S + 500, "up") + dump(S + 501) + release(S + 700, "space") +
                                 dump(S + 701) + tap(S + 800, "space") + dump(S + 811) + end(S + 900));
    ASSERT_EQ(mixed.dumps.size(), 6u) << mixed.err;
    EXPECT_EQ(well(*dump_at(mixed, S + 101)), L2);
    EXPECT_EQ(well(*dump_at(mixed, S + 301)), L3) << "Space pressed while Up is held";
    EXPECT_EQ(well(*dump_at(mixed, S + 501)), L4) << "Up released while Space is held";
    EXPECT_EQ(well(*dump_at(mixed, S + 701)), L4) << "the last turn key released";
    EXPECT_EQ(well(*dump_at(mixed, S + 811)), L1);
}

TEST(GameMoves, SoftDropScoresEveryRowAndTheLockAndTheNextPieceEnters) {
    // Down from S + 10: one row per tick, 19 rows to the floor, the lock at the next tick.
    const SimRun r = run_sim(calendar(0) + START + dump(S + 1) + press(S + 10, "down") + dump(S + 11) + dump(S + 191) +
                             dump(S + 201) + release(S + 205, "down") + dump(S + 449) + dump(S + 451) + end(S + 500));
    ASSERT_EQ(r.dumps.size(), 7u) << r.err;
    EXPECT_EQ(panel(*dump_at(r, S + 11)).score, "1");
    EXPECT_EQ(well(*dump_at(r, S + 11)), picture("....", {"....OO....", "....OO...."}));

    // The first drop comes at S + 10, so the 19th comes at S + 190 and the lock at S + 200.
    const SimDump& landed = *dump_at(r, S + 191);
    EXPECT_EQ(panel(landed).score, "19");
    EXPECT_EQ(well(landed), bottom("....", {"....OO....", "....OO...."}));
    // Matrix rows below the floor paint nothing: the bottom border is intact.
    EXPECT_EQ(landed.rows[23], dump_at(r, S + 1)->rows[23]);
    EXPECT_EQ(landed.attrs[23], dump_at(r, S + 1)->attrs[23]);

    // Down comes up at S + 205, before the next entry at S + 450, so the second square is not
    // dropped and the score stays at 20.
    EXPECT_EQ(panel(*dump_at(r, S + 201)).score, "20") << "one more point at the lock";
    EXPECT_EQ(well(*dump_at(r, S + 449)), bottom("....", {"....OO....", "....OO...."}));
    // The second square of the sequence enters; the box shows the S after it.
    const SimDump& next = *dump_at(r, S + 451);
    EXPECT_EQ(well(next), picture(".OO.", {"....OO....", "..........", "..........", "..........", "..........",
                                           "..........", "..........", "..........", "..........", "..........",
                                           "..........", "..........", "..........", "..........", "..........",
                                           "..........", "..........", "..........", "....OO....", "....OO...."}));
    EXPECT_EQ(preview(next), ".....SSSS...\n...SSSS.....\n");
    EXPECT_EQ(panel(next).score, "20");
}

TEST(GameMoves, DownWithLeftTravelsDiagonallyAtDownsRate) {
    // The press of Left pauses the repeat for 17 ticks; then both act at every tick.
    const SimRun r =
        run_sim(calendar(0) + START + press(S + 10, "down left") + dump(S + 11) + dump(S + 181) + dump(S + 191) +
                dump(S + 201) + dump(S + 211) + release(S + 215, "down left") + end(S + 300));
    ASSERT_EQ(r.dumps.size(), 6u) << r.err;
    // One step left and one down happen at the press itself; the next pair waits until S + 180.
    EXPECT_EQ(well(*dump_at(r, S + 11)), picture("....", {"...OO.....", "...OO....."}));
    EXPECT_EQ(well(*dump_at(r, S + 181)), picture("....", {"..........", "..OO......", "..OO......"}));
    EXPECT_EQ(well(*dump_at(r, S + 191)), picture("....", {"..........", "..........", ".OO.......", ".OO......."}));
    EXPECT_EQ(well(*dump_at(r, S + 201)),
              picture("....", {"..........", "..........", "..........", "OO........", "OO........"}));
    const SimDump& last = *dump_at(r, S + 211);
    EXPECT_EQ(well(last),
              picture("....", {"..........", "..........", "..........", "..........", "OO........", "OO........"}));
    // Five drops, at S + 10, 180, 190, 200 and 210, score a point each. The last one still counts
    // although the wall at column 0 stops the sideways move.
    EXPECT_EQ(panel(last).score, "5");
    // Columns left of the wall paint nothing: the left side of the frame is intact.
    for (int row = 3; row <= 22; ++row) EXPECT_EQ(columns(last, row, 30, 2), " |") << row;
}

}  // namespace
