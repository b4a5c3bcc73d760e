// The scenario script: one command a line, times in ms of virtual time. The
// scenario runner plays it, and so does the terminal's replay of a recording.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The latest time a script may name: 1,000 hours, far beyond any session, so
// that a typing slip cannot make the runner simulate for days.
constexpr std::int64_t MAX_TIME_MS = std::int64_t{1000} * 3600 * 1000;
// The recording format this program writes and reads (`recording 1 ...`).
constexpr int RECORDING_FORMAT = 1;

enum class EventKind { keys_down, keys_up, other, dump, end };

struct Event {
    std::int64_t time;  // ms of virtual time from the start
    EventKind kind;
    std::uint16_t keys;  // KEY_* bits, for keys_down and keys_up
    int line;            // line of the script
};

struct Script {
    std::int64_t calendar = 0;       // `time N`
    std::vector<Event> events;       // sorted by time; file order within a time
    std::vector<int> fail_register;  // 1-based numbers of the registrations that fail
    std::vector<int> fail_cancel;    // ... and cancellations
    std::int64_t last_time = 0;      // largest time named by an `at` line
    bool recording = false;          // begins with the `recording` line of a program's recording
};

// Parses a script. On an error returns false with error = "line N: what is wrong".
bool parse_script(std::string_view text, Script& script, std::string& error);

// A script with no `end` stops, as a runaway, when the program has not ended
// this long after its last line (or has nothing left to wait for), with this
// message.
inline constexpr std::int64_t RUNAWAY_MS = 3600 * 1000;
inline constexpr const char* RUNAWAY_MESSAGE = "the program has not ended an hour after the script's last line";

// A recording with no `end`: cut short by a signal, a crash or a full disk.
bool recording_cut(const Script& script);
// What the runner and the replays say of one: "the recording was cut short ...".
std::string recording_cut_message(const Script& script);

}  // namespace sim
