#include "platform/record/recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstring>

#include "platform/script/dump.h"
#include "platform/record/recording_clock.h"

namespace {

constexpr std::size_t BUFFER_BYTES = 4096;
// Lines go out once the program has been idle this long, so that no frame
// waits for the file, and at the latest this long after the first of them.
constexpr std::int64_t QUIET_MS = 5;
constexpr std::int64_t LATEST_MS = 900;

struct Recorder {
    int fd = -1;
    RecordingClock clock;
    char buffer[BUFFER_BYTES];
    // Whole lines only, so that a crash handler can write them at any moment.
    volatile sig_atomic_t length = 0;
    volatile sig_atomic_t finished = 0;
    std::int64_t pending_since_ms = 0;  // when the buffer's first line came
};

Recorder recorder;

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a full disk must not stop the game
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::int64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

void append(const char* text, std::size_t size) {
    if (static_cast<std::size_t>(recorder.length) + size > BUFFER_BYTES) recorder_flush();
    if (recorder.length == 0) recorder.pending_since_ms = monotonic_ms();
    std::memcpy(recorder.buffer + recorder.length, text, size);
    recorder.length = static_cast<sig_atomic_t>(recorder.length + size);
}

// "at T end" just after the last wake-up: the runner stops there, before
// anything the program did not live to do. Async-signal-safe.
std::size_t end_line(char* out) {
    std::memcpy(out, "at ", 3);
    std::size_t n = 3 + put_decimal(out + 3, recorder.clock.last_wake() + 1);
    std::memcpy(out + n, " end\n", 5);
    return n + 5;
}

// The runner's last dump and the lines after it, each line a comment.
std::string closing(std::int64_t time, const std::string& tail) {
    const std::string text = sim::dump(time) + tail;
    std::string s = "# ochimono-sim ends this recording with:\n";
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        s += "# " + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return s;
}

void finish(const std::string& comment) {
    if (recorder.fd < 0 || recorder.finished) return;
    recorder.finished = 1;
    char line[32];
    append(line, end_line(line));
    recorder_flush();
    write_all(recorder.fd, comment.data(), comment.size());
    close(recorder.fd);
    recorder.fd = -1;
}

}  // namespace

bool recorder_open(const char* path, bool force, std::string& message) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (force ? O_TRUNC : O_EXCL), 0644);
    if (fd < 0) {
        message = errno == EEXIST ? std::string(path) + " exists already (--force overwrites it)"
                                  : "cannot create " + std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    recorder.fd = fd;
    static const char header[] = "# ochimono recording: ochimono --replay FILE shows it, ochimono-sim FILE checks it\n";
    append(header, sizeof header - 1);
    return true;
}

bool recorder_on() { return recorder.fd >= 0; }

void recorder_calendar(std::int64_t seconds) {
    if (recorder.fd < 0) return;
    char line[32];
    std::memcpy(line, "time ", 5);
    std::size_t n = 5 + put_decimal(line + 5, seconds < 0 ? 0 : seconds);
    line[n++] = '\n';
    append(line, n);
}

void recorder_woke(std::int64_t ticks, std::int64_t ticks_until_due, std::uint64_t registration,
                   std::int64_t since_last_tick_ns) {
    recorder.clock.woke(ticks, ticks_until_due, registration, since_last_tick_ns);
}

bool recorder_sample(KeyBits keys) {
    if (recorder.fd < 0) return true;
    char lines[RecordingClock::SAMPLE_BYTES];
    const int n = recorder.clock.sample(keys, lines);
    if (n > 0) append(lines, static_cast<std::size_t>(n));
    return n >= 0;
}

bool recorder_change_waiting() { return recorder.fd >= 0 && recorder.clock.waiting(); }

int recorder_flush_wait_ms() {
    if (recorder.fd < 0 || recorder.length == 0) return -1;
    return monotonic_ms() - recorder.pending_since_ms >= LATEST_MS ? 0 : static_cast<int>(QUIET_MS);
}

void recorder_flush() {
    if (recorder.fd < 0 || recorder.length == 0) return;
    write_all(recorder.fd, recorder.buffer, static_cast<std::size_t>(recorder.length));
    recorder.length = 0;
}

void recorder_finish_exit(int status, bool timer_registered) {
    if (recorder.fd < 0) return;
    // A failure of the machine (the timer service, the terminal gone) is
    // nothing a script plays again: the recording is cut there.
    if (status != 0) return recorder_finish_signal();
    finish(closing(recorder.clock.last_wake(), "exit " + std::to_string(status) + "\n" +
                                                   (timer_registered ? "timer registered\n" : "timer free\n")));
}

void recorder_finish_signal() {
    if (recorder.fd < 0) return;
    finish(closing(recorder.clock.last_wake() + 1, "exit none\n"));
}

void recorder_finish_async_safe() {
    if (recorder.fd < 0 || recorder.finished) return;
    recorder.finished = 1;
    if (recorder.length > 0) write_all(recorder.fd, recorder.buffer, static_cast<std::size_t>(recorder.length));
    char line[32];
    write_all(recorder.fd, line, end_line(line));
}

namespace {

void on_crash(int sig) {
    recorder_finish_async_safe();
    signal(sig, SIG_DFL);
    raise(sig);  // blocked until the handler returns, then it ends the program
}

}  // namespace

void recorder_catch_crashes() {
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) {
        struct sigaction sa {};
        sa.sa_handler = on_crash;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
}

void recorder_discard(const char* path) {
    if (recorder.fd < 0) return;
    close(recorder.fd);
    recorder.fd = -1;
    unlink(path);
}
