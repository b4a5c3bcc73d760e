// The board's queue of checks: fair between client addresses, each
// address's own in the order they came, answered by the board's own worker
// processes.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "front_ends/board/checkers.h"

namespace {

using leaderboard::CheckAnswer;
using leaderboard::Checkers;

// The processes this one started, from any of its threads.
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        for (pid_t pid; in >> pid;) found.push_back(pid);
    }
    return found;
}

// The one worker stopped, so that it takes nothing more until everything is
// queued (SIGCONT lets it go on); -1 when there is not one worker.
pid_t stopped_worker() {
    const std::vector<pid_t> workers = children();
    if (workers.size() != 1) return -1;
    kill(workers[0], SIGSTOP);
    return workers[0];
}

TEST(Checkers, TakesAddressesInTurn) {
    std::mutex mutex;
    std::vector<std::string> answered;
    {
        Checkers checkers(OCHIMONO_BOARD_PATH, 1, {});
        const pid_t worker = stopped_worker();
        ASSERT_GT(worker, 0);
        const auto done = [&](std::string what) {
            return [&, what](CheckAnswer a) {
                EXPECT_FALSE(a.failed) << what << ": " << a.check.reason;
                const std::lock_guard<std::mutex> lock(mutex);
                answered.push_back(what);
            };
        };
        for (int i = 1; i <= 6; ++i)
            checkers.check("10.0.0.1", "not a recording\n", 0.001, done("a" + std::to_string(i)));
        checkers.check("10.0.0.2", "not a recording\n", 0.001, done("b1"));
        kill(worker, SIGCONT);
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

// A recording whose replay takes real CPU (left, right and up held for two
// hours, Space every second), refused at its end for its closing.
std::string costly_recording() {
    std::string text =
        "recording 1 ochimono 1.0.0\ntime 1798935401\nat 300 down space\nat 360 up space\n"
        "at 400 down left right up\n";
    const int end = 2 * 3600 * 1000;
    for (int t = 1000; t < end - 1000; t += 1000)
        text += "at " + std::to_string(t) + " down space\nat " + std::to_string(t + 50) + " up space\n";
    return text + "at " + std::to_string(end) + " end\n# ochimono-sim ends this recording with:\n# @ 0\n";
}

TEST(Checkers, AnAddressThatUsedLittleGoesFirst) {
    // a's checks are taken to cost as little as b's, but a's replays take
    // real CPU: once a1 has been checked, all of b's go before a2.
    const std::string costly = costly_recording();
    std::mutex mutex;
    std::vector<std::string> answered;
    std::int64_t a1_cpu_ms = 0;
    {
        Checkers checkers(OCHIMONO_BOARD_PATH, 1, {});
        const pid_t worker = stopped_worker();
        ASSERT_GT(worker, 0);
        const auto done = [&](std::string what) {
            return [&, what](CheckAnswer a) {
                const std::lock_guard<std::mutex> lock(mutex);
                if (what == "a1") a1_cpu_ms = a.cpu_ms;
                answered.push_back(what + (a.failed ? " failed: " + a.check.reason : ""));
            };
        };
        for (int i = 1; i <= 3; ++i) checkers.check("10.0.0.1", costly, 0.001, done("a" + std::to_string(i)));
        for (int i = 1; i <= 3; ++i)
            checkers.check("10.0.0.2", "not a recording\n", 0.001, done("b" + std::to_string(i)));
        kill(worker, SIGCONT);
    }
    ASSERT_GT(a1_cpu_ms, 5) << "the costly recording took no CPU to check: the case shows nothing";
    EXPECT_EQ(answered, (std::vector<std::string>{"a1", "b1", "b2", "b3", "a2", "a3"}))
        << "a1 took " << a1_cpu_ms << " ms of CPU";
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
        checkers.check("10.0.0." + std::to_string(i % 4), cases[i % 3].text, 0.001,
                       [&answers, i](CheckAnswer a) { answers[i].set_value(std::move(a)); });
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const CheckAnswer a = answers[i].get_future().get();
        EXPECT_TRUE(!a.check.accepted && a.check.status == 422 &&
                    a.check.reason.find(cases[i % 3].reason) != std::string::npos)
            << i << ": " << a.check.status << " " << a.check.reason;
    }
}

}  // namespace
