// ochimono-wakeup-floor [one|two] SECONDS: what this machine charges for
// nothing but waking up every 10 ms, the least a front end with a 10 ms tick
// can spend while the game waits. Prints the CPU time of the process as a
// percentage of one core.
//
// one: a single thread polls a periodic timerfd beside a quiet descriptor
//      (standing for the terminal), as an idle that reads the ticks itself.
// two: a second thread reads the timerfd and wakes the first through a pipe,
//      as a front end with a ticking thread of its own.
#include <poll.h>
#include <pthread.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long TICK_NS = 10'000'000;

int tick_fd = -1;
int wake_pipe[2] = {-1, -1};

double seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void* ticker(void*) {
    pollfd fd{tick_fd, POLLIN, 0};
    for (;;) {
        if (poll(&fd, 1, -1) <= 0) continue;
        std::uint64_t expirations;
        if (read(tick_fd, &expirations, sizeof expirations) != sizeof expirations) continue;
        const char byte = 0;
        if (write(wake_pipe[1], &byte, 1) != 1) continue;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "one") != 0 && std::strcmp(argv[1], "two") != 0)) {
        std::fprintf(stderr, "usage: ochimono-wakeup-floor one|two SECONDS\n");
        return 2;
    }
    const bool two = std::strcmp(argv[1], "two") == 0;
    const long ticks = std::atol(argv[2]) * 100;
    int quiet[2];
    tick_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const itimerspec period{{0, TICK_NS}, {0, TICK_NS}};
    if (ticks <= 0 || tick_fd < 0 || pipe(quiet) != 0 || pipe(wake_pipe) != 0 ||
        timerfd_settime(tick_fd, 0, &period, nullptr) != 0) {
        std::perror("ochimono-wakeup-floor");
        return 1;
    }
    pthread_t thread;
    if (two && pthread_create(&thread, nullptr, ticker, nullptr) != 0) {
        std::perror("ochimono-wakeup-floor");
        return 1;
    }
    const int woken_by = two ? wake_pipe[0] : tick_fd;
    const double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (long i = 0; i < ticks; ++i) {
        pollfd fds[2] = {{quiet[0], POLLIN, 0}, {woken_by, POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0) continue;
        char buffer[64];
        if (read(woken_by, buffer, two ? sizeof buffer : sizeof(std::uint64_t)) <= 0) continue;
    }
    const double wall1 = seconds(CLOCK_MONOTONIC), cpu1 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    std::printf("%.4f\n", (cpu1 - cpu0) / (wall1 - wall0) * 100.0);
    return 0;
}
