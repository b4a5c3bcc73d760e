// A submission to the board, apart from HTTP: the rate per client, the
// name, the recording's check by replay and its storage, answered as the
// JSON that the server sends. A game is one entry however its recording is
// written: its identity is its canonical recording, which the board keeps. The server hands over what it read and sends
// the answer whenever it comes: a check may take a while, and the answer
// may come from another thread than the one that submitted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "front_ends/board/checkers.h"
#include "front_ends/board/store.h"

namespace leaderboard {

struct SubmitRequest {
    std::string client;               // the client's address (after the proxy rule), for its rate
    std::optional<std::string> name;  // the query's name, decoded; nullopt when there is none
    std::string content_type;         // the request's Content-Type, or empty
    std::string body;                 // the recording's text, at most MAX_RECORDING_BYTES
};

struct SubmitAnswer {
    int status = 500;
    std::string body;     // JSON, ending in a newline
    int retry_after = 0;  // seconds, for Retry-After; 0: no such header
    std::string reason;   // for the log: why it was refused; empty when taken
};

inline constexpr std::int64_t DEFAULT_MAX_AGE = std::int64_t{7} * 24 * 3600;

struct SubmitSettings {
    int submissions_per_minute = 10;         // per client address
    int check_cpu_seconds_per_minute = 30;   // of checks, per client address
    std::int64_t max_age = DEFAULT_MAX_AGE;  // how long ago, in seconds, a new game may say it was played
    int checkers = 0;                        // worker processes; 0: one per core
    CheckerLimits limits;
    std::string program = "/proc/self/exe";  // the board's program, which the workers run
};

class Submissions {
public:
    static constexpr std::int64_t DEFAULT_MAX_AGE = leaderboard::DEFAULT_MAX_AGE;

    Submissions(Store& store, const SubmitSettings& settings);
    Submissions(Store& store, int submissions_per_minute, std::int64_t max_age = DEFAULT_MAX_AGE);
    // Answers every submission taken, then ends the workers.
    ~Submissions();
    Submissions(const Submissions&) = delete;
    Submissions& operator=(const Submissions&) = delete;

    // Calls done exactly once with the answer, on any thread, perhaps before
    // submit returns: what can be refused without a replay at once, the rest
    // once a worker has checked it, in the queue's fair turn.
    void submit(SubmitRequest request, std::function<void(SubmitAnswer)> done);

    static int default_checkers();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A refusal as the board's JSON: {"error": reason}.
SubmitAnswer refusal(int status, const std::string& reason);

}  // namespace leaderboard
