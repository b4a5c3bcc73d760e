#include "machine/record/recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/crash_signals.h"
#include "machine/monotonic_clock.h"
#include "machine/record/recording_clock.h"
#include "machine/script/dump.h"
#include "machine/script/script.h"
#include "shared/quoted.h"

namespace {

constexpr std::size_t BUFFER_BYTES = 4096;
// Lines go out once the program has been idle this long, so that no frame
// waits for the file, and at the latest this long after the first of them.
constexpr std::int64_t QUIET_MS = 5;
constexpr std::int64_t LATEST_MS = 900;

struct Recorder {
    bool on = false;  // a recording is open, in a file or in memory
    int fd = -1;
    // The page's recording, in memory: a store reserved up front that the
    // buffer empties into as it does into a file.
    std::string store;
    bool memory = false;
    RecordingClock clock;
    char buffer[BUFFER_BYTES];
    // Whole lines only, so that a crash handler can write them at any moment.
    volatile sig_atomic_t length = 0;
    volatile sig_atomic_t finished = 0;
    std::int64_t pending_since_ms = 0;  // when the buffer's first line came
    bool created = false;               // by this run: the only file that a run that does not start removes
    bool regular = false;               // a file, not a device such as /dev/full
    bool started = false;               // the front end is up: nothing reaches the file before
    // What reached the file: whole lines, and the time of the last `at` line among them.
    off_t kept = 0;
    std::int64_t kept_time = 0;
    // The error of the first write that failed; nothing is written after it.
    volatile sig_atomic_t failed = 0;
    bool reported = false;
    std::string path, program;
};

Recorder recorder;

// The time of the last `at` line in whole lines of text, or -1.
std::int64_t last_at_time(const char* text, std::size_t size) {
    std::size_t end = size;
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && text[start - 1] != '\n') --start;
        if (end - start > 3 && std::memcmp(text + start, "at ", 3) == 0) {
            std::int64_t t = 0;
            for (std::size_t i = start + 3; i < end && text[i] >= '0' && text[i] <= '9'; ++i)
                t = t * 10 + (text[i] - '0');
            return t;
        }
        end = start;
    }
    return -1;
}

