// The replay paces the script's virtual time to the wall clock at the speed
// chosen, changed at any time, and ends where the scenario runner ends: at
// `end`, or just after the last line of a recording that was cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "machine/script/replay.h"
#include "machine/tick_timer.h"

namespace {

constexpr std::int64_t MS = 1'000'000;
constexpr std::int64_t T0 = 5'000 * MS;  // the wall clock at the first idle

void tick() {}

void load(const std::string& text, int speed) {
    std::string error;
    ASSERT_TRUE(replay_load(text, error)) << error;
    ASSERT_GE(replay_set_speed(speed, 0), 0);
    TimerRequest request{};
    request.callback = tick;
    std::uint8_t number = 0;
    ASSERT_EQ(replay_timer_register(request, number), TickTimer::STATUS_OK);
}

TEST(Replay, EachSpeedPacesTheWakeUpsToTheWallClock) {
    // The game sleeps 10 ticks: the wake-up is at 100 ms of virtual time.
    const struct {
        int speed;
        std::int64_t deadline;
    } cases[] = {
        {1, T0 + 100 * MS}, {2, T0 + 50 * MS}, {4, T0 + 25 * MS}, {8, T0 + 12'500'000}, {REPLAY_TO_THE_END, T0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        load("at 60000 end\n", c.speed);
        std::int64_t deadline = 0;
        ASSERT_TRUE(replay_next_wake(10, T0, deadline));
        EXPECT_EQ(deadline, c.deadline);
        EXPECT_EQ(replay_end(), ReplayEnd::none);
    }
}

TEST(Replay, ASpeedChangedOnTheWayCountsFromTheMomentItIsSet) {
    load("at 60000 end\n", 1);
    std::int64_t deadline = 0;
    ASSERT_TRUE(replay_next_wake(10, T0, deadline));
    ASSERT_EQ(deadline, T0 + 100 * MS);
    replay_wake();
    EXPECT_EQ(replay_set_speed(4, T0 + 100 * MS), 100);
    ASSERT_TRUE(replay_next_wake(10, T0 + 100 * MS, deadline));  // virtual 200 ms
    EXPECT_EQ(deadline, T0 + 125 * MS);
    // Half way through that wait (virtual 150 ms), 2x: the rest of the wait,
    // 50 ms of virtual time, takes 25 ms.
    EXPECT_EQ(replay_set_speed(2, T0 + 112'500'000), 150);
    EXPECT_EQ(replay_deadline_ns(), T0 + 137'500'000);
    // To the end: at once, from where the wait had got to.
    EXPECT_EQ(replay_set_speed(REPLAY_TO_THE_END, T0 + 117'500'000), 160);
    EXPECT_EQ(replay_deadline_ns(), T0 + 117'500'000);
    ASSERT_EQ(replay_set_speed(4, T0 + 117'500'000), 200);  // reached the planned wake-up
    EXPECT_EQ(replay_deadline_ns(), T0 + 117'500'000);
    replay_wake();
    // Far behind, as after a stop: on from now at the same speed, no rush.
    ASSERT_TRUE(replay_next_wake(10, T0 + 10'000 * MS, deadline));  // virtual 300 ms
    EXPECT_EQ(deadline, T0 + 10'000 * MS);
    replay_wake();
    ASSERT_TRUE(replay_next_wake(10, T0 + 10'000 * MS, deadline));  // virtual 400 ms
    EXPECT_EQ(deadline, T0 + 10'025 * MS);

    for (const int refused : {3, -1, 16}) EXPECT_EQ(replay_set_speed(refused, T0 + 10'000 * MS), -1) << refused;
    // Still at 4: virtual 500 ms is 25 ms of the wall clock after 400.
    replay_wake();
    ASSERT_TRUE(replay_next_wake(10, T0 + 10'000 * MS, deadline));
    EXPECT_EQ(deadline, T0 + 10'050 * MS);
}

// What a replay skips when it falls behind is counted, so that its game
// time and the dropped time together keep the speed to the wall clock: the
// wake-up of virtual time V is due at T0 + (V + dropped) / speed.
TEST(Replay, TheGameTimeItFellBehindByIsCountedAsDroppedTicks) {
    load("at 60000 end\n", 4);
    std::int64_t deadline = 0;
    ASSERT_TRUE(replay_next_wake(10, T0, deadline));  // virtual 100 ms, due at 25 ms
    replay_wake();
    // 50 ms late: within the catch-up, nothing dropped; due at once.
    ASSERT_TRUE(replay_next_wake(10, T0 + 75 * MS, deadline));  // virtual 200 ms
    EXPECT_EQ(deadline, T0 + 50 * MS);
    EXPECT_EQ(replay_dropped_ticks(), 0);
    replay_wake();
    // Virtual 300 ms was due at 75 ms; at 500 ms it is 425 ms behind, 1700 ms
    // of game time at 4x: dropped, and the replay goes on from there.
    ASSERT_TRUE(replay_next_wake(10, T0 + 500 * MS, deadline));
    EXPECT_EQ(deadline, T0 + 500 * MS);
    EXPECT_EQ(replay_dropped_ticks(), 170);
    replay_wake();
    ASSERT_TRUE(replay_next_wake(10, T0 + 500 * MS, deadline));  // virtual 400 ms
    EXPECT_EQ(deadline, T0 + (400 + 1700) * MS / 4);
    // A change of speed 20 ms after that wake-up's moment goes on from the
    // wake-up: 80 ms of game time at the old speed.
    EXPECT_EQ(replay_set_speed(2, deadline + 20 * MS), 400);
    EXPECT_EQ(replay_dropped_ticks(), 178);
    replay_wake();
    // To the end there is no wall clock to fall behind.
    replay_set_speed(REPLAY_TO_THE_END, deadline + 20 * MS);
    ASSERT_TRUE(replay_next_wake(10, T0 + 9'000 * MS, deadline));
    EXPECT_EQ(replay_dropped_ticks(), 178);
    // A new replay starts with nothing dropped.
    load("at 60000 end\n", 4);
    EXPECT_EQ(replay_dropped_ticks(), 0);
}

// Wakes every 10 ticks from T0 on, as fast as it can, until the replay ends.
int wake_ups_to_the_end() {
    std::int64_t deadline = 0;
    int wakes = 0;
    while (replay_next_wake(10, T0, deadline) && wakes < 1000) {
        replay_wake();
        ++wakes;
    }
    return wakes;
}

TEST(Replay, EndsAtTheEndLineOrJustAfterTheLastLineOfACutRecording) {
    const struct {
        const char* script;
        int wakes;  // at 100, 200, ... ms
        bool cut;
    } cases[] = {
        {"recording 1 ochimono 1.0.0\nat 150 down left\nat 450 end\n", 4, false},
        // Cut: it stops at 151 ms, as the runner stops it (100 and 150 are wake-ups).
        {"recording 1 ochimono 1.0.0\nat 150 down left\n", 2, true},
        // A hand-written script with no end is not a recording that was cut.
        {"at 150 down left\n", 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        load(c.script, REPLAY_TO_THE_END);
        EXPECT_EQ(wake_ups_to_the_end(), c.wakes);
        EXPECT_EQ(replay_end() != ReplayEnd::none, c.wakes < 1000);
        EXPECT_EQ(replay_cut(), c.cut);
        if (c.cut) {
            EXPECT_EQ(replay_cut_message(),
                      "the recording was cut short (it has no end line): it stops after its last line, at 150 ms");
        }
    }
}

}  // namespace
