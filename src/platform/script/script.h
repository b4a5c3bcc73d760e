// The scenario script: one command a line, times in ms of virtual time. The
// scenario runner plays it, and so does the terminal's replay of a recording.
#pragma once

#include <cstdint>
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

}  // namespace sim
