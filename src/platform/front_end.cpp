/*
 * Turns a command line into a running game. One usage record, built from the front end's own name
 * and summary and the shared options, goes to each check in turn. A --record given together with
 * --replay is refused in replay_start, before tap_start can create a file.
 */
#include "platform/front_end.h"

#include "flow/game_main.h"
#include "platform/command_line.h"
#include "platform/record/tap.h"
#include "platform/script/replay_option.h"

namespace {

constexpr ProgramOption OPTIONS[] = {TAP_OPTIONS[0], TAP_OPTIONS[1], REPLAY_OPTIONS[0], REPLAY_OPTIONS[1]};

}  // namespace

int run_front_end(const FrontEnd& front_end, int argc, char** argv) {
    const ProgramUsage usage{
        .name = front_end.name,
        .summary = front_end.summary,
        .options = OPTIONS,
        .details = GAME_KEYS_HELP,
    };
    CommandLine line;
    // The test is for a status being present, not for its value, so a status of 0 ends the program
    // here too.
    if (const auto status = read_command_line(usage, argc, argv, line)) return *status;
    if (const auto status = tap_check_options(usage, line)) return *status;
    if (const auto status = replay_start(usage, line)) return *status;
    // A recording is created before the front end starts and kept only for
    // one that does.
    if (!tap_start(usage, line, front_end.start, front_end.timer_registered, front_end.catch_crashes)) return 1;
    return game_main(argc, argv);
}
