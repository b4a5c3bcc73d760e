// The scenario runner's timer is as strict as the real front ends': a game
// that registered a second timer, or cancelled one by a wrong number, would
// fail in play, so it fails on virtual time too. The script's failures still
// fail the calls they name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "machine/script/script.h"
#include "machine/script/script_clock.h"
#include "machine/tick_timer.h"

namespace {

int ticks = 0;
void count_tick() { ++ticks; }

sim::ScriptClock clock_for(const std::string& text) {
    sim::Script script;
    std::string error;
    EXPECT_TRUE(sim::parse_script(text, script, error)) << error;
    sim::ScriptClock clock;
    clock.load(script);
    return clock;
}

TEST(ScriptClockTimer, OneTimerAtATimeNumberedLikeTheRealOnes) {
    sim::ScriptClock clock = clock_for("");
    std::uint8_t number = 0;
    ASSERT_EQ(clock.register_timer(count_tick, number), TickTimer::STATUS_OK);
    EXPECT_EQ(number, 1);

    std::uint8_t second = 99;
    EXPECT_EQ(clock.register_timer(count_tick, second), TickTimer::STATUS_BUSY);
    EXPECT_EQ(second, 99);
    EXPECT_EQ(clock.cancel_timer(2), TickTimer::STATUS_UNKNOWN);
    EXPECT_TRUE(clock.timer_registered());

    // Only the one timer ticks: a refused second one adds no ticks.
    ticks = 0;
    clock.wake_at(30);
    EXPECT_EQ(ticks, 3);

    ASSERT_EQ(clock.cancel_timer(1), TickTimer::STATUS_OK);
    EXPECT_EQ(clock.cancel_timer(1), TickTimer::STATUS_UNKNOWN);  // cancelled already

    // Numbers 2..255, then 1 again: 0 is never handed out.
    for (int i = 2; i <= 256; ++i) {
        ASSERT_EQ(clock.register_timer(count_tick, number), TickTimer::STATUS_OK);
        ASSERT_EQ(number, i <= 255 ? i : 1);
        ASSERT_EQ(clock.cancel_timer(number), TickTimer::STATUS_OK);
    }
}

TEST(ScriptClockTimer, TheScriptsFailuresFailTheCallsTheyName) {
    sim::ScriptClock clock = clock_for("fail register 2\nfail cancel 1\n");
    std::uint8_t number = 0;
    ASSERT_EQ(clock.register_timer(count_tick, number), TickTimer::STATUS_OK);
    EXPECT_NE(clock.cancel_timer(number), TickTimer::STATUS_OK);  // the 1st cancellation
    EXPECT_TRUE(clock.timer_registered());                        // ... leaves it running
    EXPECT_EQ(clock.cancel_timer(number), TickTimer::STATUS_OK);

    std::uint8_t failed = 99;
    EXPECT_NE(clock.register_timer(count_tick, failed), TickTimer::STATUS_OK);  // the 2nd registration
    EXPECT_FALSE(clock.timer_registered());
    ASSERT_EQ(clock.register_timer(count_tick, number), TickTimer::STATUS_OK);
    EXPECT_EQ(number, 2) << "a failed registration takes no number";
    EXPECT_EQ(clock.registrations(), 3);
}

}  // namespace
