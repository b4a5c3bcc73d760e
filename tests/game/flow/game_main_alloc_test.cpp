// The game allocates nothing once game_main has started: whole scripted games
// run in a child process that counts every allocation made meanwhile.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "front_ends/sim/sim.h"
#include "game/flow/game_main.h"
#include "support/allocation_count.h"

namespace {

struct ChildResult {
    int status = -1;  // the child's exit status, -1 if it did not exit normally
    long allocations = -1;
    int game_main_result = -1;
};

// Loads the script, then runs body in a child process with the count on.
ChildResult count_in_child(const std::string& script, int (*body)()) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        sim::load(script);
        allocation_count::start();
        const int result = body();
        const long report[2] = {allocation_count::stop(), result};
        const ssize_t written = write(fds[1], report, sizeof report);
        _exit(written == sizeof report ? 0 : 1);
    }
    close(fds[1]);
    long report[2] = {-1, -1};
    const ssize_t got = read(fds[0], report, sizeof report);
    close(fds[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    ChildResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (got == sizeof report) {
        r.allocations = report[0];
        r.game_main_result = static_cast<int>(report[1]);
    }
    return r;
}

int run_game_main() {
    static char name[] = "ochimono";
    static char* argv[] = {name, nullptr};
    return game_main(1, argv);
}

int allocate_something() {
    std::string* s = new std::string(100, 'x');
    const int n = static_cast<int>(s->size());
    delete s;
    return n;
}

std::string at(long t, const std::string& what) { return "at " + std::to_string(t) + " " + what + "\n"; }

// Calendar time 140 gives bar, bar, square: moved apart and soft-dropped they
// fill row 19, which is cleared. Then falls, turns, sideways moves, a rest
// and a lock, Q; a second game held down to top-out; Q at its prompt.
std::string whole_run() {
    std::string s = "time 140\n" + at(0, "down space") + at(10, "up space");
    long spawn = 1250;
    const struct {
        const char* key;
        int taps;
    } moves[] = {{"left", 3}, {"right", 1}, {"right", 4}};
    for (const auto& m : moves) {
        long t = spawn + 10;
        for (int i = 0; i < m.taps; ++i, t += 20)
            s += at(t, std::string("down ") + m.key) + at(t + 10, std::string("up ") + m.key);
        s += at(t, "down down");
        const long lock = t + 190;
        s += at(lock + 5, "up down");
        spawn = lock + 250;
    }
    spawn += 250;  // the flash of the cleared row
    s += at(spawn + 100, "down up") + at(spawn + 400, "up up") + at(spawn + 500, "down left") +
         at(spawn + 900, "up left") + at(spawn + 3000, "down space") + at(spawn + 3010, "up space") +
         at(spawn + 30000, "down q") + at(spawn + 30010, "up q");
    const long second = spawn + 40000;
    s += at(second, "down space") + at(second + 10, "up space") + at(second + 2000, "down down") +
         at(second + 60000, "up down") + at(second + 70000, "down q") + at(second + 70010, "up q") +
         at(second + 80000, "down q") + at(second + 80010, "up q");
    return s;
}

TEST(GameMainAllocation, WholeGamesAllocateNothing) {
    const ChildResult r = count_in_child(whole_run(), run_game_main);
    ASSERT_EQ(r.status, 0) << "the child did not reach the end of game_main";
    EXPECT_EQ(r.game_main_result, 0);
    EXPECT_EQ(r.allocations, 0);
}

TEST(GameMainAllocation, TheCountSeesAnAllocation) {
    const ChildResult r = count_in_child("", allocate_something);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.game_main_result, 100);
    EXPECT_GE(r.allocations, 1);
}

}  // namespace
