// The machine's timer service and idle, on a port whose clock moves only when
// the machine sleeps (or when a case says the game worked for a while):
// registration starts a 10 ms tick that the idle delivers on its deadlines,
// however the sleep ended; cancellation counts what was due and stops it; a
// stall, a long sleep and a pause each cost the schedule what they should;
// refused numbers are nonzero statuses. A replay ends the run from the idle.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/services.h"
#include "machine/machine.h"
#include "machine/run_stop.h"

namespace {

constexpr std::int64_t MS = 1'000'000;
constexpr std::int64_t TICK_NS = 10 * MS;

int ticks = 0;
void count_tick() { ++ticks; }
const TimerRequest request{0, count_tick, 0, 1};

// A port on a clock of its own. A sleep runs to its deadline plus `late`,
// unless a key press is set to come first; a pause may be set to begin at
// a moment of a sleep and last `pause_for`.
class TestPort final : public MachinePort {
public:
    std::int64_t clock = 1'000 * MS;
    std::int64_t late = 0;
    std::int64_t key_at = NEVER;
    std::int64_t pause_at = NEVER;
    std::int64_t pause_for = 0;
    std::int64_t paused_since = -1;
    int sleeps = 0;
    KeyBits keys = 0;
    bool pauses_after_stop = false;  // pause_after_stop begins a pause, as the terminal's does
    int stop_pauses = 0;
    // A stand-in for the boot-time clock, as its lead over the monotonic one
    // (`clock`): a suspend during the next sleep moves it on by
    // suspend_in_sleep while `clock` stands still, as a machine asleep does.
    std::int64_t stand_in_boot_lead = 0;
    std::int64_t suspend_in_sleep = 0;

    std::int64_t now_ns() override { return clock; }
    std::int64_t suspended_ns() override { return stand_in_boot_lead; }
    Wake sleep_until(std::int64_t deadline) override {
        ++sleeps;
        stand_in_boot_lead += suspend_in_sleep;
        suspend_in_sleep = 0;
        const std::int64_t end = std::min({deadline + late, key_at, pause_at});
        if (end > clock) clock = end;
        if (clock >= pause_at) {
            paused_since = pause_at;
            pause_at = NEVER;
            return {Woke::other};
        }
        if (clock >= key_at) {
            key_at = NEVER;
            keys = KEY_LEFT;
            return {Woke::input};
        }
        return {Woke::deadline};
    }
    KeyBits held_keys() override { return keys; }
    void take_keys() override {}
    void show() override {}
    std::int64_t pause_began_ns() override { return paused_since; }
    void pause_after_stop() override {
        ++stop_pauses;
        if (pauses_after_stop) paused_since = clock;
    }
    void hold_pause() override {
        clock += pause_for;
        paused_since = -1;
    }
};

class Machine : public ::testing::Test {
protected:
    void SetUp() override {
        ticks = 0;
        port = TestPort{};
        machine_start(port);
    }
    void TearDown() override {
        if (machine_timer_registered()) timer_cancel(number);
    }
    void start() {
        ASSERT_EQ(timer_register(request, number), 0);
        EXPECT_NE(number, 0);
    }

