// The time base of a recording: what the game sampled at each wake-up is
// written where the scenario runner's virtual clock puts the same wake-up,
// and the runner, given the lines, wakes with the same ticks and keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game/input/keys.h"
#include "machine/record/recording_clock.h"
#include "machine/script/script.h"
#include "machine/script/script_clock.h"

namespace {

constexpr std::int64_t MS = 1'000'000;

// One return from idle and the keys sampled after it.
struct Wake {
    std::int64_t ticks;
    std::int64_t due;  // ticks_until_due
    std::uint64_t registration;
    std::int64_t since_ns;  // since the last tick or the registration
    KeyBits keys;
};

struct Case {
    const char* name;
    std::vector<Wake> wakes;
    std::string lines;  // all that the samples write; "wait" where one must wait
};

// Shows the case in test listings by its name instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string play(RecordingClock& clock, const std::vector<Wake>& wakes) {
    std::string out;
    for (const Wake& w : wakes) {
        clock.woke(w.ticks, w.due, w.registration, w.since_ns);
        char lines[RecordingClock::SAMPLE_BYTES];
        const int n = clock.sample(w.keys, lines);
        out += n < 0 ? std::string("wait\n") : std::string(lines, static_cast<std::size_t>(n));
    }
    return out;
}

std::vector<Wake> nine_changes_then(std::vector<Wake> after) {
    std::vector<Wake> w;
    for (int i = 0; i < 9; ++i) w.push_back({0, 1, 1, 0, static_cast<KeyBits>(i % 2 ? 0 : KEY_LEFT)});
    w.insert(w.end(), after.begin(), after.end());
    return w;
}

const Case cases[] = {
    {"a change at a wake-up with ticks is at the last of them", {{3, 5, 1, 0, KEY_LEFT}}, "at 30 down left\n"},
    {"between ticks it is at its own millisecond after the tick",
     {{1, 1, 1, 0, 0}, {0, 1, 1, 4 * MS + MS / 2, KEY_SPACE}},
     "at 14 down space\n"},
    {"just before the next tick it stays in the tick",
     {{1, 1, 1, 0, 0}, {0, 1, 1, 10 * MS - 1, KEY_UP}},
     "at 19 down up\n"},
    {"past the next tick's deadline, that tick not yet delivered, it stays before it",
     {{1, 1, 1, 0, 0}, {0, 1, 1, 13 * MS, KEY_UP}},
     "at 19 down up\n"},
    {"right after a tick it is never on the tick itself",
     {{2, 2, 1, 0, 0}, {0, 1, 1, 0, KEY_DOWN}},
     "at 21 down down\n"},
    {"changes within a tick keep their order",
     {{0, 1, 1, 5 * MS, KEY_LEFT}, {0, 1, 1, 3 * MS, 0}, {0, 1, 1, 3 * MS, KEY_RIGHT}},
     "at 5 down left\nat 6 up left\nat 7 down right\n"},
    {"the tenth change in a tick waits for the next tick",
     nine_changes_then({{0, 1, 1, 9 * MS, KEY_Q}, {0, 1, 1, 9 * MS, KEY_Q}, {1, 1, 1, 0, KEY_Q}}),
     "at 1 down left\nat 2 up left\nat 3 down left\nat 4 up left\nat 5 down left\nat 6 up left\n"
     "at 7 down left\nat 8 up left\nat 9 down left\nwait\nwait\nat 10 down q\nat 10 up left\n"},
    {"a registration restarts the ticks at the last wake-up",
     {{0, 1, 1, 7 * MS, KEY_SPACE}, {1, 1, 2, 0, 0}, {0, 1, 2, 2 * MS, KEY_LEFT}},
     "at 7 down space\nat 17 up space\nat 19 down left\n"},
    {"ticks before the tick the game acts at, with no change, are a wake-up",
     {{2, 5, 1, 0, 0}, {3, 3, 1, 0, 0}},
     "at 20 other\n"},
    {"a wake-up with neither a tick nor a change writes nothing", {{0, 4, 1, 3 * MS, 0}, {0, 4, 1, 6 * MS, 0}}, ""},
    {"keys going down and up at once",
     {{1, 1, 1, 0, KEY_LEFT | KEY_UP}, {1, 1, 1, 0, KEY_RIGHT | KEY_UP}},
     "at 10 down left up\nat 20 down right\nat 20 up left\n"},
};

