// The paced wait on virtual time: interval lengths, key events, auto-repeat
// and the life of the interval timer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_ends/sim/sim.h"
#include "game/flow/game_main.h"
#include "game/input/keys.h"
#include "machine/machine.h"

namespace {

class Wait : public ::testing::Test {
protected:
    void start(const std::string& script) {
        keys_down = 0;
        keys_changed = 0;
        repeat_countdown = 1;
        tick_count = 0;
        timer_id = 0;
        sim::load(script);
    }

    struct Return {
        std::int64_t time;
        WaitResult result;
        bool operator==(const Return&) const = default;
    };

    // Calls wait_ticks(ms, 0) the way the key-driven callers do, until the
    // interval has run out, and records every return.
    std::vector<Return> key_driven(std::int16_t ms) {
        std::vector<Return> got;
        WaitResult r;
        do {
            r = wait_ticks(ms, 0);
            got.push_back({replay_now_ms(), r});
        } while (!(r & WAIT_ELAPSED));
        return got;
    }

    // Times of the key events of one long interval.
    std::vector<std::int64_t> events_until(std::int16_t ms) {
        std::vector<std::int64_t> times;
        for (const Return& r : key_driven(ms))
            if (r.result & WAIT_KEYS) times.push_back(r.time);
        return times;
    }
};

TEST_F(Wait, IntervalLengthInTicks) {
    struct Case {
        std::int16_t ms;
        std::int64_t ends_at;
    } cases[] = {{10, 10}, {19, 10}, {30, 30}, {50, 50}, {250, 250}, {400, 400}, {1000, 1000}, {32767, 32760}};
    for (const Case& c : cases) {
        start("");
        EXPECT_EQ(wait_ticks(c.ms, 0), WAIT_ELAPSED) << c.ms;
        EXPECT_EQ(replay_now_ms(), c.ends_at) << c.ms;
        EXPECT_FALSE(replay_timer_registered()) << c.ms;
        EXPECT_EQ(tick_count, 0);
    }
}

TEST_F(Wait, ShortWaitsOnlySample) {
    for (std::int16_t ms : {0, 9, -1, -32768}) {
        start("");
        EXPECT_EQ(wait_ticks(ms, 0), WAIT_ELAPSED);
        EXPECT_EQ(replay_now_ms(), 0);
        EXPECT_EQ(replay_registrations(), 0);
    }
    // With a key held and a timer running: 3, the timer kept, the countdown untouched.
    start("at 0 down left\n");
    ASSERT_EQ(wait_ticks(1000, 0), WAIT_KEYS);
    const std::int16_t countdown = repeat_countdown;
    EXPECT_EQ(wait_ticks(5, 0), WAIT_ELAPSED | WAIT_KEYS);
    EXPECT_TRUE(replay_timer_registered());
    EXPECT_EQ(repeat_countdown, countdown);
    // Restart: the timer goes.
    EXPECT_EQ(wait_ticks(0, 1), WAIT_ELAPSED | WAIT_KEYS);
    EXPECT_FALSE(replay_timer_registered());
    EXPECT_EQ(tick_count, 0);
    EXPECT_EQ(repeat_countdown, countdown);
}

TEST_F(Wait, KeyEventsLeaveTheIntervalRunning) {
    start("at 300 down left\nat 400 up left\n");
    const std::vector<Return> expected = {{300, WAIT_KEYS}, {400, WAIT_KEYS}, {1000, WAIT_ELAPSED}};
    EXPECT_EQ(key_driven(1000), expected);
    EXPECT_EQ(replay_registrations(), 1);
    EXPECT_EQ(repeat_countdown, 1);
}

TEST_F(Wait, RestartMeasuresAfresh) {
    start("at 300 down down\nat 310 up down\n");
    EXPECT_EQ(wait_ticks(1000, 0), WAIT_KEYS);
    EXPECT_EQ(replay_now_ms(), 300);
    EXPECT_EQ(wait_ticks(1000, 1), WAIT_KEYS);  // the release
    EXPECT_EQ(replay_now_ms(), 310);
    EXPECT_EQ(wait_ticks(1000, 0), WAIT_ELAPSED);
    EXPECT_EQ(replay_now_ms(), 1300);  // from the restart at 300
}

TEST_F(Wait, AWaitThatFindsItsLengthPassedEndsAtTheNextWakeUp) {
    start("at 300 down space\n");
    EXPECT_EQ(wait_ticks(1000, 0), WAIT_KEYS);
    EXPECT_EQ(wait_ticks(50, 0), WAIT_ELAPSED);  // the timer of 0 ms is long past 50
    EXPECT_EQ(replay_now_ms(), 310);
    EXPECT_FALSE(replay_timer_registered());
}

TEST_F(Wait, TickAndKeyAtOneWakeUpAreOneEvent) {
    start("at 100 down up\n");
    EXPECT_EQ(wait_ticks(100, 0), WAIT_ELAPSED | WAIT_KEYS);
    EXPECT_EQ(replay_now_ms(), 100);
}

TEST_F(Wait, OtherKeysNeverEndAWait) {
    start("at 305 other\nat 505 other\n");
    EXPECT_EQ(wait_ticks(1000, 0), WAIT_ELAPSED);
    EXPECT_EQ(replay_now_ms(), 1000);
    EXPECT_EQ(keys_down, 0);
}

TEST_F(Wait, AutoRepeat) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::int64_t> events;
    } cases[] = {
        {"left: delay 17 ticks, then every 2", "at 100 down left\nat 340 up left\n", {100, 270, 290, 310, 330, 340}},
        {"space repeats like left", "at 100 down space\nat 300 up space\n", {100, 270, 290, 300}},
        {"down: every tick", "at 100 down down\nat 150 up down\n", {100, 110, 120, 130, 140, 150}},
        {"q: every tick", "at 100 down q\nat 140 up q\n", {100, 110, 120, 130, 140}},
        // Down joining a held Left: once Left's countdown runs out, every tick.
        {"down with left: every tick",
         "at 100 down left\nat 150 down down\nat 300 up left down\n",
         {100, 150, 270, 280, 290, 300}},
        {"a tap", "at 100 down up\nat 110 up up\n", {100, 110}},
        // Up pressed while Left repeats: the press is an event, then both repeat every 2 ticks.
        {"up joins left", "at 100 down left\nat 275 down up\nat 320 up left up\n", {100, 270, 275, 280, 300, 320}},
        // A press while Down repeats re-arms the delay: Down pauses for 17 ticks.
        {"left pauses down",
         "at 100 down down\nat 125 down left\nat 330 up down left\n",
         {100, 110, 120, 125, 290, 300, 310, 320, 330}},
    };
    for (const Case& c : cases) {
        start(c.script);
        EXPECT_EQ(events_until(1000), c.events) << c.name;
        EXPECT_EQ(repeat_countdown, 1) << c.name;  // nothing held at the end
    }
}

