/*
 * Checks the replay options against each other, then reads and loads the script they name.
 * replay_start returns nothing when the program may go on, and a status when it must stop. It
 * keeps the program's name and the path in file, from which replay_report_cut later builds its
 * message.
 */
#include "platform/script/replay_option.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "platform/quoted.h"
#include "platform/script/replay.h"
#include "platform/script/script_file.h"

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
    const auto speed = line.value("--speed");
    if (replay && line.value("--record")) return report_usage_error(usage, "--record and --replay exclude each other");
    // Checked before the return for no --replay, which would otherwise let a stray --speed pass in
    // silence.
    if (speed && !replay) return report_usage_error(usage, "--speed goes with --replay");
    if (!replay) return std::nullopt;
    int times = 1;
    // "To the end" is for a front end with a control for it, not an option.
    if (speed) {
        const auto [end, error] = std::from_chars(speed->data(), speed->data() + speed->size(), times);
        // The number must fill the whole word: "2x" parses as 2 but stops short of the end. 0
        // needs its own test because replay_set_speed accepts it. That call already sets the
        // speed; its time of 0 goes unused, as no replay has started yet.
        if (error != std::errc{} || end != speed->data() + speed->size() || times == REPLAY_TO_THE_END ||
            replay_set_speed(times, 0) < 0)
            return report_usage_error(usage, "--speed takes 1, 2, 4 or 8, not " + quoted(*speed));
    }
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
    // A cut replay returns true on each call, but its message is printed only once.
    if (file.reported) return true;
    file.reported = true;
    std::fprintf(stderr, "%s: %s: %s\n", file.program.c_str(), script_file_name(file.path).c_str(), replay_cut_message().c_str());
    return true;
}
