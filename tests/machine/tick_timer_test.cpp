// The timer service the real front ends share: one timer at a time, numbers
// 1..255 that never reach 0, refused registrations and cancellations, the
// ticks a capped delivery leaves owed to the next one or to the cancel, and
// a pause that moves the schedule on by its length, and wake-ups before the
// sleep's deadline (a key, a signal) that take the ticks due by then.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "machine/tick_timer.h"

namespace {

constexpr std::int64_t MS = 1'000'000;
constexpr std::int64_t START = 7'000 * MS + 654'321;

int ticks = 0;
void count_tick() { ++ticks; }

TEST(TickTimer, NumbersEachTimerAndRefusesWhatIsNotRegistered) {
    TickTimer t;
    std::uint8_t number = 0;
    ASSERT_EQ(t.register_at(START, count_tick, number), TickTimer::STATUS_OK);
    EXPECT_EQ(number, 1);

    std::uint8_t other = 99;
    EXPECT_EQ(t.register_at(START, count_tick, other), TickTimer::STATUS_BUSY);
    EXPECT_EQ(other, 99);
    EXPECT_EQ(t.cancel(2), TickTimer::STATUS_UNKNOWN);
    EXPECT_EQ(t.cancel(0), TickTimer::STATUS_UNKNOWN);
    EXPECT_TRUE(t.running());
    EXPECT_EQ(t.registrations(), 1u);  // a refused registration takes no number

    ASSERT_EQ(t.cancel(1), TickTimer::STATUS_OK);
    EXPECT_FALSE(t.running());
    EXPECT_EQ(t.cancel(1), TickTimer::STATUS_UNKNOWN);  // cancelled already

    // Numbers 2..255, then 1 again: 0 is never handed out.
    std::vector<int> numbers;
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(t.register_at(START, count_tick, number), TickTimer::STATUS_OK);
        numbers.push_back(number);
        ASSERT_EQ(t.cancel(number), TickTimer::STATUS_OK);
    }
    EXPECT_EQ(numbers.front(), 2);
    EXPECT_EQ(numbers[253], 255);
    EXPECT_EQ(numbers[254], 1);
    EXPECT_EQ(numbers[255], 2);
    EXPECT_EQ(t.registrations(), 257u);
}

TEST(TickTimer, TicksBeyondTheCapAreOwedToTheNextDeliveryOrTheCancel) {
    enum class Op { deliver, cancel };
    struct Step {
        Op op;
        std::int64_t at_ms;  // after the registration
        std::int64_t slept;
        std::int64_t most;
        std::int64_t delivered;  // callbacks run by this step
        std::int64_t owed;       // left after it
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"owed ticks come out at the next call even with nothing new due",
         {{Op::deliver, 50, 5, 2, 2, 3}, {Op::deliver, 50, 1, 2, 2, 1}, {Op::deliver, 50, 1, INT64_MAX, 1, 0}}},
        {"owed ticks and newly due ones are delivered together",
         {{Op::deliver, 30, 3, 1, 1, 2}, {Op::deliver, 40, 1, INT64_MAX, 3, 0}}},
        {"a cap of 0 delivers nothing and keeps everything owed",
         {{Op::deliver, 20, 2, 0, 0, 2}, {Op::deliver, 20, 1, INT64_MAX, 2, 0}}},
        {"the cancel delivers nothing, not even what is owed",
         {{Op::deliver, 30, 3, 1, 1, 2}, {Op::cancel, 45, 0, 0, 0, 0}, {Op::deliver, 90, 1, INT64_MAX, 0, 0}}},
        {"the owed ticks of a stall are those slept for and the bound past them, not the pile",
         {{Op::deliver, 150, 1, 0, 0, 11}, {Op::deliver, 150, 1, INT64_MAX, 11, 0}}},
    };
    for (const Case& k : cases) {
        TickTimer t;
        std::uint8_t number = 0;
        ASSERT_EQ(t.register_at(START, count_tick, number), TickTimer::STATUS_OK);
        for (const Step& s : k.steps) {
            ticks = 0;
            const std::int64_t now = START + s.at_ms * MS;
            if (s.op == Op::deliver) {
                t.sleep(s.slept);
                EXPECT_EQ(t.woke(now, s.most), s.delivered) << k.what << " at " << s.at_ms;
            } else {
                EXPECT_EQ(t.cancel(number), TickTimer::STATUS_OK) << k.what;
            }
            EXPECT_EQ(ticks, s.delivered) << k.what << " at " << s.at_ms;
            EXPECT_EQ(t.owed(), s.owed) << k.what << " at " << s.at_ms;
        }
    }

    // A timer stopped without the cancel's delivery (on the way out of the
    // program) leaves nothing owed to the next registration.
    TickTimer t;
    std::uint8_t number = 0;
    t.register_at(START, count_tick, number);
    t.sleep(3);
    ASSERT_EQ(t.woke(START + 30 * MS, 1), 1);
    t.stop();
    EXPECT_EQ(t.owed(), 0);
    EXPECT_EQ(t.woke(START + 35 * MS), 0);  // no timer: nothing to deliver
    t.register_at(START + 35 * MS, count_tick, number);
    EXPECT_EQ(t.owed(), 0);
    EXPECT_EQ(t.woke(START + 44 * MS), 0);
    EXPECT_EQ(t.woke(START + 45 * MS), 1);
}

