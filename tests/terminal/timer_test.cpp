// The timer service: registration starts a 10 ms tick on the monotonic clock
// that the idle waits for and delivers; cancellation counts what was due and
// stops it; refused numbers and failing system calls are nonzero statuses.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "services.h"
#include "platform/terminal/timer.h"

namespace {

int ticks = 0;
void count_tick() { ++ticks; }

const TimerRequest request{0, count_tick, 0, 1};

constexpr std::int64_t TICK_NS = 10'000'000;

std::int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void sleep_ms(int ms) {
    const timespec ts{0, ms * 1'000'000L};
    nanosleep(&ts, nullptr);
}

// What the idle does: waits up to timeout_ms for a tick, then delivers it.
bool tick_wakes_within(int timeout_ms) {
    pollfd fd{timer_fd(), POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) != 1 || !(fd.revents & POLLIN)) return false;
    timer_deliver();
    return true;
}

bool tick_due_now() {
    pollfd fd{timer_fd(), POLLIN, 0};
    return poll(&fd, 1, 0) == 1;
}

class Timer : public ::testing::Test {
protected:
    void SetUp() override { ticks = 0; }
    void TearDown() override { timer_stop_for_exit(); }
};

TEST_F(Timer, CountsEveryTickFromRegistrationToCancellation) {
    // Ticks fall 10 ms, 20 ms, ... after the registration; the cancel delivers
    // those due by then, so the count follows from the clock alone: with the
    // registration between t0 and t1 and the cancel between t2 and t3, it lies
    // between the whole ticks of t2 - t1 and of t3 - t0. A deadline passed by
    // a moment (here up to 2 ms) may not have been seen yet.
    const std::int64_t t0 = now_ns();
    std::uint8_t number = 0;
    ASSERT_EQ(timer_register(request, number), 0);
    const std::int64_t t1 = now_ns();
    EXPECT_NE(number, 0);
    sleep_ms(45);
    const std::int64_t t2 = now_ns();
    ASSERT_EQ(timer_cancel(number), 0);
    const std::int64_t t3 = now_ns();
    const std::int64_t fewest = (t2 - t1 - 2'000'000) / TICK_NS, most = (t3 - t0) / TICK_NS;
    if (most > 10 && ticks == 1) return;  // starved for over ten ticks: the pile counts as one
    EXPECT_GE(ticks, fewest);
    EXPECT_LE(ticks, most);
}

TEST_F(Timer, EachTickWakesTheIdleAndNoneComesAfterCancel) {
    std::uint8_t number = 0;
    ASSERT_EQ(timer_register(request, number), 0);
    EXPECT_FALSE(tick_due_now());  // the first tick is 10 ms away
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(tick_wakes_within(1000)) << "tick " << i;
        EXPECT_GE(ticks, i);
    }
    ASSERT_EQ(timer_cancel(number), 0);
    const int at_cancel = ticks;
    sleep_ms(35);
    EXPECT_FALSE(tick_due_now());
    timer_deliver();
    EXPECT_EQ(ticks, at_cancel);

    // A new registration ticks again, under a new number; the old one is gone.
    std::uint8_t again = 0;
    ASSERT_EQ(timer_register(request, again), 0);
    EXPECT_NE(again, number);
    EXPECT_NE(timer_cancel(number), 0);
    EXPECT_TRUE(tick_wakes_within(1000));
    EXPECT_GT(ticks, at_cancel);
    EXPECT_EQ(timer_cancel(again), 0);
}

TEST_F(Timer, AStallCountsAsOneTick) {
    std::uint8_t number = 0;
    ASSERT_EQ(timer_register(request, number), 0);
    sleep_ms(150);  // fifteen ticks due at once
    timer_deliver();
    EXPECT_EQ(ticks, 1);
    // The schedule goes on from there.
    EXPECT_TRUE(tick_wakes_within(1000));
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(timer_cancel(number), 0);
}