TEST_F(Wait, KeysAreTakenFromTheirMatrixPositions) {
    struct Case {
        const char* key;
        KeyBits bit;
    } cases[] = {{"left", KEY_LEFT}, {"right", KEY_RIGHT}, {"up", KEY_UP},
                 {"down", KEY_DOWN}, {"space", KEY_SPACE}, {"q", KEY_Q}};
    for (const Case& c : cases) {
        start(std::string("at 20 down ") + c.key + "\n");
        EXPECT_EQ(wait_ticks(1000, 0), WAIT_KEYS) << c.key;
        EXPECT_EQ(keys_down, c.bit) << c.key;
        EXPECT_EQ(keys_changed, c.bit) << c.key;
    }
    start("at 20 down left right\nat 30 up left right\nat 30 down q\n");
    EXPECT_EQ(wait_ticks(1000, 0), WAIT_KEYS);
    EXPECT_EQ(keys_changed, KEY_LEFT | KEY_RIGHT);
    EXPECT_EQ(wait_ticks(1000, 0), WAIT_KEYS);
    EXPECT_EQ(keys_down, KEY_Q);
    EXPECT_EQ(keys_changed, KEY_LEFT | KEY_RIGHT | KEY_Q);
}

// With no key held a wait sleeps through its interval in one wake-up; a key
// change ends the sleep at once; while a key is held every tick wakes it,
// because the auto-repeat countdown moves on each.
TEST_F(Wait, IdleWakesOnlyWhenTheWaitCanAct) {
    start("");
    EXPECT_EQ(wait_ticks(1000, 0), WAIT_ELAPSED);
    EXPECT_EQ(replay_now_ms(), 1000);
    EXPECT_EQ(replay_wakeups(), 1);

    start("at 505 down left\nat 515 up left\n");
    EXPECT_EQ(wait_ticks(1000, 0), WAIT_KEYS);
    EXPECT_EQ(replay_now_ms(), 505);  // pressed mid-sleep: seen at once
    EXPECT_EQ(replay_wakeups(), 1);
    EXPECT_EQ(wait_ticks(1000, 0), WAIT_KEYS);  // held: woken at the tick, then the release
    EXPECT_EQ(replay_now_ms(), 515);
    EXPECT_EQ(replay_wakeups(), 3);
    EXPECT_EQ(wait_ticks(1000, 0), WAIT_ELAPSED);  // the interval's end, still on its tick
    EXPECT_EQ(replay_now_ms(), 1000);
    EXPECT_EQ(replay_wakeups(), 4);

    start("at 0 down q\nat 300 up q\n");
    const std::vector<Return> got = key_driven(400);
    EXPECT_EQ(got.back(), (Return{400, WAIT_ELAPSED}));
    EXPECT_EQ(replay_wakeups(), 31 + 1);  // every tick while Q is held, then one sleep to the end
}

// A wait that ends on a key event leaves its timer running while the game
// acts on the key. The ticks that the registered callback counts meanwhile
// (a front end calls it from wherever its timer runs) are ticks the interval
// has already run: the waits after it end that much sooner.
TEST_F(Wait, TicksCountedWhileTheGameIsElsewhereAreTicksTheWaitSees) {
    struct Case {
        int ticks_elsewhere;
        std::int64_t ends_at;
    } cases[] = {
        {0, 1000},  {1, 990}, {20, 800}, {69, 310}, {70, 305},  // the interval has run out: the release at 305 ends it
        {500, 305},
    };
    for (const Case& c : cases) {
        start("at 300 down left\nat 305 up left\n");
        ASSERT_EQ(wait_ticks(1000, 0), WAIT_KEYS);
        ASSERT_EQ(replay_now_ms(), 300);
        for (int k = 0; k < c.ticks_elsewhere; ++k) timer_request.callback();
        EXPECT_EQ(key_driven(1000).back().time, c.ends_at) << c.ticks_elsewhere << " ticks elsewhere";
        EXPECT_FALSE(replay_timer_registered()) << c.ticks_elsewhere;
    }
}

// A refused registration or cancellation leaves the wait as TimerFailure,
// and the program's flow ends on it with status 1.
TEST_F(Wait, RefusedTimerServiceEndsTheProgramWithStatusOne) {
    for (const char* failure : {"fail register 1\n", "fail cancel 1\n"}) {
        SCOPED_TRACE(failure);
        start(failure);
        EXPECT_THROW(wait_ticks(100, 0), TimerFailure);
        game_reset();
        start(failure);
        EXPECT_EQ(game_main(0, nullptr), 1);
    }
}

}  // namespace