TEST(TickTimer, APauseStopsTheScheduleAndResumesItWhereItStopped) {
    // Two timers on the same schedule, one paused for 3 s after 25 ms: every
    // tick of the paused one comes exactly 3 s after the other's, none comes
    // while paused, and none is dropped or piled up by the pause.
    constexpr std::int64_t PAUSE = 3'000 * MS;
    TickTimer plain, paused;
    std::uint8_t number = 0;
    ASSERT_EQ(plain.register_at(START, count_tick, number), TickTimer::STATUS_OK);
    ASSERT_EQ(paused.register_at(START, count_tick, number), TickTimer::STATUS_OK);

    ticks = 0;
    paused.sleep(2);
    EXPECT_EQ(paused.woke(START + 25 * MS), 2);
    paused.pause_at(START + 25 * MS);
    EXPECT_TRUE(paused.paused());
    for (std::int64_t at = 30; at < 3'025; at += 500) EXPECT_EQ(paused.woke(START + at * MS), 0) << at;
    paused.pause_at(START + 1'000 * MS);  // a second pause while paused changes nothing
    paused.resume_at(START + 25 * MS + PAUSE);
    EXPECT_FALSE(paused.paused());
    EXPECT_EQ(paused.clock().deadline(1), plain.clock().deadline(3) + PAUSE);

    plain.sleep(2);
    EXPECT_EQ(plain.woke(START + 25 * MS), 2);
    const std::int64_t steps_ms[] = {29, 30, 45, 61, 200, 1'000};
    for (const std::int64_t at : steps_ms) {
        paused.sleep(1000);
        plain.sleep(1000);
        EXPECT_EQ(paused.woke(START + at * MS + PAUSE), plain.woke(START + at * MS)) << at;
        EXPECT_EQ(paused.last_tick_ns(), plain.last_tick_ns() + PAUSE) << at;
    }
    paused.resume_at(START + 10'000 * MS);  // no pause to end: the schedule stays
    EXPECT_EQ(paused.clock().deadline(1), plain.clock().deadline(1) + PAUSE);

    // A pause is no stall: the 5 ticks due but not yet taken at the pause all
    // come after it, where a stall of 3 s would have dropped all but one.
    TickTimer late;
    late.register_at(START, count_tick, number);
    late.pause_at(START + 55 * MS);
    late.resume_at(START + 55 * MS + PAUSE);
    EXPECT_EQ(late.woke(START + 55 * MS + PAUSE), 5);
}

TEST(TickTimer, AWakeUpBeforeTheDeadlineTakesWhatIsDueAndLosesNothing) {
    struct Step {
        std::int64_t sleep;
        std::int64_t woke_at_ms;  // after the registration
        std::int64_t delivered;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a key 300 ms into a fall's sleep, then one-tick sleeps",
         {{100, 300, 30}, {1, 310, 1}, {1, 320, 1}, {98, 1000, 68}}},
        {"early wake-ups one after another, then a short sleep",
         {{100, 50, 5}, {95, 185, 13}, {82, 400, 22}, {1, 410, 1}, {1, 425, 1}}},
        {"a wake-up with nothing due yet takes nothing", {{5, 3, 0}, {5, 9, 0}, {5, 50, 5}}},
        {"late by the kept window after an early wake-up: all kept", {{100, 290, 29}, {1, 390, 10}}},
        {"a real stall after an early wake-up drops what is beyond the window",
         {{100, 300, 30}, {1, 500, 11}, {1, 510, 1}}},
    };
    for (const Case& k : cases) {
        TickTimer t;
        std::uint8_t number = 0;
        ASSERT_EQ(t.register_at(START, count_tick, number), TickTimer::STATUS_OK);
        for (const Step& s : k.steps) {
            ticks = 0;
            t.sleep(s.sleep);
            EXPECT_EQ(t.woke(START + s.woke_at_ms * MS), s.delivered) << k.what << " at " << s.woke_at_ms;
            EXPECT_EQ(ticks, s.delivered) << k.what << " at " << s.woke_at_ms;
        }
    }
}

TEST(TickTimer, TapsAtAnyRateKeepTheTicksOnTheWallClock) {
    // A level-0 fall asks for 1 s sleeps; a key tapped every `rate` ms wakes
    // the idle early, and the key's release (or a held key's next look) asks
    // for one tick. Over 8 s every tick comes, each at the first wake-up at
    // or after its deadline, as many as 10 ms steps of the wall clock.
    for (const std::int64_t rate_ms : {185, 300, 500, 1000}) {
        TickTimer t;
        std::uint8_t number = 0;
        ASSERT_EQ(t.register_at(START, count_tick, number), TickTimer::STATUS_OK);
        ticks = 0;
        std::int64_t next_tap = rate_ms * MS + 3 * MS;  // off the tick grid
        std::int64_t now = START;
        while (now < START + 8'000 * MS) {
            const std::int64_t deadline = t.sleep(100);
            const bool tapped = START + next_tap < deadline;
            now = tapped ? START + next_tap : deadline;
            if (tapped) next_tap += rate_ms * MS;
            t.woke(now);
            EXPECT_LE(t.last_tick_ns(), now) << rate_ms;
            EXPECT_LT(now - t.last_tick_ns(), TickClock::TICK_NS) << rate_ms << " at " << (now - START) / MS;
            if (tapped) {
                now = std::max(now, t.sleep(1)) + MS / 2;  // a little late, as a busy machine wakes
                t.woke(now);
            }
        }
        EXPECT_EQ(ticks, (now - START) / TickClock::TICK_NS) << "taps every " << rate_ms << " ms";
    }
}

TEST(TickTimer, ATimerRegisteredAfterAWakeUpStartsAtTheMomentItStandsFor) {
    // As the runner registers a timer at its last wake-up: the work between
    // the wake-up and the registration, and a late wake-up, cost no time.
    struct Case {
        const char* what;
        std::int64_t sleep, woke_at_ms, most, registered_at_ms;
        std::int64_t first_tick_ms;  // of the new timer
    } cases[] = {
        {"woken 3 ms after a tick, registered 2 ms later", 1, 13, INT64_MAX, 15, 20},
        {"woken by a key before the first tick", 2, 4, INT64_MAX, 6, 14},
        {"after a capped wake-up, at the last tick delivered: the owed ones are the new timer's", 5, 53, 2, 55, 30},
        {"a stall's wake-up stands for the last tick taken", 1, 503, INT64_MAX, 505, 510},
    };
    for (const Case& k : cases) {
        TickTimer t;
        std::uint8_t number = 0;
        ASSERT_EQ(t.register_at(START, count_tick, number), TickTimer::STATUS_OK);
        EXPECT_EQ(t.clock().deadline(1), START + 10 * MS) << "before any wake-up, from the registration";
        t.sleep(k.sleep);
        t.woke(START + k.woke_at_ms * MS, k.most);
        ASSERT_EQ(t.cancel(number), TickTimer::STATUS_OK);
        ASSERT_EQ(t.register_at(START + k.registered_at_ms * MS, count_tick, number), TickTimer::STATUS_OK);
        EXPECT_EQ(t.clock().deadline(1), START + k.first_tick_ms * MS) << k.what;
    }
}

// The stops of the process the clock must live with, as a game sleeps
// through them: for a fall's interval (a timer registered, 100 ticks slept
// for, then cancelled and registered again), or for one tick at a time (a
// key held), each wake-up delivering no more than the game said it could
// wait. Over 3 s the game's ticks, on every timer, are the wall clock's less
// the ticks the clock says it dropped, and those are the stop's length past
// the ticks slept for and LATE_TICKS_KEPT more: none at 50 or 95 ms.
TEST(TickTimer, AStopIsCaughtUpWhateverTheSleepWasForAndOnlyItsExcessIsDropped) {
    struct Case {
        const char* what;
        bool held;                // one-tick sleeps, else the fall's
        std::int64_t stop_at_ms;  // after the start
        std::int64_t stop_ms;
        std::int64_t dropped;
    } cases[] = {
        {"idle 0.3 s after a fall, 50 ms", false, 300, 50, 0},
        {"idle 0.3 s after a fall, 500 ms", false, 300, 500, 0},
        {"a stop over a fall's deadline by 25 ms", false, 975, 50, 0},
        {"a stop over a fall's deadline by 47 ms", false, 953, 95, 0},
        {"a stop over a fall's deadline by 75 ms", false, 925, 150, 0},
        {"a stop over a fall's deadline by 250 ms", false, 750, 500, 15},
        {"Left held, 50 ms", true, 300, 50, 0},
        {"Left held, 95 ms", true, 300, 95, 0},
        {"Left held, 150 ms", true, 300, 150, 5},
        {"Left held, 500 ms", true, 300, 500, 40},
    };
    constexpr std::int64_t FALL_TICKS = 100;
    constexpr std::int64_t END_MS = 3000;
    for (const Case& k : cases) {
        TickTimer t;
        std::uint8_t number = 0;
        std::int64_t now = START;
        ASSERT_EQ(t.register_at(now, count_tick, number), TickTimer::STATUS_OK);
        ticks = 0;
        int counted = 0;  // the wait's own count, as the game keeps it
        const std::int64_t stop_from = START + k.stop_at_ms * MS, stop_to = stop_from + k.stop_ms * MS;
        while (now < START + END_MS * MS) {
            const std::int64_t due = k.held ? 1 : FALL_TICKS - counted;
            std::int64_t wake = t.owed() > 0 ? now : std::max(now, t.sleep(due));
            if (wake >= stop_from && wake < stop_to) wake = stop_to;  // stopped: woken at the continue
            now = wake;
            const int before = ticks;
            t.woke(now, due);
            counted += ticks - before;
            ASSERT_LE(counted, FALL_TICKS) << k.what;
            if (counted == FALL_TICKS) {
                ASSERT_EQ(t.cancel(number), TickTimer::STATUS_OK);
                ASSERT_EQ(t.register_at(now, count_tick, number), TickTimer::STATUS_OK);
                counted = 0;
            }
        }
        EXPECT_EQ(t.dropped(), k.dropped) << k.what;
        // The game's time stands at the last tick delivered, less than a tick
        // before the wall clock's.
        EXPECT_EQ(ticks + t.dropped(), (now - START) / TickClock::TICK_NS) << k.what;
    }
}

}  // namespace