TEST_F(Timer, ASleepOverSeveralTicksWakesOnceAndDeliversThemAll) {
    std::uint8_t number = 0;
    ASSERT_EQ(timer_register(request, number), 0);
    timer_sleep_ticks(30);
    pollfd fd{timer_fd(), POLLIN, 0};
    EXPECT_EQ(poll(&fd, 1, 100), 0);  // the first ticks wake nobody
    ASSERT_TRUE(tick_wakes_within(2000));
    EXPECT_GE(ticks, 30);
    EXPECT_LE(ticks, 30 + 9);  // late, but not stalled
    // One tick at a time again from there, on the same schedule.
    const int before = ticks;
    timer_sleep_ticks(1);
    ASSERT_TRUE(tick_wakes_within(1000));
    EXPECT_GE(ticks, before + 1);
    EXPECT_EQ(timer_cancel(number), 0);
}

// A pause stops the game's time: the descriptor stays quiet and nothing is
// delivered; on resume the deadlines have moved on by the pause's length,
// the ticks due before it are still delivered, and the next one wakes the
// idle again.
TEST_F(Timer, APauseHoldsTheTicksAndTheScheduleGoesOnWhereItStopped) {
    std::uint8_t number = 0;
    const std::int64_t t0 = now_ns();
    ASSERT_EQ(timer_register(request, number), 0);
    sleep_ms(25);
    const std::int64_t a0 = now_ns();
    const std::int64_t last_before = timer_last_tick_ns();
    timer_pause();
    const std::int64_t a1 = now_ns();
    EXPECT_TRUE(timer_paused());
    pollfd fd{timer_fd(), POLLIN, 0};
    EXPECT_EQ(poll(&fd, 1, 100), 0);  // ten ticks' time, and no wake-up
    EXPECT_EQ(timer_deliver(), 0);
    EXPECT_EQ(ticks, 0);
    timer_sleep_ticks(1);  // a sleep while paused arms nothing
    EXPECT_EQ(poll(&fd, 1, 30), 0);

    const std::int64_t b0 = now_ns();
    timer_resume();
    const std::int64_t b1 = now_ns();
    EXPECT_FALSE(timer_paused());
    // Nothing was taken during the pause: the last tick moved by its length.
    const std::int64_t moved = timer_last_tick_ns() - last_before;
    EXPECT_GE(moved, b0 - a1);
    EXPECT_LE(moved, b1 - a0);
    // The ticks due at the pause, two or a few more if the sleep ran late,
    // are delivered now; the pause's own time added none.
    timer_deliver();
    EXPECT_GE(ticks, 2);
    EXPECT_LE(ticks, (a1 - t0) / TICK_NS + 1);
    const int at_resume = ticks;
    ASSERT_TRUE(tick_wakes_within(1000));
    EXPECT_GT(ticks, at_resume);
    EXPECT_EQ(timer_cancel(number), 0);
}

TEST_F(Timer, WrongNumberOrSecondTimerIsRefusedAndTheTimerRunsOn) {
    std::uint8_t number = 0;
    EXPECT_NE(timer_cancel(1), 0);  // nothing registered
    ASSERT_EQ(timer_register(request, number), 0);
    std::uint8_t second = 0;
    EXPECT_NE(timer_register(request, second), 0);
    EXPECT_NE(timer_cancel(static_cast<std::uint8_t>(number + 1)), 0);
    EXPECT_TRUE(tick_wakes_within(1000));
    EXPECT_TRUE(tick_wakes_within(1000));
    EXPECT_GE(ticks, 2);
    EXPECT_EQ(timer_cancel(number), 0);
}

TEST_F(Timer, RegistrationFailsWhenNoDescriptorCanBeHad) {
    // A failure status and no timer; the next registration works once
    // descriptors are back.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int highest = dup(0);
    ASSERT_GE(highest, 0);
    close(highest);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(highest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::uint8_t number = 0;
    const std::uint8_t status = timer_register(request, number);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_NE(status, 0);
    EXPECT_EQ(timer_fd(), -1);
    EXPECT_NE(timer_cancel(number), 0);
    sleep_ms(20);
    timer_deliver();
    EXPECT_EQ(ticks, 0);

    ASSERT_EQ(timer_register(request, number), 0);
    EXPECT_TRUE(tick_wakes_within(1000));
    EXPECT_EQ(timer_cancel(number), 0);
}

}  // namespace
