// The signals: those that end the program, a stop from outside and the
// continue after it, a resize, and a crash.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "front_ends/terminal/terminal.h"
#include "machine/crash_signals.h"
#include "machine/machine.h"
#include "machine/run_stop.h"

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

// Signals that end the program once the terminal is restored, in the idle.
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2};
alignas(16) char alternate_stack[64 * 1024];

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

// The signal's own action, now: from inside its handling, where it is blocked.
void raise_as_default(int sig) {
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// A stop from outside: the terminal goes back to the shell, and comes back to
// us, redrawn, when the program continues. A stop is a pause: the game's
// time stands still from here, and the player resumes it (a replay just
// goes on).
void suspend() {
    if (!replaying()) pause_start();
    const bool was_full = session.full_screen;
    const bool was_raw = session.raw_on;
    if (was_full) hide_screen();
    restore_settings();
    raise_as_default(SIGTSTP);
    catch_signal(SIGTSTP, on_signal, SA_RESTART);
    if (was_raw) enter_raw();
    if (was_full) show_screen(false);
}

// The terminal's size, taken again. Made too small to show the game, it
// pauses it, as leaving it does: nothing plays unseen.
void follow_size() {
    if (!session.full_screen) return;
    const bool fitted = !session.display.too_small();
    int rows, columns;
    window_size(rows, columns);
    session.display.resize(rows, columns);
    session.must_draw = true;
    if (fitted && session.display.too_small() && !replaying()) pause_start();
}

// Whoever stopped us may have changed the settings; what the terminal shows
// is unknown.
void resume() {
    if (session.raw_on) tcsetattr(STDIN_FILENO, TCSADRAIN, &session.raw);
    follow_size();
}

}  // namespace

bool make_signal_pipe() {
    int* fds = session.signal_pipe;
    if (pipe(fds) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        fcntl(fds[i], F_SETFD, FD_CLOEXEC);
        fcntl(fds[i], F_SETFL, fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    }
    return true;
}

void catch_signals() {
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, nullptr);
    for (int sig : CRASH_SIGNALS) catch_signal(sig, on_crash, SA_ONSTACK | SA_RESETHAND);
    for (int sig : ending_signals) catch_signal(sig, on_signal, SA_RESTART);
    catch_signal(SIGTSTP, on_signal, SA_RESTART);
    catch_signal(SIGCONT, on_signal, SA_RESTART);
    catch_signal(SIGWINCH, on_signal, SA_RESTART);
    signal(SIGPIPE, SIG_IGN);
#ifdef OCHIMONO_SANITIZED
    __sanitizer_set_death_callback(on_sanitizer_death);
#endif
}

void let_ending_signals_end() {
    for (int sig : ending_signals) signal(sig, SIG_DFL);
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
            follow_size();
        } else {
            // The run ends here, and the signal ends the program once the
            // terminal is given back (front_end.h).
            throw RunStop{.status = 128 + sig, .signal = sig, .keep_last_words = false};
        }
    }
}
