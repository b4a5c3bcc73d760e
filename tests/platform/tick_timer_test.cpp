// The timer service the real front ends share: one timer at a time, numbers
// 1..255 that never reach 0, refused registrations and cancellations, the
// ticks a capped delivery leaves owed to the next one or to the cancel, and
// a pause that moves the schedule on by its length.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/tick_timer.h"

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
    EXPECT_EQ(t.cancel_at(START, 2), TickTimer::STATUS_UNKNOWN);
    EXPECT_EQ(t.cancel_at(START, 0), TickTimer::STATUS_UNKNOWN);
    EXPECT_TRUE(t.running());
    EXPECT_EQ(t.registrations(), 1u);  // a refused registration takes no number

    ASSERT_EQ(t.cancel_at(START, 1), TickTimer::STATUS_OK);
    EXPECT_FALSE(t.running());
    EXPECT_EQ(t.cancel_at(START, 1), TickTimer::STATUS_UNKNOWN);  // cancelled already

    // Numbers 2..255, then 1 again: 0 is never handed out.
    std::vector<int> numbers;
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(t.register_at(START, count_tick, number), TickTimer::STATUS_OK);
        numbers.push_back(number);
        ASSERT_EQ(t.cancel_at(START, number), TickTimer::STATUS_OK);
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
        {"the cancel delivers what is owed and what is due by then",
         {{Op::deliver, 30, 3, 1, 1, 2}, {Op::cancel, 45, 0, 0, 3, 0}, {Op::deliver, 90, 1, INT64_MAX, 0, 0}}},
        {"the owed ticks of a stall are the ticks slept for, not the pile",
         {{Op::deliver, 150, 1, 0, 0, 1}, {Op::deliver, 150, 1, INT64_MAX, 1, 0}}},
    };
    for (const Case& k : cases) {
        TickTimer t;
        std::uint8_t number = 0;
        ASSERT_EQ(t.register_at(START, count_tick, number), TickTimer::STATUS_OK);
        for (const Step& s : k.steps) {
            ticks = 0;
            const std::int64_t now = START + s.at_ms * MS;
            if (s.op == Op::deliver) {
                EXPECT_EQ(t.deliver(now, s.slept, s.most), s.delivered) << k.what << " at " << s.at_ms;
            } else {
                EXPECT_EQ(t.cancel_at(now, number), TickTimer::STATUS_OK) << k.what;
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
    ASSERT_EQ(t.deliver(START + 30 * MS, 3, 1), 1);
    t.stop();
    EXPECT_EQ(t.owed(), 0);
    t.register_at(START + 30 * MS, count_tick, number);
    EXPECT_EQ(t.owed(), 0);
    EXPECT_EQ(t.deliver(START + 30 * MS, 1), 0);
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
    EXPECT_EQ(paused.deliver(START + 25 * MS, 2), 2);
    paused.pause_at(START + 25 * MS);
    EXPECT_TRUE(paused.paused());
    for (std::int64_t at = 30; at < 3'025; at += 500) EXPECT_EQ(paused.deliver(START + at * MS, 1), 0) << at;
    paused.pause_at(START + 1'000 * MS);  // a second pause while paused changes nothing
    paused.resume_at(START + 25 * MS + PAUSE);
    EXPECT_FALSE(paused.paused());
    EXPECT_EQ(paused.clock().deadline(1), plain.clock().deadline(3) + PAUSE);

    EXPECT_EQ(plain.deliver(START + 25 * MS, 2), 2);
    const std::int64_t steps_ms[] = {29, 30, 45, 61, 200, 1'000};
    for (const std::int64_t at : steps_ms) {
        EXPECT_EQ(paused.deliver(START + at * MS + PAUSE, 1000), plain.deliver(START + at * MS, 1000)) << at;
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
    EXPECT_EQ(late.deliver(START + 55 * MS + PAUSE, 1), 5);
}

}  // namespace
