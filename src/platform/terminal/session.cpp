// The start of the terminal front end, and the little its files share.
#include "platform/terminal/session.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "console/screen_model.h"
#include "platform/terminal/terminal.h"

Session session;

// Unaffected by changes to the calendar clock, so key hold times can be compared. Part
// milliseconds are dropped.
std::int64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Continues after a short write and retries one interrupted by a signal. On false, part of the
// data may already be out; an empty string succeeds without a write.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const std::string& s) { return write_all(fd, s.data(), s.size()); }

// Sizes are always positive: when the terminal reports none or zero, the minimum is assumed, which
// still lets the game be drawn.
void window_size(int& rows, int& columns) {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        columns = ws.ws_col;
    } else {
        rows = Display::MIN_ROWS;
        columns = Display::MIN_COLUMNS;
    }
}

namespace {

// The check of session_start alone: whether both are terminals, with its line
// on standard error when not. Touches nothing.
bool both_terminals() {
    const bool in_tty = isatty(STDIN_FILENO), out_tty = isatty(STDOUT_FILENO);
    if (!in_tty || !out_tty) {
        const char* what = !in_tty && !out_tty ? "standard input and standard output are not terminals"
                           : !in_tty           ? "standard input is not a terminal"
                                               : "standard output is not a terminal";
        std::string line = std::string("ochimono: ") + what + "\n";
        write_all(STDERR_FILENO, line);
        return false;
    }
    return true;
}

}  // namespace

bool session_start() {
    if (!both_terminals()) return false;
    // Both steps come before any change to the terminal: the saved settings are needed to restore
    // it, and the handlers need the pipe to write to.
    if (tcgetattr(STDIN_FILENO, &session.saved) != 0 || !make_signal_pipe()) {
        static constexpr char message[] = "ochimono: cannot set up the terminal\n";
        write_all(STDERR_FILENO, message, sizeof message - 1);
        return false;
    }
    make_raw_settings();

    // Before raw mode, so a signal arriving right after the switch is already caught.
    catch_signals();

    enter_raw();
    session.started = true;
    // Needs raw mode: otherwise the answer could be echoed and held back until a newline.
    query_terminal();
    screen_model_set_mode_hook(on_mode);
    return true;
}
