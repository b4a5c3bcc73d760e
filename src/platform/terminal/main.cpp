// ochimono in the terminal it is started from.
#include <cstdio>
#include <string>

#include "flow/game_main.h"
#include "platform/command_line.h"
#include "platform/record/tap.h"
#include "platform/script/replay.h"
#include "platform/script/script_file.h"
#include "platform/terminal/session.h"
#include "platform/terminal/timer.h"

namespace {

constexpr ProgramOption OPTIONS[] = {
    TAP_OPTIONS[0],
    TAP_OPTIONS[1],
    {"--replay", "FILE", "show the recording FILE at real speed (Q stops it)"},
};

// A malformed recording gets the scenario runner's message, and its status.
int load_replay(const std::string& path) {
    std::string text, error;
    if (!read_script_file(path, text, error)) {
        std::fprintf(stderr, "ochimono: %s\n", error.c_str());
        return 2;
    }
    if (!replay_load(text, error)) {
        std::fprintf(stderr, "ochimono: %s: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    return 0;
}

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
    const auto record = line.value("--record");
    const auto replay = line.value("--replay");
    if (record && replay) return report_usage_error(usage, "--record and --replay exclude each other");
    if (const auto status = tap_check_options(usage, line)) return *status;
    if (replay)
        if (const int status = load_replay(std::string(*replay))) return status;
    // The files before the terminal: a recording is kept only for a session
    // that starts, and the session's crash handlers cut it themselves.
    if (!tap_start(usage, line, session_start, timer_running, false)) return 1;
    return game_main(argc, argv);
}
