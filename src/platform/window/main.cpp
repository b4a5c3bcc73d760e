// ochimono in a window of its own.
#include "flow/game_main.h"
#include "platform/command_line.h"
#include "platform/window/session.h"

int main(int argc, char** argv) {
    const ProgramUsage usage{
        .name = "ochimono-window",
        .summary = "A falling-block puzzle game in a window of its own (F11: full screen).",
        .details = GAME_KEYS_HELP,
    };
    CommandLine line;
    if (const auto status = read_command_line(usage, argc, argv, line)) return *status;
    if (!session_start()) return 1;
    return game_main(argc, argv);
}
