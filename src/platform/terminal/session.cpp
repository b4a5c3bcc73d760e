#include "platform/terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "console/jis.h"
#include "console/screen_model.h"
#include "input/keys.h"
#include "platform/record/tap.h"
#include "services.h"
#include "platform/terminal/display.h"
#include "platform/terminal/key_decoder.h"
#include "platform/script/replay.h"
#include "platform/terminal/timer.h"

#if defined(__SANITIZE_ADDRESS__)
#define OCHIMONO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define OCHIMONO_SANITIZED 1
#endif
#endif
#ifdef OCHIMONO_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// The kitty keyboard protocol's flags we push: disambiguate (1), event types
// (2) and every key as an escape code (8), without which Space and Q would
// come as text, with no release.
constexpr char KEYBOARD_PUSH[] = "\x1B[>11u";
constexpr char KEYBOARD_POP[] = "\x1B[<u";
// The keyboard flags, whether synchronized output (DEC mode 2026) is known,
// then the primary device attributes, which every terminal answers.
constexpr char START_QUERIES[] = "\x1B[?u\x1B[?2026$p\x1B[c";
constexpr char ALTERNATE_SCREEN_ON[] = "\x1B[?1049h";
constexpr char ALTERNATE_SCREEN_OFF[] = "\x1B[?1049l";
constexpr char FOCUS_REPORTS_ON[] = "\x1B[?1004h";
constexpr char FOCUS_REPORTS_OFF[] = "\x1B[?1004l";
constexpr char BRACKETED_PASTE_ON[] = "\x1B[?2004h";
constexpr char BRACKETED_PASTE_OFF[] = "\x1B[?2004l";
constexpr char SYNC_OFF[] = "\x1B[?2026l";
constexpr char PLAIN_VISIBLE_CURSOR[] = "\x1B[0m\x1B[?25h";
// An ambiguous-width character at the top left, then a cursor-position
// report: column 2 means the terminal draws it narrow, column 3 wide.
constexpr char WIDTH_PROBE[] = "\x1B[H\xE2\x96\xA1\x1B[6n";

constexpr int QUERY_TIMEOUT_MS = 1000;

// Signals that end the program once the terminal is restored, in the idle.
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2};
// Signals of a crash: the handler restores and the signal ends the program.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

struct Session {
    bool started = false;
    termios saved{};
    termios raw{};
    bool raw_on = false;
    bool full_screen = false;
    bool kitty = false;       // the terminal answered the keyboard-protocol query
    bool synchronized = true; // synchronized output is used: not known to be unsupported
    bool probing = false;     // a width probe's report is awaited
    bool input_gone = false;  // end of input or hangup
    bool input_fresh = false; // the idle has just taken all the input there was
    int signal_pipe[2] = {-1, -1};
    KeyDecoder decoder;
    Display display;
    std::string frame;
    std::uint32_t drawn_revision = 0;
    bool must_draw = true;
};

Session session;

// What the crash handler writes and whether it must restore the settings,
// prepared before they are needed.
char crash_restore[128];
volatile sig_atomic_t crash_restore_length = 0;
volatile sig_atomic_t crash_raw_on = 0;
alignas(16) char alternate_stack[64 * 1024];

std::int64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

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

// ---- Terminal settings ------------------------------------------------------

void make_raw_settings() {
    termios t = session.saved;
    // Input: no break, parity marking or stripping of the eighth bit (the keys
    // come as UTF-8 and escape sequences); CR and NL arrive as they are; XON and
    // XOFF are bytes like any other, not flow control.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    // Output: no newline translation; the display positions everything itself.
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // No echo and no line editing: every byte comes at once. No ISIG: Ctrl+C,
    // Ctrl+Z and Ctrl+\ are bytes that do nothing, as the help text says. No
    // IEXTEN: Ctrl+V and Ctrl+O are bytes too.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The line's character size and parity stay as they are: a terminal that
    // works for the shell works for us.
    // A read returns as soon as one byte is there; the idle polls before it reads.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    session.raw = t;
}

void enter_raw() {
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &session.raw) == 0) {
        session.raw_on = true;
        crash_raw_on = 1;
    }
}

