// The scenario script: one command a line, times in ms of virtual time.
#include <algorithm>
#include <charconv>
#include <sstream>

#include "input/key_codec.h"
#include "platform/script/script.h"

namespace sim {

namespace {

bool parse_number(const std::string& word, std::int64_t& value) {
    if (word.empty() || word[0] == '-' || word[0] == '+') return false;
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    return ec == std::errc() && ptr == end;
}

bool key_bit(const std::string& name, std::uint16_t& bit) {
    bit = key_named(name);
    return bit != 0;
}

// Returns an empty string when the line is good, else what is wrong with it.
std::string parse_line(const std::vector<std::string>& w, int line, Script& s) {
    const std::string& cmd = w[0];
    if (cmd == "time") {
        if (w.size() != 2) return "'time' takes one number of seconds";
        if (!parse_number(w[1], s.calendar)) return "'" + w[1] + "' is not a number of seconds";
        return "";
    }
    if (cmd == "fail") {
        if (w.size() != 3 || (w[1] != "register" && w[1] != "cancel"))
            return "expected 'fail register N' or 'fail cancel N'";
        std::int64_t n = 0;
        if (!parse_number(w[2], n) || n < 1 || n > 1000000) return "'" + w[2] + "' is not a call number from 1";
        (w[1] == "register" ? s.fail_register : s.fail_cancel).push_back(static_cast<int>(n));
        return "";
    }
    if (cmd != "at") return "unknown command '" + cmd + "'";
    if (w.size() < 3) return "'at' needs a time and an action";
    Event e{};
    e.line = line;
    if (!parse_number(w[1], e.time) || e.time > (std::int64_t{1} << 50))
        return "'" + w[1] + "' is not a time in milliseconds";
    const std::string& action = w[2];
    if (action == "down" || action == "up") {
        if (w.size() < 4) return "'" + action + "' needs at least one key";
        e.kind = action == "down" ? EventKind::keys_down : EventKind::keys_up;
        for (std::size_t i = 3; i < w.size(); ++i) {
            std::uint16_t bit = 0;
            if (!key_bit(w[i], bit)) return "unknown key '" + w[i] + "' (left right up down space q)";
            e.keys |= bit;
        }
    } else if (action == "other" || action == "dump" || action == "end") {
        if (w.size() != 3) return "'" + action + "' takes nothing after it";
        e.kind = action == "other" ? EventKind::other : action == "dump" ? EventKind::dump : EventKind::end;
    } else {
        return "unknown action '" + action + "' (down up other dump end)";
    }
    s.events.push_back(e);
    s.last_time = std::max(s.last_time, e.time);
    return "";
}

}  // namespace

bool parse_script(std::string_view text, Script& script, std::string& error) {
    Script s;
    std::istringstream in{std::string(text)};
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        if (auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
        std::istringstream words(raw);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        if (std::string what = parse_line(w, line, s); !what.empty()) {
            error = "line " + std::to_string(line) + ": " + what;
            return false;
        }
    }
    std::stable_sort(s.events.begin(), s.events.end(),
                     [](const Event& a, const Event& b) { return a.time < b.time; });
    script = std::move(s);
    return true;
}

}  // namespace sim
