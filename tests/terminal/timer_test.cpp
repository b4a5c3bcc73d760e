// The timer service: registration starts a tick that calls the callback and
// wakes the idle; cancellation stops it before it returns; failures of the
// system calls behind it are nonzero statuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/services.h"
#include "platform/terminal/timer.h"

namespace {

std::atomic<int> ticks{0};
void count_tick() { ticks.fetch_add(1); }

const TimerRequest request{0, count_tick, 0, 1};

// Waits, with a generous bound, until at least n ticks have been counted.
bool ticks_reach(int n) {
    for (int i = 0; i < 400 && ticks.load() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ticks.load() >= n;
}

class Timer : public ::testing::Test {
protected:
    void SetUp() override { ticks = 0; }
    void TearDown() override {
        timer_stop_for_exit();
        timer_set_wake_fd(-1);
    }
};

TEST_F(Timer, TicksUntilCancelledAndNotOnceAfter) {
    std::uint8_t number = 0;
    ASSERT_EQ(timer_register(request, number), 0);
    EXPECT_NE(number, 0);
    ASSERT_TRUE(ticks_reach(3));
    ASSERT_EQ(timer_cancel(number), 0);
    const int at_cancel = ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks.load(), at_cancel);

    // A new registration after it ticks again, under a new number.
    std::uint8_t again = 0;
    ASSERT_EQ(timer_register(request, again), 0);
    EXPECT_NE(again, number);
    EXPECT_TRUE(ticks_reach(at_cancel + 2));
    EXPECT_EQ(timer_cancel(again), 0);
}

TEST_F(Timer, EachTickWakesTheIdle) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    timer_set_wake_fd(fds[1]);
    std::uint8_t number = 0;
    ASSERT_EQ(timer_register(request, number), 0);
    ASSERT_TRUE(ticks_reach(3));
    ASSERT_EQ(timer_cancel(number), 0);
    char buffer[64];
    EXPECT_GT(read(fds[0], buffer, sizeof buffer), 0);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(Timer, WrongNumberOrSecondTimerIsRefusedAndTheTimerRunsOn) {
    std::uint8_t number = 0;
    EXPECT_NE(timer_cancel(1), 0);  // nothing registered
    ASSERT_EQ(timer_register(request, number), 0);
    std::uint8_t second = 0;
    EXPECT_NE(timer_register(request, second), 0);
    EXPECT_NE(timer_cancel(static_cast<std::uint8_t>(number + 1)), 0);
    const int before = ticks.load();
    EXPECT_TRUE(ticks_reach(before + 2));
    EXPECT_EQ(timer_cancel(number), 0);
}

TEST_F(Timer, RegistrationFailsWhenTheSystemRefuses) {
    // No file descriptor left for the timer: a failure status, no tick, and
    // the next registration works once descriptors are back.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    int highest = dup(0);
    ASSERT_GE(highest, 0);
    close(highest);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(highest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::uint8_t number = 0;
    const std::uint8_t status = timer_register(request, number);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_NE(status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks.load(), 0);
    EXPECT_NE(timer_cancel(number), 0);

    ASSERT_EQ(timer_register(request, number), 0);
    EXPECT_TRUE(ticks_reach(1));
    EXPECT_EQ(timer_cancel(number), 0);
}

}  // namespace
