// ochimono in a window of its own.
#include <string>

#include "flow/game_main.h"
#include "platform/command_line.h"
#include "platform/record/tap.h"
#include "platform/script/replay_option.h"
#include "platform/window/session.h"
#include "platform/window/timer.h"

namespace {

constexpr ProgramOption OPTIONS[] = {TAP_OPTIONS[0], TAP_OPTIONS[1], REPLAY_OPTIONS[0], REPLAY_OPTIONS[1]};

}  // namespace

int main(int argc, char** argv) {
    const ProgramUsage usage{
        .name = "ochimono-window",
        .summary = "A falling-block puzzle game in a window of its own (F11: full screen).",
        .options = OPTIONS,
        .details = GAME_KEYS_HELP,
    };
    CommandLine line;
    if (const auto status = read_command_line(usage, argc, argv, line)) return *status;
    if (const auto status = tap_check_options(usage, line)) return *status;
    if (const auto status = replay_start(usage, line)) return *status;
    if (!tap_start(usage, line, session_start, timer_running, true)) return 1;
    return game_main(argc, argv);
}
