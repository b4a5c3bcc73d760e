// The board's queue of checks: fair between client addresses, each
// address's own in the order they came, answered by the board's own worker
// processes.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "front_ends/board/checkers.h"

namespace {

using leaderboard::CheckAnswer;
using leaderboard::Checkers;

TEST(Checkers, TakesAddressesInTurn) {
    std::mutex mutex;
    std::vector<std::string> answered;
    std::promise<void> all_queued;
    std::shared_future<void> queued = all_queued.get_future().share();
    {
        Checkers checkers(OCHIMONO_BOARD_PATH, 1, {});
        const auto done = [&](std::string what, bool first) {
            return [&, what, first](CheckAnswer a) {
                // The one worker holds on its first answer until everything is queued.
                if (first) queued.wait();
                EXPECT_FALSE(a.failed) << what << ": " << a.check.reason;
                const std::lock_guard<std::mutex> lock(mutex);
                answered.push_back(what);
            };
        };
        checkers.check("10.0.0.1", "not a recording\n", done("a1", true));
        for (int i = 2; i <= 6; ++i)
            checkers.check("10.0.0.1", "not a recording\n", done("a" + std::to_string(i), false));
        checkers.check("10.0.0.2", "not a recording\n", done("b1", false));
        all_queued.set_value();
    }  // answers what is queued, then ends
    ASSERT_EQ(answered.size(), 7u);
    // b1 waits for a1 (the worker's already) and at most one more of a's.
    const auto b = std::find(answered.begin(), answered.end(), "b1") - answered.begin();
    EXPECT_LE(b, 2) << "b1 answered after " << b << " of a's";
    std::vector<std::string> a;
    for (const std::string& w : answered)
        if (w != "b1") a.push_back(w);
    EXPECT_EQ(a, (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5", "a6"})) << "a's not in their order";
}

TEST(Checkers, AnswersEachWithItsOwnCheck) {
    // Refused with reasons that differ: each answer names what it was sent.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {{"hello\n", "unknown command 'hello'"}, {"recording 2 x\n", "format '2'"}, {"", "empty"}};
    Checkers checkers(OCHIMONO_BOARD_PATH, 2, {});
    std::vector<std::promise<CheckAnswer>> answers(12);
    for (std::size_t i = 0; i < answers.size(); ++i)
        checkers.check("10.0.0." + std::to_string(i % 4), cases[i % 3].text,
                       [&answers, i](CheckAnswer a) { answers[i].set_value(std::move(a)); });
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const CheckAnswer a = answers[i].get_future().get();
        EXPECT_TRUE(!a.check.accepted && a.check.status == 422 &&
                    a.check.reason.find(cases[i % 3].reason) != std::string::npos)
            << i << ": " << a.check.status << " " << a.check.reason;
    }
}

}  // namespace
