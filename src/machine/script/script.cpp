// The scenario script: one command a line, times in ms of virtual time.
#include <algorithm>
#include <charconv>
#include <string_view>

#include "game/input/key_codec.h"
#include "machine/script/script.h"
#include "shared/quoted.h"

namespace sim {

namespace {

bool parse_number(std::string_view word, std::int64_t& value) {
    if (word.empty() || word[0] == '-' || word[0] == '+') return false;
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// The words of a line one at a time, split at white space as a stream would
// split them (no stream: it would make the web page's build much larger).
// Read one by one, so that a line is refused at its first bad word whatever
// follows it.
class Words {
public:
    explicit Words(std::string_view line) : rest_(line) {}
    // The next word; empty once there is none.
    std::string_view next() {
        std::size_t at = 0;
        while (at < rest_.size() && space(rest_[at])) ++at;
        std::size_t end = at;
        while (end < rest_.size() && !space(rest_[end])) ++end;
        const std::string_view word = rest_.substr(at, end - at);
        rest_.remove_prefix(end);
        return word;
    }
    bool done() const { return std::all_of(rest_.begin(), rest_.end(), space); }

private:
    // A character test, not find_first_of over a set: the parse runs on
    // every recording the board takes, and that searched the set per character.
    static bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    std::string_view rest_;
};

// Returns an empty string when the line is good, else what is wrong with it.
// first: no command came before this line.
std::string parse_line(std::string_view cmd, Words& w, int line, bool first, Script& s) {
    if (cmd == "recording") {
        if (!first) return "'recording' comes first, before every other command";
        const std::string_view number = w.next();
        std::int64_t format = 0;
        if (!parse_number(number, format)) return "'recording' needs the format's number";
        if (format != RECORDING_FORMAT)
            return "a recording of format " + quoted_word(number) +
                   ", which this program cannot read (it reads format " + std::to_string(RECORDING_FORMAT) + ")";
        s.recording = true;  // the words after the number name the program that wrote it
        return "";
    }
    if (cmd == "time") {
        const std::string_view seconds = w.next();
        if (seconds.empty() || !w.done()) return "'time' takes one number of seconds";
        if (!parse_number(seconds, s.calendar)) return quoted_word(seconds) + " is not a number of seconds";
        return "";
    }
    if (cmd == "fail") {
        const std::string_view which = w.next();
        const std::string_view number = w.next();
        if ((which != "register" && which != "cancel") || number.empty() || !w.done())
            return "expected 'fail register N' or 'fail cancel N'";
        std::int64_t n = 0;
        if (!parse_number(number, n) || n < 1 || n > 1000000)
            return quoted_word(number) + " is not a call number from 1";
        (which == "register" ? s.fail_register : s.fail_cancel).push_back(static_cast<int>(n));
        return "";
    }
    if (cmd != "at") return "unknown command " + quoted_word(cmd);
    const std::string_view time = w.next();
    const std::string_view action = w.next();
    if (action.empty()) return "'at' needs a time and an action";
    Event e{};
    e.line = line;
    if (!parse_number(time, e.time) || e.time > MAX_TIME_MS)
        return quoted_word(time) + " is not a time in milliseconds up to " + std::to_string(MAX_TIME_MS) +
               " (1,000 hours)";
    if (action == "down" || action == "up") {
        e.kind = action == "down" ? EventKind::keys_down : EventKind::keys_up;
        for (std::string_view key = w.next(); !key.empty(); key = w.next()) {
            const std::uint16_t bit = key_named(key);
            if (bit == 0) return "unknown key " + quoted_word(key) + " (left right up down space q)";
            e.keys |= bit;
        }
        if (e.keys == 0) return "'" + std::string(action) + "' needs at least one key";
    } else if (action == "other" || action == "dump" || action == "end") {
        if (!w.done()) return "'" + std::string(action) + "' takes nothing after it";
        e.kind = action == "other" ? EventKind::other : action == "dump" ? EventKind::dump : EventKind::end;
    } else {
        return "unknown action " + quoted_word(action) + " (down up other dump end)";
    }
    s.events.push_back(e);
    s.last_time = std::max(s.last_time, e.time);
    return "";
}

}  // namespace

bool parse_script(std::string_view text, Script& script, std::string& error) {
    Script s;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // the byte-order mark some editors write
    int line = 0;
    bool first = true;
    while (!text.empty()) {
        ++line;
        const std::size_t newline = text.find('\n');
        std::string_view raw = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        raw = raw.substr(0, raw.find('#'));
        Words w(raw);
        const std::string_view command = w.next();
        if (command.empty()) continue;
        if (std::string what = parse_line(command, w, line, first, s); !what.empty()) {
            error = "line " + std::to_string(line) + ": " + what;
            return false;
        }
        first = false;
    }
    std::stable_sort(s.events.begin(), s.events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    script = std::move(s);
    return true;
}

bool recording_cut(const Script& script) {
    return script.recording && std::none_of(script.events.begin(), script.events.end(),
                                            [](const Event& e) { return e.kind == EventKind::end; });
}

std::string recording_cut_message(const Script& script) {
    return "the recording was cut short (it has no end line): it stops after its last line, at " +
           std::to_string(script.last_time) + " ms";
}

}  // namespace sim
