// The game sequence: the opening curtain, games one after another, top-out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/scenario/game_scenario.h"

using namespace game;

namespace {

int open_rows_from_top(const SimDump& d) {
    int n = 0;
    while (n < 20 && [&] {
        for (int j = 0; j < 10; ++j)
            if (board_letter(d, n, j) != '.') return false;
        return true;
    }())
        ++n;
    return n;
}

TEST(GameSequence, OpeningCurtainWaits50msBeforeEachRowTopToBottom) {
    std::string s = calendar(0) + START + dump(1);
    for (int k = 0; k < 20; ++k) s += dump(50 * (k + 1)) + dump(50 * (k + 1) + 1);
    s += end(GAME_START + 10);
    const SimRun r = run_sim(s);
    ASSERT_EQ(r.dumps.size(), 42u) << r.err;
    const SimDump& first = *dump_at(r, 1);
    std::string closed = "   ....   \n";
    for (int i = 0; i < 20; ++i) closed += "##########\n";
    EXPECT_EQ(well(first), closed) << "the gap is emptied before the first wait";
    EXPECT_EQ(preview(first), "............\n............\n");
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        const SimDump& before = *dump_at(r, 50 * (k + 1));
        const SimDump& after = *dump_at(r, 50 * (k + 1) + 1);
        EXPECT_EQ(open_rows_from_top(before), k);
        EXPECT_EQ(open_rows_from_top(after), k + 1);
        for (int i = k + 1; i < 20; ++i) EXPECT_EQ(board_letter(after, i, 0), '#') << i;
        EXPECT_EQ(preview(after), "............\n............\n");
    }
}

TEST(GameSequence, KeysHeldThroughTheOpeningCurtainAndTheFirstPauseDoNothing) {
    std::string probes;
    for (long t = 1; t < FIRST_SPAWN + 100; t += 25) probes += dump(t);
    probes += end(FIRST_SPAWN + 100);
    const SimRun quiet = run_sim(calendar(0) + START + probes);
    const SimRun keyed = run_sim(calendar(0) + START + press(20, "left down up q") + tap(500, "space") +
                                 release(1240, "left down up q") + probes);
    ASSERT_EQ(quiet.dumps.size(), keyed.dumps.size()) << keyed.err;
    ASSERT_GT(quiet.dumps.size(), 50u);
    for (std::size_t i = 0; i < quiet.dumps.size(); ++i) {
        SCOPED_TRACE(quiet.dumps[i].time);
        EXPECT_EQ(keyed.dumps[i].rows, quiet.dumps[i].rows);
        EXPECT_EQ(keyed.dumps[i].attrs, quiet.dumps[i].attrs);
    }
    EXPECT_EQ(well(keyed.last()), picture(".OO.", {"....OO...."}));
}

TEST(GameSequence, GamesFollowOneAnotherWithTheGeneratorRunningOnAndTheBoxEmptiedBeforeEach) {
    // Calendar time 0. Each game is ended 50 ms after its first piece enters,
    // with Down and Q (one point); Space at the prompt starts the next. From
    // that Q the closing curtain, the GAME OVER pause and the prompt take
    // 1550 ms; from Space the opening curtain and the first pause take 1210 ms.
    const int sequence[] = {0, 0, 2, 1, 1, 2, 2, 1, 0, 3};
    constexpr int games = 5;
    std::string s = calendar(0) + START;
    std::vector<long> spawns;
    long spawn = FIRST_SPAWN;
    for (int g = 0; g < games; ++g) {
        spawns.push_back(spawn);
        s += dump(spawn + 1) + tap(spawn + 50, "down q") + dump(spawn + 1599);
        if (g + 1 < games) {
            s += tap(spawn + 1600, "space") + dump(spawn + 1601) + dump(spawn + 2000);
            spawn += 2810;
        }
    }
    s += end(spawn + 1700);
    const SimRun r = run_sim(s);
    ASSERT_EQ(r.exit_line, "exit none") << r.err;

    for (int g = 0; g < games; ++g) {
        SCOPED_TRACE("game " + std::to_string(g));
        const long sp = spawns[g];
        const SimDump* entered = dump_at(r, sp + 1);
        ASSERT_NE(entered, nullptr);
        const PieceLook& falling = piece_looks[sequence[2 * g]];
        EXPECT_EQ(well(*entered), picture(falling.opening, {falling.row0}));
        EXPECT_EQ(preview(*entered), piece_looks[sequence[2 * g + 1]].preview);
        const Panel p = panel(*entered);
        EXPECT_EQ(p.score, "0");
        EXPECT_EQ(p.level, "0");
        EXPECT_EQ(p.lines, "0");
        EXPECT_EQ(p.to_go, "5");
        EXPECT_EQ(p.hi_score, "50000");

        const SimDump& prompt = *dump_at(r, sp + 1599);
        EXPECT_EQ(columns(prompt, 13, 36, 12), " Hit SPACE  ");
        EXPECT_EQ(panel(prompt).score, "1");
        EXPECT_EQ(preview(prompt), piece_looks[sequence[2 * g + 1]].preview) << "box kept until the next game";
        if (g + 1 < games) {
            // The next game empties the box and the gap before its curtain.
            for (long t : {sp + 1601, sp + 2000}) {
                const SimDump& opening = *dump_at(r, t);
                EXPECT_EQ(preview(opening), "............\n............\n") << t - sp;
                EXPECT_EQ(well(opening).substr(0, 11), "   ....   \n") << t - sp;
            }
        }
    }
}

