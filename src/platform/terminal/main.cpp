// ochimono in the terminal it is started from.
#include "flow/game_main.h"
#include "platform/command_line.h"
#include "platform/terminal/session.h"

int main(int argc, char** argv) {
    const ProgramUsage usage{
        .name = "ochimono",
        .summary = "A falling-block puzzle game in the terminal it is started from (80x24 or more).",
        .details = GAME_KEYS_HELP,
    };
    CommandLine line;
    if (const auto status = read_command_line(usage, argc, argv, line)) return *status;
    if (!session_start()) return 1;
    return game_main(argc, argv);
}
