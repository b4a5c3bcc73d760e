// The real front ends' tick schedule: deadlines on the 10 ms grid of the
// registration, sleeps over several ticks delivering each of them, and the
// piled-up ticks of a stall caught up to a bound past the sleep's, the rest
// dropped, counted, and gone from the schedule.
#include <gtest/gtest.h>

#include <cstdint>

#include "machine/tick_clock.h"

namespace {

constexpr std::int64_t MS = 1'000'000;
constexpr std::int64_t START = 5'000 * MS + 123'456;  // any moment, off the millisecond

TEST(TickClock, DeadlinesFallOnTheRegistrationsGrid) {
    TickClock c;
    c.start(START);
    EXPECT_EQ(c.deadline(1), START + 10 * MS);
    EXPECT_EQ(c.deadline(100), START + 1000 * MS);
    // Nothing is due before the first deadline, one tick at it.
    EXPECT_EQ(c.take(START + 10 * MS - 1, 1), 0);
    EXPECT_EQ(c.take(START + 10 * MS, 1), 1);
    // Taken ticks move the deadlines on, late wake-ups do not.
    EXPECT_EQ(c.deadline(1), START + 20 * MS);
    EXPECT_EQ(c.take(START + 23 * MS, 1), 1);
    EXPECT_EQ(c.deadline(1), START + 30 * MS);
}

TEST(TickClock, AStallIsCaughtUpToTheBoundAndTheRestIsDroppedFromTheSchedule) {
    // The same rule whatever the sleep was for: the ticks slept for and
    // LATE_TICKS_KEPT more are delivered, the rest dropped.
    struct Case {
        std::int64_t slept;
        std::int64_t woke_at_ms;  // after the start
        std::int64_t delivered;
        std::int64_t dropped;
    } cases[] = {
        {100, 1000, 100, 0},                     // a level-0 fall interval, woken on time
        {100, 1003, 100, 0},                     // woken a little late: still the same ticks
        {100, 1100, 110, 0},                     // late by LATE_TICKS_KEPT ticks: all of them
        {100, 1250, 110, 15},                    // later still: the bound, the rest dropped
        {1, 110, 11, 0},                         // one tick asked, eleven due: kept
        {1, 150, 11, 4},                         // one asked, fifteen due: the same bound
        {1, 500, 11, 39},     {40, 205, 20, 0},  // woken early by a key: only what is due
    };
    for (const Case& k : cases) {
        TickClock c;
        c.start(START);
        EXPECT_EQ(c.take(START + k.woke_at_ms * MS, k.slept), k.delivered) << k.slept << " " << k.woke_at_ms;
        EXPECT_EQ(c.dropped(), k.dropped) << k.slept << " " << k.woke_at_ms;
        // The dropped ticks are gone: the next tick is due after the wake-up,
        // on the grid moved on by them, and nothing more is due at once.
        const std::int64_t next = c.deadline(1) - START;
        EXPECT_EQ(next % (10 * MS), 0) << k.woke_at_ms;
        EXPECT_GT(next, k.woke_at_ms * MS) << k.woke_at_ms;
        EXPECT_EQ(c.take(START + k.woke_at_ms * MS, 1), 0) << k.woke_at_ms;
        // The drops add up over wake-ups and registrations.
        c.start(START + k.woke_at_ms * MS);
        c.take(START + (k.woke_at_ms + 200) * MS, 1);
        EXPECT_EQ(c.dropped(), k.dropped + 9) << k.woke_at_ms;
    }
}

TEST(TickClock, ATimedReleaseIsSeenAtTheFirstTickAtOrAfterIt) {
    TickClock c;
    c.start(START);
    struct Case {
        std::int64_t at;
        std::int64_t ticks;
    } cases[] = {
        {START, 1},                // already past: the next tick
        {START + 10 * MS, 1},      // on the first tick
        {START + 10 * MS + 1, 2},  // just after it: the second
        {START + 50 * MS - 1, 5},
        {START + 50 * MS, 5},
        {START + 137 * MS, 14},
    };
    for (const Case& k : cases) EXPECT_EQ(c.ticks_until(k.at), k.ticks) << (k.at - START);
    // Counted from the ticks not yet taken.
    ASSERT_EQ(c.take(START + 30 * MS, 3), 3);
    EXPECT_EQ(c.ticks_until(START + 45 * MS), 2);
}

}  // namespace
