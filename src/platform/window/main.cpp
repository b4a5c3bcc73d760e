// ochimono in a window of its own.
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "flow/game_main.h"
#include "platform/command_line.h"
#include "platform/record/recorder.h"
#include "platform/window/session.h"
#include "platform/window/timer.h"

namespace {

constexpr ProgramOption OPTIONS[] = {
    {"--record", "FILE", "write the game to FILE, a script for ochimono-sim"},
    {"--force", "", "with --record: replace FILE if it exists"},
};

void finish_recording(int status, void*) { recorder_finish_exit(status, timer_running()); }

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
    const auto record = line.value("--record");
    if (line.has("--force") && !record) return report_usage_error(usage, "--force goes with --record");
    const std::string path = record ? std::string(*record) : std::string();
    if (record) {
        std::string message;
        if (!recorder_open(path.c_str(), line.has("--force"), version_text(usage), message)) {
            std::fprintf(stderr, "ochimono-window: %s\n", message.c_str());
            return 1;
        }
    }
    if (!session_start()) {
        recorder_discard(path.c_str());
        return 1;
    }
    recorder_started();
    if (record) {
        recorder_catch_crashes();
        on_exit(finish_recording, nullptr);
    }
    return game_main(argc, argv);
}
