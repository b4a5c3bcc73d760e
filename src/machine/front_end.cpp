/*
 * Takes a front end from its command line to the program's exit status. The option checks run
 * first and may each end the program; then the machine is reset, the recording and front end are
 * started, and the game runs. A normal return and a thrown RunStop both lead to end_run, which
 * closes everything in a fixed order.
 */
#include "machine/front_end.h"

#include <signal.h>

#include <cstdio>

#include "game/flow/game_main.h"
#include "machine/daily_run.h"
#include "machine/machine.h"
#include "machine/record/tap.h"
#include "machine/run_stop.h"
#include "machine/script/replay_option.h"
#include "shared/command_line.h"
#include "shared/quoted.h"

namespace {

constexpr ProgramOption OPTIONS[] = {TAP_OPTIONS[0], TAP_OPTIONS[1], REPLAY_OPTIONS[0], REPLAY_OPTIONS[1],
                                     DAILY_OPTION};

// Once a daily run's game is over and the front end is given back: what it
// was, and where its recording goes next.
void say_daily_run(const FrontEnd& front_end, const CommandLine& line) {
    // Also false for a run that is not daily, so past this point the name is not empty and what[0]
    // exists.
    if (!daily_run_over()) return;
    const std::string name(front_end.name);
    std::string what = daily_run_name();
    what[0] = static_cast<char>(what[0] - 'A' + 'a');  // "Today's pieces" mid-sentence
    std::string words = name + ": " + what + ", one game";
    if (const auto record = line.value("--record"))
        words += ", recorded in " + quoted_path(*record) + ": " + name + " --replay shows it, and a board ranks it";
    else
        words += "; with --record FILE it keeps a recording for a replay and the board";
    std::fprintf(stderr, "%s\n", words.c_str());
}

int end_run(const FrontEnd& front_end, const CommandLine& line, bool game_ended, int status, const RunStop& stop) {
    if (game_ended)
        machine_end(status);
    else
        recorder_cut();
    front_end.finish(game_ended || stop.keep_last_words);
    if (stop.message) std::fputs(stop.message, stderr);
    say_daily_run(front_end, line);
    // Both reports are made before any return or signal, so each is given whatever the status
    // turns out to be.
    const bool incomplete = recorder_report_incomplete();
    replay_report_dropped();
    const bool cut = replay_report_cut();
    // A signal's default action ends the process without flushing stdio, so pending output has to
    // go out before the raise.
    std::fflush(nullptr);
    if (stop.signal != 0) {
        // With the default action restored, raise ends the program by the signal itself instead of
        // entering a handler again.
        signal(stop.signal, SIG_DFL);
        raise(stop.signal);
    }
    if (!game_ended) status = stop.status;
    // Only a status of 0 is replaced, and an incomplete recording takes precedence over a cut
    // replay.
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
    // Here and below the test is whether a status is present, not its value: a status of 0 also
    // ends the program.
    if (const auto status = read_command_line(usage, argc, argv, line)) return *status;
    if (const auto status = tap_check_options(usage, line)) return *status;
    if (const auto status = daily_start(usage, line)) return *status;
    if (const auto status = replay_start(usage, line)) return *status;
    // Comes before the game can idle or register a timer, as it replaces the whole machine state
    // and resets the prompts.
    machine_start(front_end.port(), replay_report_cut);
    try {
        // A recording is created before the front end starts and kept only
        // for one that does.
        if (!tap_start(usage, line, front_end.start, front_end.catch_crashes)) return 1;
        const int status = game_main(argc, argv);
        // In a replay this may hold the last screen until the player stops, so it must precede
        // end_run, which gives the front end back.
        machine_game_ended();
        return end_run(front_end, line, true, status, RunStop{});
    } catch (const RunStop& stop) {
        // The 0 is not used as the result: with game_ended false, end_run takes the status from
        // stop.
        return end_run(front_end, line, false, 0, stop);
    }
}
