// The virtual platform: virtual time, scripted keys and timer failures, and
// the screen dump. The scenario runner (main.cpp) drives a whole program run
// with it; unit tests load a script and call game functions directly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class EventKind { keys_down, keys_up, other, dump, end };

struct Event {
    std::int64_t time;   // ms of virtual time from the start
    EventKind kind;
    std::uint16_t keys;  // KEY_* bits, for keys_down and keys_up
    int line;            // line of the script
};

struct Script {
    std::int64_t calendar = 0;        // `time N`
    std::vector<Event> events;        // sorted by time; file order within a time
    std::vector<int> fail_register;   // 1-based numbers of the registrations that fail
    std::vector<int> fail_cancel;     // ... and cancellations
    std::int64_t last_time = 0;       // largest time named by an `at` line
};

// Parses a script. On an error returns false with error = "line N: what is wrong".
bool parse_script(std::string_view text, Script& script, std::string& error);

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
// The dump format: "@ T", 25 "|row|" lines, 25 "attr R hex" lines, the cursor line.
std::string dump(std::int64_t t);
// The text of one screen row, UTF-8, 80 columns (a full-width character once).
std::string row_text(int row);

// For the scenario runner: print the last dump, the exit status and the timer
// line when the program ends (installed with on_exit).
void finish_on_exit();

}  // namespace sim