// Unread input is dropped: keys meant for the game (Q's autorepeat, releases)
// must not reach the shell.
void restore_settings() {
    if (!session.raw_on) return;
    crash_raw_on = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &session.saved);
    session.raw_on = false;
}

// ---- Full-screen mode ---------------------------------------------------------

std::string leave_sequence() {
    std::string s = session.synchronized ? SYNC_OFF : "";
    if (session.kitty) {
        // The keyboard mode is kept per screen: popped before leaving this one.
        s += FOCUS_REPORTS_OFF;
        s += KEYBOARD_POP;
    }
    s += BRACKETED_PASTE_OFF;
    s += PLAIN_VISIBLE_CURSOR;
    s += ALTERNATE_SCREEN_OFF;
    return s;
}

void show_screen(bool probe_width) {
    std::string s = ALTERNATE_SCREEN_ON;
    if (session.kitty) {
        s += KEYBOARD_PUSH;
        s += FOCUS_REPORTS_ON;
    }
    s += BRACKETED_PASTE_ON;
    if (probe_width) s += WIDTH_PROBE;
    session.probing = probe_width;

    const std::string restore = leave_sequence();
    std::memcpy(crash_restore, restore.data(), restore.size());
    crash_restore_length = static_cast<sig_atomic_t>(restore.size());

    session.full_screen = true;
    session.decoder.set_event_types(session.kitty);
    int rows, columns;
    window_size(rows, columns);
    session.display.resize(rows, columns);
    session.must_draw = true;
    if (!write_all(STDOUT_FILENO, s)) session.input_gone = true;
}

void hide_screen() {
    crash_restore_length = 0;
    write_all(STDOUT_FILENO, leave_sequence());
    session.full_screen = false;
    session.probing = false;
    session.decoder.set_event_types(false);
}

// Leaves the full-screen mode for good. What the program wrote after the last
// frame (the abnormal end's message) would vanish with the alternate screen,
// so it is written on the normal screen once the terminal is back.
void leave_full_screen(bool keep_last_words) {
    if (!session.full_screen) return;
    const std::string unseen = keep_last_words ? session.display.unseen_text(screen_model()) : std::string();
    hide_screen();
    restore_settings();
    if (!unseen.empty()) write_all(STDERR_FILENO, unseen);
}

void on_mode(bool full_screen) {
    if (full_screen && !session.full_screen) {
        if (!session.raw_on) enter_raw();
        show_screen(true);
    } else if (!full_screen) {
        leave_full_screen(true);
    }
}

// ---- Ways out -------------------------------------------------------------------

void finish() {
    timer_stop_for_exit();
    leave_full_screen(true);
    restore_settings();
}

