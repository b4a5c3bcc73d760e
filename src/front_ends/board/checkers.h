// The checks by replay, in a pool of worker processes of the board's own
// program, so that they run on every core (the game keeps its state in
// statics: one replay at a time in a process), and a crash or a runaway in
// one replay ends only its worker. Each worker takes recordings on a pipe
// and answers each with its check; it runs under a limit of CPU time per
// check and of memory, far above what the costliest recording takes. A
// worker that dies is started again and its request answered with why.
//
// The checks wait in a queue fair between client addresses by the CPU their
// checks take (start-time fair queuing), each address's own in the order
// they came: one address's many or costly submissions cost another at most
// one check each, and an address that checks little goes before those that
// check much.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "front_ends/board/check.h"

namespace leaderboard {

struct CheckerLimits {
    std::int64_t cpu_ms = 20000;  // CPU time per check (the costliest legal one takes some 0.3 s)
    std::int64_t memory_bytes = std::int64_t{1} << 30;
};

// What a worker answers: the check, and the CPU time it took.
struct CheckAnswer {
    Check check;
    std::int64_t cpu_ms = 0;
    bool failed = false;  // the worker died or ran out of its limits: check.reason says how
};

class Checkers {
public:
    // workers processes of program (the board itself: /proc/self/exe),
    // started now. Throws std::runtime_error when one cannot start.
    Checkers(const std::string& program, int workers, const CheckerLimits& limits);
    // Answers what is queued, then ends the workers.
    ~Checkers();
    Checkers(const Checkers&) = delete;
    Checkers& operator=(const Checkers&) = delete;

    // Queues the recording's check for the client's address, taken to cost
    // cost CPU seconds until its check says what it took; done is called
    // once with the answer, on a thread of the pool.
    void check(const std::string& client, std::string text, double cost, std::function<void(CheckAnswer)> done);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// False in a build with the sanitizers, whose checkers run without an
// address-space limit: the sanitizers reserve far more than any would allow.
bool checkers_limit_memory();

// The worker's side, in the child: the board's program run with
// WORKER_ARGUMENT. Checks what comes on standard input until it closes.
inline constexpr std::string_view WORKER_ARGUMENT = "--check-worker";
int run_check_worker(int argc, char** argv);

}  // namespace leaderboard
