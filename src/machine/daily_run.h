// A run of a day's pieces (--daily [DATE] in the terminal and the window,
// "Today's pieces" on the page). The machine answers the day's seed
// (shared/daily.h) for the calendar time, which the recording's `time` line
// keeps as always; the game cannot tell. And the run is one game: the game
// still offers another at its GAME OVER prompt, but from the moment the
// prompt first shows Space no longer reaches it (a second game would go on
// with other pieces), so Q is the way on. Replays are not daily runs: their
// keys and calendar are the recording's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/input/key_codec.h"
#include "shared/command_line.h"

inline constexpr ProgramOption DAILY_OPTION = {"--daily", "[DATE]",
                                               "play one game of today's pieces (UTC), or of DATE's (YYYY-MM-DD)"};

// From the command line, before the front end starts: nullopt when the
// program is to run (a daily run with --daily); otherwise the status of the
// usage error once said, 2: a DATE that is not one, --daily with --replay.
std::optional<int> daily_start(const ProgramUsage& usage, const CommandLine& line);
// From now on the run plays the pieces of date (YYYY-MM-DD), or today's
// (UTC) for an empty one; false, and nothing changes, for a date that is not one.
bool daily_run_of(std::string_view date);
// From now on the run plays the pieces of the day of seed (a day's seed);
// today: whether that is today's.
void daily_run_start(std::int64_t seed, bool today);
// The run is no daily one, as at the start: for a process that runs the
// program more than once.
void daily_run_off();

// The calendar time the machine answers: the day's seed in a daily run, else now.
std::int64_t daily_run_calendar(std::int64_t now);
// The keys that reach the game of those the devices hold: without Space
// once a daily run's game is over.
KeyBits daily_run_keys(KeyBits held);
// A daily run's one game is over: its GAME OVER prompt has shown.
bool daily_run_over();
// What the run is: "Today's pieces, 2027-01-05", or "The pieces of
// 2027-01-05" for another day; empty for a run that is not a daily one.
std::string daily_run_name();
// What a front end says of a daily run in its line or title bar: its name,
// and once the game is over what comes next ("... - one game: Q ends").
// Read often: it is made only when it changes.
const std::string& daily_run_line();
