// The scenario script: one command a line, times in ms of virtual time.
#include <algorithm>
#include <charconv>
#include <string_view>

#include "input/key_codec.h"
#include "platform/quoted.h"
#include "platform/script/script.h"

namespace sim {

namespace {

// Accepts a word of decimal digits and nothing else, so a parsed value is never negative. The sign
// is tested first because from_chars would take a minus. "12x" fails since ptr stops before the x,
// and a number too large for 64 bits fails through ec. After a failure value may still have
// changed: "12x" leaves 12 in it.
bool parse_number(const std::string& word, std::int64_t& value) {
    if (word.empty() || word[0] == '-' || word[0] == '+') return false;
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// The words of a line, split at white space as a stream would split them
// (no stream: they would make the web page's build much larger).
std::vector<std::string> words_of(std::string_view line) {
    constexpr std::string_view SPACE = " \t\n\v\f\r";
    std::vector<std::string> words;
    for (std::size_t at = line.find_first_not_of(SPACE); at != std::string_view::npos;) {
        const std::size_t end = line.find_first_of(SPACE, at);
        words.emplace_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        // A word that runs to the end of the line leaves npos here, which ends the loop. A blank
        // line never enters it and gives no words.
        at = end == std::string_view::npos ? end : line.find_first_not_of(SPACE, end);
    }
    return words;
}

// key_named answers 0 for a name it does not know, so 0 can never stand for a key here.
bool key_bit(const std::string& name, std::uint16_t& bit) {
    bit = key_named(name);
    return bit != 0;
}

// Returns an empty string when the line is good, else what is wrong with it.
// first: no command came before this line.
std::string parse_line(const std::vector<std::string>& w, int line, bool first, Script& s) {
    // There is always a first word: parse_script skips lines that have none.
    const std::string& cmd = w[0];
    if (cmd == "recording") {
        // Any accepted command clears first, so a second 'recording' line is refused as well.
        if (!first) return "'recording' comes first, before every other command";
        std::int64_t format = 0;
        if (w.size() < 2 || !parse_number(w[1], format)) return "'recording' needs the format's number";
        if (format != RECORDING_FORMAT)
            return "a recording of format " + quoted(w[1]) + ", which this program cannot read (it reads format " +
                   std::to_string(RECORDING_FORMAT) + ")";
        s.recording = true;  // the words after the number name the program that wrote it
        return "";
    }
    if (cmd == "time") {
        if (w.size() != 2) return "'time' takes one number of seconds";
        // The number goes straight into the script, so with several 'time' lines the last one
        // counts.
        if (!parse_number(w[1], s.calendar)) return quoted(w[1]) + " is not a number of seconds";
        return "";
    }
    if (cmd == "fail") {
        if (w.size() != 3 || (w[1] != "register" && w[1] != "cancel"))
            return "expected 'fail register N' or 'fail cancel N'";
        std::int64_t n = 0;
        // The upper limit also keeps the number within an int for the cast below.
        if (!parse_number(w[2], n) || n < 1 || n > 1000000) return quoted(w[2]) + " is not a call number from 1";
        (w[1] == "register" ? s.fail_register : s.fail_cancel).push_back(static_cast<int>(n));
        return "";
    }
    if (cmd != "at") return "unknown command " + quoted(cmd);
    if (w.size() < 3) return "'at' needs a time and an action";
    // Zeroed so that keys starts empty for the bits added below and stays 0 for actions without
    // keys.
    Event e{};
    e.line = line;
    if (!parse_number(w[1], e.time) || e.time > MAX_TIME_MS)
        return quoted(w[1]) + " is not a time in milliseconds up to " + std::to_string(MAX_TIME_MS) + " (1,000 hours)";
    const std::string& action = w[2];
    if (action == "down" || action == "up") {
        if (w.size() < 4) return "'" + action + "' needs at least one key";
        e.kind = action == "down" ? EventKind::keys_down : EventKind::keys_up;
        for (std::size_t i = 3; i < w.size(); ++i) {
            std::uint16_t bit = 0;
            if (!key_bit(w[i], bit)) return "unknown key " + quoted(w[i]) + " (left right up down space q)";
            // All keys of a line share one event, and naming a key twice changes nothing.
            e.keys |= bit;
        }
    } else if (action == "other" || action == "dump" || action == "end") {
        if (w.size() != 3) return "'" + action + "' takes nothing after it";
        e.kind = action == "other" ? EventKind::other : action == "dump" ? EventKind::dump : EventKind::end;
    } else {
        return "unknown action " + quoted(action) + " (down up other dump end)";
    }
    s.events.push_back(e);
    // Lines may come in any order of time, so this keeps the largest: "at 500" followed by "at
    // 200" leaves 500. A recording without an end is stopped by this value.
    s.last_time = std::max(s.last_time, e.time);
    return "";
}

}  // namespace

bool parse_script(std::string_view text, Script& script, std::string& error) {
    // Filled apart from the caller's script, which stays untouched when a line is bad.
    Script s;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // the byte-order mark some editors write
    int line = 0;
    bool first = true;
    while (!text.empty()) {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the line in the file.
        ++line;
        const std::size_t newline = text.find('\n');
        // Without a newline this takes the rest of the text, so the last line need not end in one.
        std::string_view raw = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        // A # starts a comment anywhere in a line. A line with only a comment ends up without
        // words and leaves first as it was, so the comment at the top of a recording may stand
        // before its 'recording' line.
        raw = raw.substr(0, raw.find('#'));
        const std::vector<std::string> w = words_of(raw);
        if (w.empty()) continue;
        if (std::string what = parse_line(w, line, first, s); !what.empty()) {
            error = "line " + std::to_string(line) + ": " + what;
            return false;
        }
        first = false;
    }
    // The sort must be stable: "at 100 down left" followed by "at 100 up left" has to stay a press
    // and then a release.
    std::stable_sort(s.events.begin(), s.events.end(),
                     [](const Event& a, const Event& b) { return a.time < b.time; });
    script = std::move(s);
    return true;
}

// A script without a 'recording' line is never cut, even when it has no end. Only a recording is
// expected to close with one, and an end at any time in it is enough.
bool recording_cut(const Script& script) {
    return script.recording && std::none_of(script.events.begin(), script.events.end(),
                                            [](const Event& e) { return e.kind == EventKind::end; });
}

std::string recording_cut_message(const Script& script) {
    return "the recording was cut short (it has no end line): it stops after its last line, at " +
           std::to_string(script.last_time) + " ms";
}

}  // namespace sim
