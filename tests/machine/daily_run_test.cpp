// A daily run on the machine: the whole program played on a port of the
// test's own with the same keys at the same moments, once as a daily run and
// once not. The daily run's calendar is the day's seed, in the recording's
// `time` line, and its Space at the GAME OVER prompt does not reach the game,
// so Q there ends the program after one game; the other run plays a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game/console/screen_model.h"
#include "game/flow/game_main.h"
#include "game/services.h"
#include "machine/daily_run.h"
#include "machine/machine.h"
#include "machine/prompt.h"
#include "machine/run_stop.h"

namespace {

constexpr std::int64_t MS = 1'000'000;
// Past this the port stops the run, as a front end stops a program that
// would wait for ever.
constexpr std::int64_t LAST_NS = 60'000 * MS;

struct Press {
    std::int64_t from_ms;
    std::int64_t to_ms;
    KeyBits keys;
};

// Space at the title, Q in the game (the prompt comes some 1550 ms after),
// Space at the prompt, Q at the prompt (or, had Space started a second game,
// in its play). The Space at the prompt is a tap there, or held from before
// it comes.
using Keys = std::vector<Press>;
const Keys TAPPED = {{100, 200, KEY_SPACE}, {3000, 3100, KEY_Q}, {7000, 7100, KEY_SPACE}, {10000, 10100, KEY_Q}};
const Keys HELD = {{100, 200, KEY_SPACE}, {3000, 3100, KEY_Q}, {4000, 7100, KEY_SPACE}, {10000, 10100, KEY_Q}};

// A clock that moves only in sleeps, to the deadline or to the next change
// of the keys, and a screen read for the prompt.
class PlayPort final : public MachinePort {
public:
    explicit PlayPort(const Keys& keys) : keys_(keys) {}
    std::int64_t clock = 0;
    int prompts = 0;  // the times the GAME OVER prompt came

    std::int64_t now_ns() override { return clock; }
    Wake sleep_until(std::int64_t deadline) override {
        std::int64_t change = NEVER;
        for (const Press& p : keys_)
            for (const std::int64_t at : {p.from_ms * MS, p.to_ms * MS})
                if (at > clock) change = std::min(change, at);
        const std::int64_t end = std::min(deadline, change);
        if (end >= LAST_NS) throw RunStop{};
        if (end > clock) clock = end;
        return {end == change ? Woke::input : Woke::deadline};
    }
    KeyBits held_keys() override {
        KeyBits held = 0;
        for (const Press& p : keys_)
            if (clock >= p.from_ms * MS && clock < p.to_ms * MS) held |= p.keys;
        return held;
    }
    void take_keys() override {}
    void show() override {
        const bool shown = screen_shows_prompt(screen_model());
        if (shown && !at_prompt_) ++prompts;
        at_prompt_ = shown;
    }

private:
    const Keys& keys_;
    bool at_prompt_ = false;
};

struct Played {
    bool ended = false;  // by the program itself, not the port's stop
    int prompts = 0;
    std::string recording;
};

Played play(const Keys& keys, bool daily, std::int64_t seed) {
    game_reset();
    PlayPort port(keys);
    machine_start(port);
    if (daily)
        daily_run_start(seed, false);
    else
        daily_run_off();
    recorder_open_memory("ochimono-test 1\n", 1 << 20);  // once a process: the first run's stays
    Played run;
    try {
        machine_end(game_main(0, nullptr));
        run.ended = true;
    } catch (const RunStop&) {
        machine_end(0);
    }
    run.prompts = port.prompts;
    run.recording = recorder_snapshot();
    return run;
}

TEST(DailyRun, IsOneGameOnTheDaysSeedWhereTheSameKeysOtherwisePlayTwo) {
    constexpr std::int64_t SEED = 1799107200;  // 2027-01-05
    const Played daily = play(TAPPED, true, SEED);
    EXPECT_TRUE(daily.ended) << "Q at the prompt did not end the daily run";
    EXPECT_EQ(daily.prompts, 1);
    EXPECT_EQ(prompts().shown, 1);  // as the machine counts them, for the board
    EXPECT_NE(daily.recording.find("\ntime 1799107200\n"), std::string::npos) << daily.recording.substr(0, 300);
    EXPECT_EQ(daily_run_line(), "The pieces of 2027-01-05 - one game: Q ends");

    // Not a daily run, the same keys: the Space at the prompt starts a second game.
    EXPECT_EQ(play(TAPPED, false, SEED).prompts, 2) << "the keys do not play two games: the case tests nothing";
    EXPECT_EQ(prompts().shown, 2);
}

TEST(DailyRun, ASpaceHeldAsThePromptComesDoesNotReachTheGame) {
    const Played daily = play(HELD, true, 0);
    EXPECT_TRUE(daily.ended);
    EXPECT_EQ(daily.prompts, 1);
    EXPECT_EQ(play(HELD, false, 0).prompts, 2) << "the keys do not play two games: the case tests nothing";
}

}  // namespace
