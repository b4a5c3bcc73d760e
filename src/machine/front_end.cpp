#include "machine/front_end.h"

#include <signal.h>

#include <cstdio>

#include "game/flow/game_main.h"
#include "machine/machine.h"
#include "machine/record/tap.h"
#include "machine/run_stop.h"
#include "machine/script/replay_option.h"
#include "shared/command_line.h"

namespace {

constexpr ProgramOption OPTIONS[] = {TAP_OPTIONS[0], TAP_OPTIONS[1], REPLAY_OPTIONS[0], REPLAY_OPTIONS[1]};

int end_run(const FrontEnd& front_end, bool game_ended, int status, const RunStop& stop) {
    if (game_ended)
        machine_end(status);
    else
        recorder_cut();
    front_end.finish(game_ended || stop.keep_last_words);
    if (stop.message) std::fputs(stop.message, stderr);
    const bool incomplete = recorder_report_incomplete();
    const bool cut = replay_report_cut();
    std::fflush(nullptr);
    if (stop.signal != 0) {
        signal(stop.signal, SIG_DFL);
        raise(stop.signal);
    }
    if (!game_ended) status = stop.status;
    if (status == 0 && incomplete) return RECORDING_INCOMPLETE_STATUS;
    if (status == 0 && cut) return REPLAY_CUT_STATUS;
    return status;
}

}  // namespace

int run_front_end(const FrontEnd& front_end, int argc, char** argv) {
    const ProgramUsage usage{
        .name = front_end.name,
        .summary = front_end.summary,
        .options = OPTIONS,
        .details = GAME_KEYS_HELP,
    };
    CommandLine line;
    if (const auto status = read_command_line(usage, argc, argv, line)) return *status;
    if (const auto status = tap_check_options(usage, line)) return *status;
    if (const auto status = replay_start(usage, line)) return *status;
    machine_start(front_end.port(), replay_report_cut);
    try {
        // A recording is created before the front end starts and kept only
        // for one that does.
        if (!tap_start(usage, line, front_end.start, front_end.catch_crashes)) return 1;
        const int status = game_main(argc, argv);
        machine_game_ended();
        return end_run(front_end, true, status, RunStop{});
    } catch (const RunStop& stop) {
        return end_run(front_end, false, 0, stop);
    }
}
