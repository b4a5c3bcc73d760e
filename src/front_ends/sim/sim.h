// The virtual platform: virtual time, scripted keys and timer failures, and
// the screen dump. run_script runs a whole program on it, as ochimono-sim
// does; unit tests load a script and call game functions directly.
//
// Running recordings in-process, one after another (a service that checks
// what it is sent, a test):
//
//     sim::Script script;
//     std::string error, output;
//     if (!sim::parse_script(text, script, error)) ...;  // "line N: what is wrong"
//     const sim::RunOutcome outcome = sim::run_script(script, output);
//     // outcome.end: the program exited (outcome.status is its status), or
//     // the script's end, a cut recording or the runaway hour stopped it;
//     // output: what ochimono-sim prints on standard output, byte for byte;
//     // score, lines and level (engine/counters.h) stand where the run ended.
//
// Each run starts from the program's first state (game_reset), so that run
// N + 1 is exactly what a fresh process would do. Everything runs on the
// calling thread; runs must not overlap.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "machine/script/dump.h"
#include "machine/script/script.h"

namespace sim {

// How a run ended, and the status ochimono-sim exits with for it.
enum class RunEnd {
    exited,      // the program ended by itself: status is its own
    script_end,  // the script's `end`: status 0
    cut,         // a recording cut short, stopped just after its last line: status 4
    runaway,     // not ended an hour after the script's last line: status 3
};

struct RunOutcome {
    RunEnd end = RunEnd::exited;
    int status = 0;
    // What ochimono-sim says on standard error after its name and ": ": why
    // a cut recording or a runaway stopped; empty for the other ends.
    std::string message;
    std::int64_t time = 0;          // virtual time at the end, ms
    bool timer_registered = false;  // a timer outlived the program
};

inline constexpr int CUT_STATUS = 4;
inline constexpr int RUNAWAY_STATUS = 3;

// Runs the program from a clean start on script; appends what ochimono-sim
// prints on standard output to output (the dumps, the last one, and the
// exit and timer lines).
RunOutcome run_script(const Script& script, std::string& output);
// The same, writing to out as it goes (ochimono-sim itself: dumps can be
// many more than memory holds).
RunOutcome run_script(const Script& script, std::FILE* out);

// Starts a run: virtual time 0, no key held, no timer, the screen model reset,
// and the script's events, failures and calendar time in force. Game state
// (board, counters, keys_down, tick_count ...) is not touched.
void load(const Script& script);
// Same as load with a script parsed from text; a bad script is a fatal error.
void load(std::string_view script_text);
// The run's virtual time, its timer and its wake-ups so far are the
// replay's: replay_now_ms, replay_timer_registered, replay_registrations
// and replay_wakeups (machine/machine.h).

// Where scripted dumps go outside run_script (stdout unless changed).
void set_output(std::FILE* out);

}  // namespace sim
