// --replay FILE [--speed N] for the front ends started from a command line:
// the options checked, the file read and the replay core (replay.h) loaded,
// and what every way out of a replay shares, said on standard error at the
// end, after the front end has given back the terminal or the window: a
// recording that was cut says so (and the program exits REPLAY_CUT_STATUS,
// front_end.h), and a replay that fell behind says the game time it dropped.
#pragma once

#include <optional>
#include <string>

#include "shared/command_line.h"

inline constexpr ProgramOption REPLAY_OPTIONS[] = {
    {"--replay", "FILE", "show the recording FILE at real speed (Q stops it)"},
    {"--speed", "N", "with --replay: at N times real speed, N being 1, 2, 4 or 8"},
};

// The status of a replay that stopped at the last line of a cut recording,
// as ochimono-sim's.
constexpr int REPLAY_CUT_STATUS = 4;

// What is wrong with the options of a replay (empty when nothing), with the
// speed they ask for: --speed not 1, 2, 4 or 8, or without --replay; --replay
// with --record.
std::string replay_options_error(const CommandLine& line, int& speed);

// Before the front end starts: nullopt when the program is to run,
// replaying when --replay is given; otherwise the status to exit with, once
// said on standard error: 2 for a usage error (--speed not 1, 2, 4 or 8, or
// without --replay; --replay with --record) and for a FILE that cannot be
// read or is malformed (the scenario runner's message).
std::optional<int> replay_start(const ProgramUsage& usage, const CommandLine& line);

// Whether the replay stopped where the recording was cut: then says so,
// once, on standard error (a front end may show it before the program
// ends), and the program's status 0 becomes REPLAY_CUT_STATUS.
bool replay_report_cut();

// At the end of a replay that dropped game time after a stall
// (replay_dropped_ticks), says how much on standard error, as the live game
// says it in its recording: "PROGRAM: FILE: the replay dropped N ticks after
// a stall". Nothing when none was dropped.
void replay_report_dropped();