class RecordingClockLines : public ::testing::TestWithParam<Case> {};

TEST_P(RecordingClockLines, AreWrittenAtTheRunnersTime) {
    RecordingClock clock;
    EXPECT_EQ(play(clock, GetParam().wakes), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(RecordingClock, RecordingClockLines, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

int sim_ticks = 0;
void count_sim_tick() { ++sim_ticks; }

// A live game's wake-ups at random, boundaries of the tick included: ticks
// delivered up to the due tick, wake-ups with nothing for the game, key
// changes in bursts, new registrations. The runner, given the recording,
// must wake exactly where the game noticed something, with the same ticks,
// the same keys and the same clock.
TEST(RecordingClockReplay, TheRunnerWakesWithTheSameTicksAndKeys) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
        const std::int64_t boundaries[] = {0, 1, MS - 1, 9 * MS, 10 * MS - 1, 10 * MS, 12 * MS};

        RecordingClock recording;
        std::string script = "time 5\n";
        struct Step {
            bool registers;
            std::int16_t due;
            std::int64_t ticks;
            KeyBits keys;
            std::int64_t clock;
        };
        std::vector<Step> steps;
        std::uint64_t registration = 1;
        bool registers = true;
        KeyBits seen = 0, held = 0;
        for (int step = 0; step < 400; ++step) {
            if (step > 0 && chance(8)) {
                ++registration;
                registers = true;
            }
            const std::int16_t due = seen != 0 ? 1 : static_cast<std::int16_t>(1 + rng() % 60);
            // Wake-ups until the game notices one.
            for (;;) {
                const std::int64_t most = recording.waiting() ? 1 : due;
                const std::int64_t ticks = chance(50) ? 0 : 1 + static_cast<std::int64_t>(rng() % most);
                if (chance(30)) held = static_cast<KeyBits>(rng() % 64);
                const std::int64_t since =
                    chance(40) ? boundaries[rng() % 7] : static_cast<std::int64_t>(rng() % (10 * MS));
                recording.woke(ticks, due, registration, since);
                char lines[RecordingClock::SAMPLE_BYTES];
                const int n = recording.sample(held, lines);
                if (n > 0) script.append(lines, static_cast<std::size_t>(n));
                const KeyBits keys = n < 0 ? seen : held;
                if (ticks == 0 && keys == seen) continue;
                steps.push_back({registers, due, ticks, keys, recording.last_wake()});
                registers = false;
                seen = keys;
                break;
            }
        }

        sim::Script parsed;
        std::string error;
        ASSERT_TRUE(sim::parse_script(script, parsed, error)) << error;
        sim::ScriptClock runner;
        runner.load(parsed);
        std::uint8_t number = 0;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            if (s.registers) {
                if (number != 0) {
                    ASSERT_EQ(runner.cancel_timer(number), 0);
                }
                ASSERT_EQ(runner.register_timer(count_sim_tick, number), 0);
            }
            sim_ticks = 0;
            const std::int64_t wake = runner.next_wake(s.due);
            sim::Event ignored;
            EXPECT_FALSE(runner.next_event_until(wake, ignored));
            runner.wake_at(wake);
            ASSERT_EQ(sim_ticks, s.ticks) << "seed " << seed << ", wake-up " << i;
            ASSERT_EQ(runner.held(), s.keys) << "seed " << seed << ", wake-up " << i;
            ASSERT_EQ(runner.now(), s.clock) << "seed " << seed << ", wake-up " << i;
        }
    }
}

}  // namespace