// The well with a piece that has fallen `rows` rows from where it entered.
std::string fallen(const PieceLook& look, int rows) {
    if (rows == 0) return picture(look.opening, {look.row0});
    std::vector<std::string> r(static_cast<std::size_t>(rows - 1), "..........");
    r.push_back(std::string("...") + look.opening + "...");
    r.push_back(look.row0);
    return picture("....", r);
}

TEST(GameSequence, EveryGameStartsAtTheFallIntervalOfLevelZero) {
    // Calendar time 0: the first game's first piece is the square, the
    // second game's the S. Each falls one row every 1000 ms at level 0.
    // Q ends the first game after two falls; Space comes 1600 ms later, at
    // the prompt, and the opening curtain and the first pause take 1210 ms.
    const long spawns[] = {FIRST_SPAWN, FIRST_SPAWN + 2050 + 1600 + 1210};
    const PieceLook* looks[] = {&piece_looks[0], &piece_looks[2]};
    std::string s = calendar(0) + START;
    for (long sp : spawns)
        s += dump(sp - 1) + dump(sp + 1) + dump(sp + 999) + dump(sp + 1001) + dump(sp + 1999) + dump(sp + 2001);
    s += tap(spawns[0] + 2050, "q") + tap(spawns[0] + 2050 + 1600, "space") + end(spawns[1] + 2100);
    const SimRun r = run_sim(s);
    ASSERT_EQ(r.exit_line, "exit none") << r.err;
    ASSERT_EQ(r.dumps.size(), 2u * 6 + 1);  // the last one at the end
    for (int g = 0; g < 2; ++g) {
        SCOPED_TRACE("game " + std::to_string(g + 1));
        const long sp = spawns[g];
        EXPECT_EQ(well(*dump_at(r, sp - 1)).substr(0, 11), "   ....   \n") << "no piece before the entry";
        EXPECT_EQ(panel(*dump_at(r, sp + 1)).level, "0");
        const struct {
            long after;
            int rows;
        } falls[] = {{1, 0}, {999, 0}, {1001, 1}, {1999, 1}, {2001, 2}};
        for (const auto& f : falls) EXPECT_EQ(well(*dump_at(r, sp + f.after)), fallen(*looks[g], f.rows)) << f.after;
    }
}

TEST(GameSequence, PieceEnteringOverTheStackEndsTheGameAtOnceDrawnOverIt) {
    // Calendar time 0, Down held from the first pause on: every piece drops
    // where it enters, until one enters over the stack.
    const std::string keys = calendar(0) + START + press(GAME_START + 100, "down");
    const long horizon = 60000;
    std::string coarse = keys;
    for (long t = GAME_START + 5; t < horizon; t += 500) coarse += dump(t);
    const SimRun c = run_sim(coarse + end(horizon));
    long window = -1;
    for (const SimDump& d : c.dumps)
        if (board_letter(d, 19, 0) == '#' && d.time > GAME_START) {
            window = d.time;
            break;
        }
    ASSERT_GT(window, 0) << "no closing curtain within the horizon";

    std::string fine = keys;
    for (long t = window - 500; t <= window; t += 10) fine += dump(t);
    const SimRun r = run_sim(fine + end(window + 1));
    std::size_t n = 1;
    while (n < r.dumps.size() && board_letter(r.dumps[n], 19, 0) != '#') ++n;
    ASSERT_LT(n, r.dumps.size());
    const SimDump& before = r.dumps[n - 1];
    const SimDump& ended = r.dumps[n];
    ASSERT_EQ(ended.time - before.time, 10);

    // The piece that the box announced stands at its spawn position, over the stack.
    const std::string announced = preview(before);
    const PieceLook* look = nullptr;
    for (const PieceLook& p : piece_looks)
        if (announced == p.preview) look = &p;
    ASSERT_NE(look, nullptr) << announced;
    const std::string w_before = well(before), w_ended = well(ended);
    EXPECT_EQ(w_ended.substr(3, 4), look->opening);
    bool overlaps = false;
    for (int j = 0; j < 10; ++j) {
        if (look->row0[j] == '.') continue;
        EXPECT_EQ(w_ended[11 + j], look->letter) << j;
        overlaps = overlaps || w_before[11 + j] != '.';
    }
    EXPECT_TRUE(overlaps) << w_before;
    // The entry and the first curtain row come within the same tick: no wait,
    // no lock, nothing else moved.
    EXPECT_NE(w_before.substr(0, 22), w_ended.substr(0, 22));
    EXPECT_EQ(w_before.substr(22, 18 * 11), w_ended.substr(22, 18 * 11));
    EXPECT_EQ(w_ended.substr(22 + 18 * 11), "##########\n");
}

}  // namespace