// Whole lines to the file. When a write fails (a full disk, an I/O error, the
// file removed), the file is cut back to its last whole line and the
// recording stops there, as a line missing in its middle would make it
// another game; the game goes on. Async-signal-safe.
void write_lines(const char* data, std::size_t size) {
    if (recorder.failed || !recorder.started) return;
    if (recorder.memory) {
        // Never past what was reserved: filling it up is a full disk.
        if (recorder.store.size() + size > recorder.store.capacity()) {
            recorder.failed = ENOSPC;
            return;
        }
        recorder.store.append(data, size);
        recorder.kept += static_cast<off_t>(size);
        if (const std::int64_t t = last_at_time(data, size); t >= 0) recorder.kept_time = t;
        return;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(recorder.fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            recorder.failed = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    std::size_t whole = done;
    while (whole > 0 && data[whole - 1] != '\n') --whole;
    recorder.kept += static_cast<off_t>(whole);
    if (const std::int64_t t = last_at_time(data, whole); t >= 0) recorder.kept_time = t;
    struct stat st;
    if (recorder.failed) {
        // Freeing blocks, it works on a full disk too; nothing more to do if not.
        if (recorder.regular && ftruncate(recorder.fd, recorder.kept) != 0) return;
    } else if (recorder.regular && fstat(recorder.fd, &st) == 0 && st.st_nlink == 0) {
        recorder.failed = ENOENT;  // written into a file that no longer has a name
    }
}

// Says, once, on standard error that the recording is incomplete.
bool report_incomplete() {
    if (!recorder.failed || recorder.reported) return recorder.failed;
    recorder.reported = true;
    std::fprintf(stderr,
                 "%s: the recording %s is incomplete (cannot write it: %s); it stops at %lld ms of virtual time\n",
                 recorder.program.c_str(), quoted_path(recorder.path).c_str(), std::strerror(recorder.failed),
                 static_cast<long long>(recorder.kept_time));
    return true;
}

void append(const char* text, std::size_t size) {
    if (static_cast<std::size_t>(recorder.length) + size > BUFFER_BYTES) recorder_flush();
    // Only before the start can the buffer stay full, and the first lines fit in it.
    if (static_cast<std::size_t>(recorder.length) + size > BUFFER_BYTES) return;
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

void finish(const std::string& comment) {
    if (!recorder.on || recorder.finished) return;
    recorder.finished = 1;
    char line[32];
    append(line, end_line(line));
    recorder_flush();
    write_lines(comment.data(), comment.size());
    if (recorder.fd >= 0) close(recorder.fd);
    recorder.fd = -1;
    recorder.on = recorder.memory;  // the page reads its recording after the end
}

// What a cut at the last wake-up writes.
std::string cut_comment() { return recording_closing(recorder.clock.last_wake() + 1, "exit none\n"); }

std::string header_lines(std::string_view writer) {
    if (!writer.empty() && writer.back() == '\n') writer.remove_suffix(1);
    recorder.program = std::string(writer.substr(0, writer.find(' ')));
    return recording_header(writer);
}

}  // namespace

std::string recording_header(std::string_view writer) {
    if (!writer.empty() && writer.back() == '\n') writer.remove_suffix(1);
    return "recording " + std::to_string(sim::RECORDING_FORMAT) + " " + std::string(writer) +
           "\n# ochimono recording: ochimono --replay FILE shows it, ochimono-sim FILE checks it\n";
}

std::string recording_closing(std::int64_t time, std::string_view tail) {
    const std::string text = sim::dump(time) + std::string(tail);
    std::string s(RECORDING_CLOSING_MARK);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        s += "# " + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return s;
}

bool recorder_open(const char* path, bool force, std::string_view writer, std::string& message) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool created = fd >= 0;
    if (!created && errno == EEXIST) {
        struct stat link {};
        if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && stat(path, &link) != 0) {
            message = quoted_path(path) + " is a symbolic link to nothing";
            return false;
        }
        if (!force) {
            // Read only to look at its lock: it is left as it is.
            const int look = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            const bool busy = look >= 0 && flock(look, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            if (look >= 0) close(look);
            message = quoted_path(path) +
                      (busy ? " is being recorded by another game" : " exists already (--force overwrites it)");
            return false;
        }
        // An existing file is only opened here: it is emptied once the session
        // has started, so that a run that cannot start leaves it as it was. Not
        // blocking: a FIFO with no reader is refused rather than waited on.
        fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            message = "cannot write " + quoted_path(path) + ": " + std::strerror(errno);
            return false;
        }
    }
    if (fd < 0) {
        message = "cannot create " + quoted_path(path) + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    fstat(fd, &st);
    // One game records into a file at a time: the lock is held until the
    // recording is closed, and taken before anything is written or emptied.
    if (S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        message = quoted_path(path) + " is being recorded by another game";
        close(fd);  // not removed even if just created: it is the other game's now
        return false;
    }
    if (!created) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    recorder.on = true;
    recorder.fd = fd;
    recorder.created = created;
    recorder.regular = S_ISREG(st.st_mode);
    recorder.path = path;
    const std::string header = header_lines(writer);
    append(header.data(), header.size());
    return true;
}

void recorder_open_memory(std::string_view writer, std::size_t reserve) {
    recorder.on = true;
    recorder.memory = true;
    recorder.store.reserve(reserve);
    recorder.path = "in memory";
    const std::string header = header_lines(writer);
    append(header.data(), header.size());
    recorder.started = true;  // the front end is up: the page calls this at the run's start
}

std::string recorder_snapshot() {
    std::string text = recorder.store;
    // A store that filled up holds all there is: it stops at its last whole line.
    if (!recorder.on || recorder.finished || recorder.failed) return text;
    text.append(recorder.buffer, static_cast<std::size_t>(recorder.length));
    char line[32];
    text.append(line, end_line(line));
    return text + cut_comment();
}

void recorder_started() {
    if (!recorder.on || recorder.started) return;
    if (recorder.fd >= 0 && !recorder.created && recorder.regular && ftruncate(recorder.fd, 0) != 0)
        recorder.failed = errno;
    recorder.started = true;
}

bool recorder_report_incomplete() { return recorder.started && report_incomplete(); }

bool recorder_on() { return recorder.on && !recorder.finished; }

void recorder_calendar(std::int64_t seconds) {
    if (!recorder.on) return;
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
    if (!recorder.on) return true;
    char lines[RecordingClock::SAMPLE_BYTES];
    const int n = recorder.clock.sample(keys, lines);
    if (n > 0) append(lines, static_cast<std::size_t>(n));
    return n >= 0;
}

void recorder_dropped(std::int64_t ticks) {
    if (!recorder.on || ticks <= 0) return;
    const std::string line = "# dropped " + std::to_string(ticks) + " ticks after a stall\n";
    append(line.data(), line.size());
}

bool recorder_change_waiting() { return recorder.on && recorder.clock.waiting(); }

int recorder_flush_wait_ms() {
    if (!recorder.on || recorder.length == 0) return -1;
    return monotonic_ms() - recorder.pending_since_ms >= LATEST_MS ? 0 : static_cast<int>(QUIET_MS);
}

void recorder_flush() {
    if (!recorder.on || recorder.length == 0 || !recorder.started) return;
    write_lines(recorder.buffer, static_cast<std::size_t>(recorder.length));
    recorder.length = 0;
}

void recorder_finish_exit(int status, bool timer_registered) {
    if (!recorder.on) return;
    // A failure of the machine (the timer service, the terminal gone) is
    // nothing a script plays again: the recording is cut there.
    if (status != 0) return recorder_cut();
    finish(recording_closing(
        recorder.clock.last_wake(),
        "exit " + std::to_string(status) + "\n" + (timer_registered ? "timer registered\n" : "timer free\n")));
}

void recorder_cut() {
    if (!recorder.on) return;
    finish(cut_comment());
}

void recorder_cut_async_safe() {
    if (!recorder.on || recorder.finished) return;
    recorder.finished = 1;
    write_lines(recorder.buffer, static_cast<std::size_t>(recorder.length));
    char line[32];
    write_lines(line, end_line(line));
}

namespace {

void on_crash(int sig) {
    recorder_cut_async_safe();
    signal(sig, SIG_DFL);
    raise(sig);  // blocked until the handler returns, then it ends the program
}

}  // namespace

void recorder_catch_crashes() {
    for (int sig : CRASH_SIGNALS) {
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
    recorder.on = false;
    if (recorder.created) unlink(path);
}