[[noreturn]] void die_by(int sig) {
    tap_cut();
    timer_stop_for_exit();
    leave_full_screen(false);
    restore_settings();
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

[[noreturn]] void end_for_lost_terminal() {
    timer_stop_for_exit();
    leave_full_screen(false);
    restore_settings();
    static constexpr char message[] = "ochimono: the terminal has gone away\n";
    write_all(STDERR_FILENO, message, sizeof message - 1);
    std::exit(1);
}

void restore_now_async_safe() {
    tap_cut_async_safe();
    if (crash_restore_length > 0) {
        [[maybe_unused]] const ssize_t n =
            write(STDOUT_FILENO, crash_restore, static_cast<std::size_t>(crash_restore_length));
    }
    if (crash_raw_on) tcsetattr(STDIN_FILENO, TCSAFLUSH, &session.saved);
}

extern "C" void on_crash(int sig) {
    restore_now_async_safe();
    signal(sig, SIG_DFL);
    raise(sig);  // blocked until the handler returns, then it ends the program
}

#ifdef OCHIMONO_SANITIZED
extern "C" void on_sanitizer_death() { restore_now_async_safe(); }
#endif

extern "C" void on_signal(int sig) {
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = write(session.signal_pipe[1], &byte, 1);
    errno = saved_errno;
}

void catch_signal(int sig, void (*handler)(int), int flags) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

// A stop from outside: the terminal goes back to the shell, and comes back to
// us, redrawn, when the program continues.
void suspend() {
    const bool was_full = session.full_screen;
    const bool was_raw = session.raw_on;
    if (was_full) hide_screen();
    restore_settings();
    signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    catch_signal(SIGTSTP, on_signal, SA_RESTART);
    if (was_raw) enter_raw();
    if (was_full) show_screen(false);
}

// Whoever stopped us may have changed the settings; what the terminal shows
// is unknown.
void resume() {
    if (session.raw_on) tcsetattr(STDIN_FILENO, TCSADRAIN, &session.raw);
    if (session.full_screen) {
        int rows, columns;
        window_size(rows, columns);
        session.display.resize(rows, columns);
        session.must_draw = true;
    }
}

void handle_signals() {
    unsigned char pending[64];
    const ssize_t n = read(session.signal_pipe[0], pending, sizeof pending);
    for (ssize_t i = 0; i < n; ++i) {
        const int sig = pending[i];
        if (sig == SIGTSTP) {
            suspend();
        } else if (sig == SIGCONT) {
            resume();
        } else if (sig == SIGWINCH) {
            if (session.full_screen) {
                int rows, columns;
                window_size(rows, columns);
                session.display.resize(rows, columns);
                session.must_draw = true;
            }
        } else {
            die_by(sig);
        }
    }
}

// ---- Input and drawing ------------------------------------------------------------

void read_input() {
    std::uint8_t buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        session.input_gone = true;
        return;
    }
    if (n < 0) return;
    session.decoder.feed(buffer, static_cast<std::size_t>(n), monotonic_ms());
    int row, column;
    if (session.probing && session.decoder.take_cursor_report(row, column)) {
        session.probing = false;
        if (row == 1 && column == 2) session.display.set_ambiguous_width(AmbiguousWidth::narrow);
        if (row == 1 && column == 3) session.display.set_ambiguous_width(AmbiguousWidth::wide);
    }
}

void take_input(short revents) {
    if (revents & POLLIN)
        read_input();
    else if (revents & (POLLHUP | POLLERR | POLLNVAL))
        session.input_gone = true;
}

void draw() {
    if (!session.full_screen) return;
    const ScreenModel& model = screen_model();
    if (!session.must_draw && model.revision == session.drawn_revision) return;
    session.frame.clear();
    session.display.frame(model, session.frame);
    session.drawn_revision = model.revision;
    session.must_draw = false;
    if (!session.frame.empty() && !write_all(STDOUT_FILENO, session.frame)) session.input_gone = true;
}

// A replay's idle: the script says when the next wake-up is; until its
// moment comes the terminal is served as usual, and Q from the keyboard ends
// the replay.
void replay_idle(std::int16_t ticks_until_due) {
    if (session.input_gone) end_for_lost_terminal();
    draw();
    std::int64_t deadline = 0;
    if (!replay_next_wake(ticks_until_due, timer_now_ns(), deadline)) std::exit(0);
    for (;;) {
        const std::int64_t left = deadline - timer_now_ns();
        if (left <= 0) break;
        const timespec timeout{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {session.signal_pipe[0], POLLIN, 0}};
        if (ppoll(fds, 2, &timeout, nullptr) <= 0) continue;
        if (fds[1].revents) handle_signals();
        take_input(fds[0].revents);
        if (session.input_gone) end_for_lost_terminal();
        if (session.decoder.held(KeyDecoder::q, monotonic_ms())) std::exit(0);
        draw();
    }
    replay_wake();
}

