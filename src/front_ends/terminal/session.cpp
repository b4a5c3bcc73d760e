// The start of the terminal front end: the check that both ends are
// terminals, the settings and the signals, then the terminal taken over.
#include "front_ends/terminal/session.h"

#include <unistd.h>

#include "front_ends/terminal/terminal.h"
#include "game/console/screen_model.h"

Session session;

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
    if (tcgetattr(STDIN_FILENO, &session.saved) != 0 || !make_signal_pipe()) {
        static constexpr char message[] = "ochimono: cannot set up the terminal\n";
        write_all(STDERR_FILENO, message, sizeof message - 1);
        return false;
    }
    make_raw_settings();

    catch_signals();

    enter_raw();
    session.started = true;
    query_terminal();
    screen_model_set_mode_hook(on_mode);
    return true;
}