    TestPort port;
    std::uint8_t number = 0;
};

// The runner cancels at its last wake-up, where no tick is due: the cancel
// delivers none, and the next registration starts at that wake-up, so the
// ticks of the work in between come to the new timer, none lost.
TEST_F(Machine, ACancelDeliversNothingAndTheNextTimerHasTheTicksSinceTheLastWakeUp) {
    start();
    const std::int64_t t0 = port.clock;
    idle(1);
    port.clock += 45 * MS;  // the game works for 45 ms
    ASSERT_EQ(timer_cancel(number), 0);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(machine_timer_registered());
    start();
    idle(5);  // four due at once, the fifth on its deadline
    EXPECT_EQ(ticks, 6);
    EXPECT_EQ(port.clock, t0 + 60 * MS);
}

TEST_F(Machine, EachTickWakesTheIdleAndNoneComesAfterCancel) {
    start();
    const std::int64_t t0 = port.clock;
    for (int i = 1; i <= 3; ++i) {
        idle(1);
        EXPECT_EQ(ticks, i);
        EXPECT_EQ(port.clock, t0 + i * TICK_NS);
    }
    ASSERT_EQ(timer_cancel(number), 0);
    port.clock += 35 * MS;
    EXPECT_EQ(ticks, 3);

    // A new registration ticks again, under a new number; the old one is
    // gone. It starts where the last wake-up stands, as the runner's does:
    // the 35 ms of work since cost its schedule nothing: its three ticks
    // due come a wake-up each, without a sleep, as the runner wakes for each.
    const std::uint8_t old = number;
    start();
    EXPECT_NE(number, old);
    EXPECT_NE(timer_cancel(old), 0);
    for (int i = 0; i < 3; ++i) idle(1);
    EXPECT_EQ(ticks, 6);
    EXPECT_EQ(port.clock, t0 + 65 * MS);
}

// A stall is caught up a wake-up at a time, as the runner would wake for
// each tick, to the bound past the ticks slept for; the rest are dropped.
TEST_F(Machine, AStallIsCaughtUpAWakeUpAtATimeToTheBound) {
    start();
    const std::int64_t t0 = port.clock;
    port.late = 150 * MS;  // fifteen ticks late at once
    idle(1);
    EXPECT_EQ(ticks, 1);
    port.late = 0;
    const int sleeps = port.sleeps;
    for (int i = 0; i < 10; ++i) idle(1);
    EXPECT_EQ(ticks, 11);
    EXPECT_EQ(port.sleeps, sleeps) << "the owed ticks come without a sleep";
    // The schedule goes on from there, moved on by the 4 ticks dropped.
    idle(1);
    EXPECT_EQ(ticks, 12);
    EXPECT_EQ(port.clock, t0 + 170 * MS);
}

TEST_F(Machine, ASleepOverSeveralTicksWakesOnceAndALateOnesTicksComeAtTheNextIdle) {
    start();
    idle(30);
    EXPECT_EQ(port.sleeps, 1);
    EXPECT_EQ(ticks, 30);
    port.late = 5 * TICK_NS;  // late, but not stalled
    idle(30);
    EXPECT_EQ(ticks, 60);  // what the game waited for
    port.late = 0;
    const std::int64_t woke = port.clock;
    idle(30);
    EXPECT_EQ(ticks, 65);
    EXPECT_EQ(port.clock, woke) << "the late ticks come at once";
}

// A stop longer than a second, in a sleep or in the game's work, is a pause:
// the port pauses as P does, the game's time stands still from when the
// process was due to run until the player resumes, and no tick is dropped.
TEST_F(Machine, AStopOfSecondsIsAPauseAndCostsTheGameNoTime) {
    struct Case {
        const char* what;
        bool in_sleep;
        bool port_pauses;
    } cases[] = {
        {"stopped in a sleep, a port that pauses", true, true},
        {"stopped in the game's work, a port that pauses", false, true},
        {"stopped in a sleep, a port with no pause", true, false},
    };
    for (const Case& k : cases) {
        ticks = 0;
        port = TestPort{};
        port.pauses_after_stop = k.port_pauses;
        port.pause_for = 500 * MS;
        machine_start(port);
        start();
        const std::int64_t t0 = port.clock;
        idle(20);  // on time
        if (k.in_sleep) {
            port.late = 3000 * MS;
        } else {
            port.clock += 3000 * MS;
        }
        idle(80);
        port.late = 0;
        EXPECT_EQ(port.stop_pauses, 1) << k.what;
        EXPECT_EQ(ticks, 100) << k.what;
        // The rest of the fall's interval, on the schedule moved on by the stop.
        const std::int64_t stopped = 3000 * MS + (k.port_pauses ? port.pause_for : 0);
        EXPECT_EQ(port.clock, t0 + 1000 * MS + stopped) << k.what;
        idle(1);
        EXPECT_EQ(port.clock, t0 + 1010 * MS + stopped) << k.what;
        ASSERT_EQ(timer_cancel(number), 0);
    }
}

// A suspend stops the monotonic clock with the machine; only the boot-time
// clock goes on. Seen as its lead growing by more than a second over a
// sleep, it is a pause as a stop is: the port pauses as P does, no tick is
// dropped, and the schedule moves on by the pause. A lead that grows by
// less is no suspend: nothing happens.
TEST_F(Machine, ASuspendSeenByTheBootTimeClockIsAPauseAndAShortJumpIsNothing) {
    struct Case {
        const char* what;
        std::int64_t suspend;
        int pauses;
    } cases[] = {
        {"a suspend of 5 s", 5000 * MS, 1},
        {"the boot-time clock 900 ms ahead", 900 * MS, 0},
    };
    for (const Case& k : cases) {
        ticks = 0;
        port = TestPort{};
        port.pauses_after_stop = true;
        port.pause_for = 700 * MS;           // the player resumes 700 ms after waking up
        port.stand_in_boot_lead = 123 * MS;  // whatever it was at the start
        machine_start(port);
        start();
        const std::int64_t t0 = port.clock;
        idle(20);
        port.suspend_in_sleep = k.suspend;
        idle(30);
        EXPECT_EQ(port.stop_pauses, k.pauses) << k.what;
        EXPECT_EQ(ticks, 50) << k.what;
        const std::int64_t shifted = k.pauses ? port.pause_for : 0;
        EXPECT_EQ(port.clock, t0 + 500 * MS + shifted) << k.what;
        idle(1);  // the next tick, on the schedule moved on by the pause
        EXPECT_EQ(ticks, 51) << k.what;
        EXPECT_EQ(port.clock, t0 + 510 * MS + shifted) << k.what;
        ASSERT_EQ(timer_cancel(number), 0);
    }
}

// However the sleep ended, the ticks due by then are delivered at once.
TEST_F(Machine, AKeyEndsTheSleepAndTheTicksDueComeWithIt) {
    start();
    const std::int64_t t0 = port.clock;
    port.key_at = t0 + 35 * MS;
    idle(10);
    EXPECT_EQ(port.clock, t0 + 35 * MS);
    EXPECT_EQ(ticks, 3);
    std::uint8_t matrix[KEY_MATRIX_BYTES] = {};
    key_matrix_read(matrix);
    EXPECT_EQ(keys_from_matrix(matrix), KEY_LEFT);
    idle(7);  // the rest of the interval, on the same schedule
    EXPECT_EQ(port.clock, t0 + 100 * MS);
    EXPECT_EQ(ticks, 10);
}

// A pause stops the game's time: nothing is delivered meanwhile, and on
// resume the deadlines have moved on by its length.
TEST_F(Machine, APauseHoldsTheTicksAndTheScheduleGoesOnWhereItStopped) {
    start();
    const std::int64_t t0 = port.clock;
    port.pause_at = t0 + 25 * MS;
    port.pause_for = 1000 * MS;
    idle(10);
    EXPECT_EQ(ticks, 2);  // those due before the pause
    idle(8);              // the rest of the interval
    EXPECT_EQ(port.clock, t0 + 1100 * MS);
    EXPECT_EQ(ticks, 10);
}

TEST_F(Machine, WrongNumberOrSecondTimerIsRefusedAndTheTimerRunsOn) {
    EXPECT_NE(timer_cancel(1), 0);  // nothing registered
    start();
    std::uint8_t second = 0;
    EXPECT_NE(timer_register(request, second), 0);
    EXPECT_NE(timer_cancel(static_cast<std::uint8_t>(number + 1)), 0);
    idle(1);
    idle(1);
    EXPECT_EQ(ticks, 2);
}

// A replay takes the keys and the clock from its script, and its end stops
// the run from the idle.
TEST_F(Machine, AReplayPlaysTheScriptsKeysAndItsEndStopsTheRun) {
    std::string error;
    ASSERT_TRUE(replay_load("at 15 down left\nat 40 end\n", error)) << error;
    ASSERT_EQ(replay_set_speed(0, port.now_ns()), 0);  // to the end
    ASSERT_TRUE(replaying());
    start();
    idle(1);
    idle(1);
    std::uint8_t matrix[KEY_MATRIX_BYTES] = {};
    key_matrix_read(matrix);
    EXPECT_EQ(keys_from_matrix(matrix), KEY_LEFT);
    EXPECT_EQ(replay_now_ms(), 15);
    EXPECT_THROW(for (int i = 0; i < 10; ++i) idle(1), RunStop);
    EXPECT_EQ(ticks, 3);
}

}  // namespace