bool make_pipe(int fds[2]) {
    if (pipe(fds) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        fcntl(fds[i], F_SETFD, FD_CLOEXEC);
        fcntl(fds[i], F_SETFL, fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    }
    return true;
}

// Asks what the terminal can do. A reply to CSI ? u before the reply to CSI c
// means key events with event types. Synchronized output is left out only
// where the terminal says it does not know the mode or keeps it off for good;
// one that does not answer gets it, as an unknown mode does no harm.
void query_terminal() {
    if (!write_all(STDOUT_FILENO, START_QUERIES, sizeof START_QUERIES - 1)) return;
    const std::int64_t deadline = monotonic_ms() + QUERY_TIMEOUT_MS;
    while (!session.decoder.device_attributes_reply() && !session.input_gone) {
        const std::int64_t left = deadline - monotonic_ms();
        if (left <= 0) break;
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {session.signal_pipe[0], POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        if (fds[1].revents) handle_signals();
        take_input(fds[0].revents);
    }
    session.kitty = session.decoder.keyboard_flags_reply();
    const int sync = session.decoder.synchronized_output_mode();
    session.synchronized = !(sync == KeyDecoder::MODE_UNKNOWN || sync == KeyDecoder::MODE_ALWAYS_RESET);
    session.display.set_synchronized(session.synchronized);
}

}  // namespace

bool session_terminals() {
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

bool session_start() {
    if (!session_terminals()) return false;
    // First, while every file descriptor is free: iconv loads its tables.
    jis_table_init();
    if (tcgetattr(STDIN_FILENO, &session.saved) != 0 || !make_pipe(session.signal_pipe)) {
        static constexpr char message[] = "ochimono: cannot set up the terminal\n";
        write_all(STDERR_FILENO, message, sizeof message - 1);
        return false;
    }
    make_raw_settings();

    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, nullptr);
    for (int sig : crash_signals) catch_signal(sig, on_crash, SA_ONSTACK | SA_RESETHAND);
    for (int sig : ending_signals) catch_signal(sig, on_signal, SA_RESTART);
    catch_signal(SIGTSTP, on_signal, SA_RESTART);
    catch_signal(SIGCONT, on_signal, SA_RESTART);
    catch_signal(SIGWINCH, on_signal, SA_RESTART);
    signal(SIGPIPE, SIG_IGN);
#ifdef OCHIMONO_SANITIZED
    __sanitizer_set_death_callback(on_sanitizer_death);
#endif
    std::atexit(finish);

    enter_raw();
    session.started = true;
    query_terminal();
    screen_model_set_mode_hook(on_mode);
    return true;
}

void idle(std::int16_t ticks_until_due) {
    if (replaying()) return replay_idle(ticks_until_due);
    if (session.input_gone) end_for_lost_terminal();
    draw();
    const int flush_wait = tap_flush_wait_ms();
    // A legacy key held by time lets go at a moment of its own: the sleep
    // ends no later than the tick that sees that release.
    std::int64_t ticks = tap_sleep_ticks(ticks_until_due);
    const std::int64_t release_ms = session.decoder.next_release_ms(monotonic_ms());
    if (release_ms != KeyDecoder::NO_RELEASE)
        ticks = std::min(ticks, timer_ticks_until(release_ms * 1'000'000));
    timer_sleep_ticks(ticks);
    const bool owed = timer_owed() > 0;
    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {timer_fd(), POLLIN, 0}, {session.signal_pipe[0], POLLIN, 0}};
    int ready = poll(fds, 3, owed ? 0 : flush_wait);
    if (ready == 0 && !owed) {
        // Quiet for a moment: the recording's lines go out now.
        tap_flush();
        ready = poll(fds, 3, -1);
    }
    if (ready < 0) return;  // a signal: its byte waits in the pipe
    if (fds[2].revents) handle_signals();
    take_input(fds[0].revents);
    session.input_fresh = !(fds[0].revents & POLLIN);
    std::int64_t delivered = 0;
    if ((fds[1].revents & POLLIN) || owed) delivered = timer_deliver(tap_delivery_cap(ticks_until_due));
    if (session.input_gone) end_for_lost_terminal();
    tap_woke(delivered, ticks_until_due, timer_registrations(), timer_now_ns() - timer_last_tick_ns());
}

void key_matrix_read(std::uint8_t matrix[KEY_MATRIX_BYTES]) {
    if (replaying()) return replay_key_matrix(matrix);
    if (tap_may_look()) {
        // The freshest keys: input that came since the idle looked is taken first.
        if (session.started && !session.input_gone && !session.input_fresh) {
            pollfd fd{STDIN_FILENO, POLLIN, 0};
            if (poll(&fd, 1, 0) > 0) take_input(fd.revents);
        }
        session.input_fresh = false;
        const std::int64_t now = monotonic_ms();
        // A change that must wait for the next tick stays unread in the decoder.
        if (tap_offer(session.decoder.held_keys(now))) session.decoder.take_keys(now);
    }
    keys_to_matrix(tap_keys_seen(), matrix);
}

std::int64_t calendar_time() {
    if (replaying()) return replay_calendar_time();
    return tap_calendar(static_cast<std::int64_t>(std::time(nullptr)));
}
