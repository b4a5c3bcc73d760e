// Raw input, the full-screen mode that ESC "#" and ESC '"' switch, and giving
// the terminal back as it was on every way out.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "front_ends/terminal/terminal.h"
#include "game/console/screen_model.h"
#include "machine/machine.h"
#include "machine/run_stop.h"

namespace {

// The kitty keyboard protocol's flags we push: disambiguate (1), event types
// (2) and every key as an escape code (8), without which Space and Q would
// come as text, with no release.
constexpr char KEYBOARD_PUSH[] = "\x1B[>11u";
constexpr char KEYBOARD_POP[] = "\x1B[<u";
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

// What the crash handler writes and whether it must restore the settings,
// prepared before they are needed.
char crash_restore[128];
volatile sig_atomic_t crash_restore_length = 0;
volatile sig_atomic_t crash_raw_on = 0;

}  // namespace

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
    s += FOCUS_REPORTS_OFF;
    // The keyboard mode is kept per screen: popped before leaving this one.
    if (session.kitty) s += KEYBOARD_POP;
    s += BRACKETED_PASTE_OFF;
    s += PLAIN_VISIBLE_CURSOR;
    s += ALTERNATE_SCREEN_OFF;
    return s;
}

void show_screen(bool probe_width) {
    std::string s = ALTERNATE_SCREEN_ON;
    if (session.kitty) s += KEYBOARD_PUSH;
    // A focus lost pauses, in every terminal that reports it.
    s += FOCUS_REPORTS_ON;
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

void session_finish(bool keep_last_words) {
    leave_full_screen(keep_last_words);
    restore_settings();
    // No idle reads the signals' pipe any more, so a hangup on the way out
    // ends the program itself: the SIGCONT the kernel sends right after it
    // cancels the stop the sanitizer's exit-time leak check attaches with and
    // waits for, forever.
    let_ending_signals_end();
}

[[noreturn]] void end_for_lost_terminal() {
    throw RunStop{.status = 1, .keep_last_words = false, .message = "ochimono: the terminal has gone away\n"};
}

void restore_now_async_safe() {
    recorder_cut_async_safe();
    if (crash_restore_length > 0) {
        [[maybe_unused]] const ssize_t n =
            write(STDOUT_FILENO, crash_restore, static_cast<std::size_t>(crash_restore_length));
    }
    if (crash_raw_on) tcsetattr(STDIN_FILENO, TCSAFLUSH, &session.saved);
}
