// The timer service the real front ends share: one timer at a time, numbers
// 1..255 that never reach 0, refused registrations and cancellations, and the
// ticks a capped delivery leaves owed to the next one or to the cancel.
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

}  // namespace
