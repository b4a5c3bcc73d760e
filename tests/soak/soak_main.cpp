// ochimono-soak [GAMES [SEED]]: plays GAMES whole games (default 10000) on
// virtual time through the game and the virtual platform, and checks each
// one. Runs of game_main follow one another, each in a child process of its
// own so that every run starts from the program's first state and an abnormal
// end is seen as one. Most runs follow random key timelines; every fourth is
// the player's. Prints one line and exits 0 only when no check failed.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "flow/game_main.h"
#include "platform/sim/sim.h"
#include "soak/game_watch.h"
#include "soak/timeline.h"
#include "support/allocation_count.h"

namespace {

constexpr int PLAYER_EVERY = 4;   // runs
constexpr int PLAYER_GAMES = 2;   // games in a player's run
constexpr int FAILURES_SHOWN = 5;

// The child: one run of game_main, its report written to `out`.
[[noreturn]] void run_child(int out, const sim::Script& script, soak::Keys keys) {
    sim::load(script);
    soak::start_run(keys, PLAYER_GAMES);
    static char name[] = "ochimono";
    static char* argv[] = {name, nullptr};
    allocation_count::start();
    const int status = game_main(1, argv);
    soak::RunReport& r = soak::report();
    r.allocations = allocation_count::stop();
    if (status != 0) soak::fail("game_main returned %d", status);
    if (sim::timer_registered()) soak::fail("a timer is still registered after the program");
    if (r.allocations != 0) soak::fail("%ld allocations in play", r.allocations);
    const bool sent = write(out, &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    _exit(sent ? 0 : 1);
}

// Runs one child and reads its report; an abnormal end is a failed run.
soak::RunReport run(const sim::Script& script, soak::Keys keys) {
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
        run_child(fds[1], script, keys);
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

int main(int argc, char** argv) {
    if (argc > 3) {
        std::fprintf(stderr, "usage: ochimono-soak [GAMES [SEED]]\n");
        return 2;
    }
    const long games = argc > 1 ? std::atol(argv[1]) : 10000;
    const unsigned long long seed =
        argc > 2 ? std::strtoull(argv[2], nullptr, 10)
                 : static_cast<unsigned long long>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007ull;
    if (games < 1) {
        std::fprintf(stderr, "ochimono-soak: GAMES must be 1 or more\n");
        return 2;
    }

    const auto started = std::chrono::steady_clock::now();
    long played = 0, by_player = 0, failures = 0;
    int best_level = 0;
    for (long index = 0; played < games; ++index) {
        const std::uint64_t run_seed = soak::mix(seed * 1000003ull + static_cast<std::uint64_t>(index));
        const soak::Keys keys = index % PLAYER_EVERY == PLAYER_EVERY - 1 ? soak::Keys::player : soak::Keys::script;
        sim::Script script;
        std::string error;
        const std::string text = keys == soak::Keys::player
                                     ? "time " + std::to_string(run_seed % 4000000000ull) + "\n"
                                     : soak::random_timeline(run_seed);
        if (!sim::parse_script(text, script, error)) {
            std::fprintf(stderr, "ochimono-soak: a timeline does not parse: %s\n", error.c_str());
            return 2;
        }
        const soak::RunReport r = run(script, keys);
        played += r.games > 0 ? r.games : 1;
        if (keys == soak::Keys::player) by_player += r.games;
        failures += r.failed_games;
        if (r.best_level > best_level) best_level = r.best_level;
        if (r.failure[0] != 0 && failures <= FAILURES_SHOWN)
            std::fprintf(stderr, "seed %llu run %ld (%s): %s\n", seed, index,
                         keys == soak::Keys::player ? "player" : "random keys", r.failure);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("soak seed %llu: %ld games, %ld failures, %.0f games/s; %ld games by the player, up to level %d\n",
                seed, played, failures, played / seconds, by_player, best_level);
    return failures == 0 ? 0 : 1;
}
