// The virtual platform: virtual time, scripted keys and timer failures, and
// the screen dump. The scenario runner (main.cpp) drives a whole program run
// with it; unit tests load a script and call game functions directly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/script/dump.h"
#include "platform/script/script.h"

namespace sim {

// Starts a run: virtual time 0, no key held, no timer, the screen model reset,
// and the script's events, failures and calendar time in force. Game state
// (board, counters, keys_down, tick_count ...) is not touched.
void load(const Script& script);
// Same as load with a script parsed from text; a bad script is a fatal error.
void load(std::string_view script_text);

std::int64_t now();            // virtual time of the last wake-up, ms
bool timer_registered();       // whether a registered timer is running
int registrations();           // timer registrations so far (successful or not)
std::int64_t wakeups();        // returns from idle so far

// Where scripted dumps and the last dump go (stdout unless changed).
void set_output(std::FILE* out);

// A whole program run in this process, as ochimono-sim runs it: output
// gets what the runner prints. It can run again and again, one at a time.
struct Outcome {
    int status = 0;                  // the runner's exit status
    bool stopped_by_script = false;  // the script's end (status 0), a cut (4) or a runaway (3)
    std::int64_t end_ms = 0;         // virtual time at the end
};
Outcome run_script(const Script& script, std::string& output);
// Whether a run_script is running, and the program's exit inside it: it
// ends the run with that status, as an exit ends the runner.
bool running_in_process();
[[noreturn]] void end_in_process(int status);

// For the scenario runner: print the last dump, the exit status and the timer
// line when the program ends (installed with on_exit).
void finish_on_exit();

}  // namespace sim
