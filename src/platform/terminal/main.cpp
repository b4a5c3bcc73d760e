// ochimono in the terminal it is started from.
#include "flow/game_main.h"
#include "platform/command_line.h"
#include "platform/record/tap.h"
#include "platform/script/replay_option.h"
#include "platform/terminal/session.h"
#include "platform/terminal/timer.h"

namespace {

constexpr ProgramOption OPTIONS[] = {TAP_OPTIONS[0], TAP_OPTIONS[1], REPLAY_OPTIONS[0], REPLAY_OPTIONS[1]};

}  // namespace

int main(int argc, char** argv) {
    const ProgramUsage usage{
        .name = "ochimono",
        .summary = "A falling-block puzzle game in the terminal it is started from (80x24 or more).",
        .options = OPTIONS,
        .details = GAME_KEYS_HELP,
    };
    CommandLine line;
    if (const auto status = read_command_line(usage, argc, argv, line)) return *status;
    if (const auto status = tap_check_options(usage, line)) return *status;
    if (const auto status = replay_start(usage, line)) return *status;
    // The files before the terminal: a recording is kept only for a session
    // that starts, and the session's crash handlers cut it themselves.
    if (!tap_start(usage, line, session_start, timer_running, false)) return 1;
    return game_main(argc, argv);
}
