// ochimono-soak [GAMES [SEED]]: plays GAMES whole games (default 10000) on
// virtual time through the game and the virtual platform, and checks each
// one. Runs of game_main follow one another, each in a child process of its
// own so that every run starts from the program's first state and an abnormal
// end is seen as one. Most runs follow random key timelines; every fourth is
// the player's. Prints one line and exits 0 only when no check failed.
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "front_ends/sim/sim.h"
#include "game/flow/game_main.h"
#include "machine/machine.h"
#include "shared/command_line.h"
#include "shared/quoted.h"
#include "soak/game_watch.h"
#include "soak/timeline.h"
#include "support/allocation_count.h"

namespace {

constexpr int PLAYER_EVERY = 4;  // runs
constexpr int PLAYER_GAMES = 2;  // games in a player's run
constexpr int FAILURES_SHOWN = 5;

int report_fd = -1;

[[noreturn]] void send_report() {
    soak::RunReport& r = soak::report();
    r.allocations = allocation_count::stop();
    if (r.allocations != 0) soak::fail("%ld allocations in play", r.allocations);
    const bool sent = write(report_fd, &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    _exit(sent ? 0 : 1);
}

// The child: one run of game_main, of most_games games at most, its report
// written to `out`. A run that reaches its count ends there, its games
// checked; one that ends by itself is checked once game_main has returned.
[[noreturn]] void run_child(int out, const sim::Script& script, soak::Keys keys, int most_games) {
    report_fd = out;
    sim::load(script);
    soak::start_run(keys, PLAYER_GAMES, most_games, send_report);
    static char name[] = "ochimono";
    static char* argv[] = {name, nullptr};
    allocation_count::start();
    const int status = game_main(1, argv);
    if (status != 0) soak::fail("game_main returned %d", status);
    if (replay_timer_registered()) soak::fail("a timer is still registered after the program");
    send_report();
}

// Runs one child and reads its report; an abnormal end is a failed run.
soak::RunReport run(const sim::Script& script, soak::Keys keys, int most_games) {
    soak::RunReport r;
    int fds[2];
    if (pipe(fds) != 0) {
        std::snprintf(r.failure, sizeof r.failure, "no pipe");
        r.failed_games = 1;
        return r;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The virtual platform's last dump of an abnormal end is not wanted here.
        sim::set_output(std::fopen("/dev/null", "w"));
        run_child(fds[1], script, keys, most_games);
    }
    close(fds[1]);
    const ssize_t got = read(fds[0], &r, sizeof r);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != static_cast<ssize_t>(sizeof r) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        r = soak::RunReport{};
        r.failed_games = 1;
        if (WIFSIGNALED(status))
            std::snprintf(r.failure, sizeof r.failure, "the run ended by signal %d", WTERMSIG(status));
        else
            std::snprintf(r.failure, sizeof r.failure, "the run did not end through game_main (status %d)",
                          WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return r;
}

}  // namespace

// A whole number from 0 up, all of the word.
bool whole_number(std::string_view word, unsigned long long& value) {
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return !word.empty() && error == std::errc{} && end == word.data() + word.size();
}

int main(int argc, char** argv) {
    const ProgramUsage usage{
        .name = "ochimono-soak",
        .operands = "[GAMES [SEED]]",
        .max_operands = 2,
        .summary =
            "Plays GAMES whole games (default 10000) on virtual time, each checked from inside the\n"
            "game, from the random key timelines of SEED (printed; new each time unless given).\n"
            "Prints one line; exits 0 only when no check failed.",
    };
    CommandLine line;
    if (const auto status = read_command_line(usage, argc, argv, line)) return *status;
    unsigned long long games = 10000;
    unsigned long long seed =
        static_cast<unsigned long long>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007ull;
    if (line.operands.size() > 0 && (!whole_number(line.operands[0], games) || games < 1 || games > 1'000'000'000))
        return report_usage_error(usage, "GAMES is a whole number from 1, not " + quoted_word(line.operands[0]));
    if (line.operands.size() > 1 && !whole_number(line.operands[1], seed))
        return report_usage_error(usage, "SEED is a whole number, not " + quoted_word(line.operands[1]));

    const auto started = std::chrono::steady_clock::now();
    long played = 0, by_player = 0, failures = 0;
    const long wanted = static_cast<long>(games);
    int best_level = 0;
    for (long index = 0; played < wanted; ++index) {
        if (index > 4 * wanted + 1000) {
            std::fprintf(stderr, "ochimono-soak: %ld runs played only %ld games\n", index, played);
            return 1;
        }
        const std::uint64_t run_seed = soak::mix(seed * 1000003ull + static_cast<std::uint64_t>(index));
        const soak::Keys keys = index % PLAYER_EVERY == PLAYER_EVERY - 1 ? soak::Keys::player : soak::Keys::script;
        sim::Script script;
        std::string error;
        const std::string text = keys == soak::Keys::player ? "time " + std::to_string(run_seed % 4000000000ull) + "\n"
                                                            : soak::random_timeline(run_seed);
        if (!sim::parse_script(text, script, error)) {
            std::fprintf(stderr, "ochimono-soak: a timeline does not parse: %s\n", error.c_str());
            return 2;
        }
        const soak::RunReport r = run(script, keys, static_cast<int>(wanted - played));
        // A run that failed before any game counts as one, so that a fault
        // at the start cannot make the soak run for ever.
        played += r.games > 0 ? r.games : r.failed_games > 0 ? 1 : 0;
        if (keys == soak::Keys::player) by_player += r.games;
        failures += r.failed_games;
        if (r.best_level > best_level) best_level = r.best_level;
        if (r.failure[0] != 0 && failures <= FAILURES_SHOWN)
            std::fprintf(stderr, "seed %llu run %ld (%s): %s\n", seed, index,
                         keys == soak::Keys::player ? "player" : "random keys", r.failure);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("soak seed %llu: %ld game%s, %ld failures, %.0f games/s; %ld games by the player, up to level %d\n",
                seed, played, played == 1 ? "" : "s", failures, played / seconds, by_player, best_level);
    return failures == 0 ? 0 : 1;
}
