/*
 * Takes a replay from its command-line options to its closing messages. replay_start checks the
 * options, sets the speed, then reads the recording and hands its text to the replay core. The
 * program name and path it stores in `file` open the messages of both report functions, so it has
 * to run before them.
 */
#include "machine/script/replay_option.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "machine/script/replay.h"
#include "machine/script/script_file.h"
#include "shared/quoted.h"

std::string replay_options_error(const CommandLine& line, int& speed) {
    const auto replay = line.value("--replay");
    const auto given = line.value("--speed");
    if (replay && line.value("--record")) return "--record and --replay exclude each other";
    if (given && !replay) return "--speed goes with --replay";
    speed = 1;
    if (!given) return "";
    // "To the end" is for a front end with a control for it, not an option.
    const auto [end, error] = std::from_chars(given->data(), given->data() + given->size(), speed);
    // from_chars leaves speed at 1 when it finds no number, so the value test alone would let
    // "fast" through. "2x" parses as 2, and the end test refuses it.
    if (error != std::errc{} || end != given->data() + given->size() ||
        (speed != 1 && speed != 2 && speed != 4 && speed != 8))
        return "--speed takes 1, 2, 4 or 8, not " + quoted_word(*given);
    return "";
}

namespace {

struct ReplayFile {
    std::string program;
    std::string path;
    bool reported = false;
};

ReplayFile file;

}  // namespace

std::optional<int> replay_start(const ProgramUsage& usage, const CommandLine& line) {
    const auto replay = line.value("--replay");
    int times = 1;
    // Checked even without --replay, so that a lone --speed is refused before the early return
    // below.
    if (const std::string wrong = replay_options_error(line, times); !wrong.empty())
        return report_usage_error(usage, wrong);
    if (!replay) return std::nullopt;
    replay_set_speed(times, 0);
    file.program = std::string(usage.name);
    file.path = std::string(*replay);
    std::string text, error;
    if (!read_script_file(file.path, text, error)) {
        std::fprintf(stderr, "%s: %s\n", file.program.c_str(), error.c_str());
        return 2;
    }
    if (!replay_load(text, error)) {
        std::fprintf(stderr, "%s: %s: %s\n", file.program.c_str(), script_file_name(file.path).c_str(), error.c_str());
        return 2;
    }
    return std::nullopt;
}

bool replay_report_cut() {
    if (!replay_cut()) return false;
    // Later calls still return true, so the caller can settle its exit status after the message
    // was shown.
    if (file.reported) return true;
    file.reported = true;
    std::fprintf(stderr, "%s: %s: %s\n", file.program.c_str(), script_file_name(file.path).c_str(),
                 replay_cut_message().c_str());
    return true;
}

void replay_report_dropped() {
    const std::int64_t dropped = replay_dropped_ticks();
    if (dropped == 0) return;
    std::fprintf(stderr, "%s: %s: the replay dropped %lld ticks after a stall\n", file.program.c_str(),
                 script_file_name(file.path).c_str(), static_cast<long long>(dropped));
}
