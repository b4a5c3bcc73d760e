// run_script runs the whole program in this process, one run after another,
// each from the program's first state: what it prints and how it ends are
// what ochimono-sim, a fresh process, prints and exits with.
#include <gtest/gtest.h>

#include <string>

#include "front_ends/sim/sim.h"
#include "game/engine/counters.h"
#include "game/scenario/game_scenario.h"

namespace {

using namespace game;

sim::Script parsed(const std::string& text) {
    sim::Script script;
    std::string error;
    EXPECT_TRUE(sim::parse_script(text, script, error)) << error;
    return script;
}

// A game with moves, turns and a soft drop, then Q: it scores, and leaves
// the well, the generator and the keys' state far from where they start.
std::string busy_game() {
    std::string s = calendar(140) + START;
    for (long t = FIRST_SPAWN + 10; t < 20000; t += 400)
        s += tap(t, "left") + tap(t + 100, "up") + press(t + 200, "down") + release(t + 390, "down");
    return s + press(20000, "q") + release(20100, "q") + at(21000, "down q");
}

struct Case {
    const char* name;
    std::string script;
    sim::RunEnd end;
    int status;
};

TEST(RunScript, EachEndIsTheRunnersOwnAndARunAfterAnotherIsAFreshProgram) {
    const Case cases[] = {
        {"quit", busy_game(), sim::RunEnd::exited, 0},
        {"script_end", calendar(7) + START + dump(1500) + end(3000), sim::RunEnd::script_end, 0},
        {"timer_failure", "fail register 2\n" + START + end(5000), sim::RunEnd::exited, 1},
        {"cut", "recording 1 ochimono 1.0.0\n" + START + tap(1300, "left"), sim::RunEnd::cut, sim::CUT_STATUS},
        {"runaway", calendar(3) + tap(0, "left"), sim::RunEnd::runaway, sim::RUNAWAY_STATUS},
    };
    // Every case runs after the busy game has left its state behind.
    std::string first;
    sim::run_script(parsed(busy_game()), first);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        const sim::RunOutcome outcome = sim::run_script(parsed(c.script), output);
        const SimRun fresh = run_sim(c.script);
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.status, fresh.status);
        EXPECT_EQ(output, fresh.out);
        EXPECT_EQ(outcome.message.empty() ? "" : "ochimono-sim: " + outcome.message + "\n", fresh.err);
    }
}

TEST(RunScript, TheCountersStandWhereTheRunEnded) {
    std::string output;
    const sim::RunOutcome outcome = sim::run_script(parsed(busy_game()), output);
    ASSERT_EQ(outcome.end, sim::RunEnd::exited);
    const SimRun fresh = run_sim(busy_game());
    // The panel of the last screen shows the counters the run ended with.
    const std::string& score_row = fresh.last().rows[10];
    EXPECT_GT(score, 0);
    EXPECT_NE(score_row.find(std::to_string(score)), std::string::npos) << score_row;
    EXPECT_NE(fresh.last().rows[18].find(std::to_string(lines)), std::string::npos);
    EXPECT_NE(fresh.last().rows[16].find(std::to_string(level)), std::string::npos);
}

}  // namespace
