// The start of a game: counters, the first piece, its spawn position and its fall.
#include <gtest/gtest.h>

#include <string>

#include "game/scenario/game_scenario.h"

using namespace game;

namespace {

TEST(GameStart, FreshGameShowsCountersFirstPieceAndNextAndFallsOneRowPerSecond) {
    const SimRun r =
        run_sim(calendar(0) + START + dump(GAME_START + 1) + dump(FIRST_SPAWN + 1) + dump(FIRST_SPAWN + 999) +
                dump(FIRST_SPAWN + 1001) + dump(FIRST_SPAWN + 2001) + end(FIRST_SPAWN + 2100));
    ASSERT_EQ(r.exit_line, "exit none") << r.err;

    // The counters are printed as the game starts; the box stays empty through the first pause.
    const SimDump& start = *dump_at(r, GAME_START + 1);
    const Panel p = panel(start);
    EXPECT_EQ(p.score, "0");
    EXPECT_EQ(p.hi_score, "50000");
    EXPECT_EQ(p.level, "0");
    EXPECT_EQ(p.lines, "0");
    EXPECT_EQ(p.to_go, "5");
    EXPECT_EQ(preview(start), "............\n............\n");
    EXPECT_EQ(well(start), picture("....", {}));

    // Calendar time 0: the square enters, and the box shows the second square.
    const SimDump& spawned = *dump_at(r, FIRST_SPAWN + 1);
    EXPECT_EQ(well(spawned), picture(".OO.", {"....OO...."}));
    EXPECT_EQ(preview(spawned), "....OOOO....\n....OOOO....\n");
    EXPECT_EQ(well(*dump_at(r, FIRST_SPAWN + 999)), picture(".OO.", {"....OO...."}));
    EXPECT_EQ(well(*dump_at(r, FIRST_SPAWN + 1001)), picture("....", {"....OO....", "....OO...."}));
    EXPECT_EQ(well(*dump_at(r, FIRST_SPAWN + 2001)), picture("....", {"..........", "....OO....", "....OO...."}));
    EXPECT_EQ(panel(*dump_at(r, FIRST_SPAWN + 2001)).score, "0");
}

TEST(GameStart, EveryShapeEntersAtItsSpawnPositionAndFallsFromThere) {
    for (int piece = 0; piece < 7; ++piece) {
        SCOPED_TRACE("piece " + std::to_string(piece));
        const PieceLook& c = piece_looks[piece];
        const long t = calendar_for({piece});
        const SimRun r =
            run_sim(calendar(t) + START + dump(FIRST_SPAWN + 1) + dump(FIRST_SPAWN + 1001) + end(FIRST_SPAWN + 1100));
        ASSERT_EQ(r.dumps.size(), 3u) << r.err;
        EXPECT_EQ(well(*dump_at(r, FIRST_SPAWN + 1)), picture(c.opening, {c.row0}));
        // One fall brings the opening row into the well.
        EXPECT_EQ(well(*dump_at(r, FIRST_SPAWN + 1001)),
                  picture("....", {std::string("...") + c.opening + "...", c.row0}));
    }
}

}  // namespace
