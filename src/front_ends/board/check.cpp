#include "front_ends/board/check.h"

#include <cstdlib>
#include <mutex>

#include "front_ends/sim/sim.h"
#include "game/engine/counters.h"
#include "machine/script/script.h"
#include "shared/command_line.h"

namespace leaderboard {
namespace {

constexpr std::string_view CLOSING_MARK = "# ochimono-sim ends this recording with:\n";

// The game keeps its state in statics: one replay at a time.
std::mutex replay_mutex;

Check refused(int status, std::string reason) {
    Check c;
    c.status = status;
    c.reason = std::move(reason);
    return c;
}

// Where the text's line `line` (1-based) ends, past its newline; npos if it has none.
std::size_t end_of_line(std::string_view text, int line) {
    std::size_t at = 0;
    for (int n = 1; n <= line; ++n) {
        const std::size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) return nl;
        at = nl + 1;
    }
    return at;
}

// The closing comments the recorder writes for what the runner printed.
std::string closing_of(const std::string& output) {
    std::string s(CLOSING_MARK);
    for (std::size_t start = 0; start < output.size();) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        s.append("# ").append(output, start, end - start).append("\n");
        start = end + 1;
    }
    return s;
}

}  // namespace

const std::string& replaying_version() {
    static const std::string version = [] {
        const std::string text = version_text(ProgramUsage{.name = "ochimono"});
        const std::size_t space = text.find(' ');
        std::string v = space == std::string::npos ? text : text.substr(space + 1);
        while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
        return v;
    }();
    return version;
}

Check check_recording(std::string_view text) {
    if (text.size() > MAX_RECORDING_BYTES) return refused(413, TOO_BIG_REASON);
    if (text.empty()) return refused(422, "not a recording: the body is empty");
    sim::Script script;
    std::string error;
    if (!sim::parse_script(text, script, error)) return refused(422, "not a recording: " + error);
    if (!script.recording) return refused(422, "not a recording: its first line is not 'recording 1 ...'");
    if (!script.fail_register.empty() || !script.fail_cancel.empty())
        return refused(422, "not a recording: it has 'fail' lines, which only test scripts have");
    const sim::Event* end = nullptr;
    for (const sim::Event& e : script.events) {
        if (e.kind == sim::EventKind::dump)
            return refused(422, "not a recording: it has 'dump' lines, which only test scripts have");
        if (e.kind == sim::EventKind::end && !end) end = &e;
    }
    if (!end) return refused(422, "cut: the recording has no end line");
    if (end->time > MAX_PLAY_MS) return refused(422, "too long: a recording is checked up to 6 hours of play");
    const std::size_t after_end = end_of_line(text, end->line);
    if (after_end == std::string_view::npos || text.substr(after_end).substr(0, CLOSING_MARK.size()) != CLOSING_MARK)
        return refused(422, "cut: the recording has no closing screen after its end line");

    std::string output;
    sim::RunOutcome outcome;
    Check c;
    {
        const std::lock_guard<std::mutex> lock(replay_mutex);
        outcome = sim::run_script(script, output);
        c.game.score = score;
        c.game.lines = lines;
        c.game.level = level;
    }
    if (outcome.end == sim::RunEnd::runaway)
        return refused(422, "the replay does not end: the program is still running an hour after the last line");
    if (outcome.status != 0) return refused(422, "the replay ends with a failure of the program");
    const std::string closing = closing_of(output);
    const std::string_view sent = text.substr(after_end);
    if (sent != closing) {
        if (sent.size() < closing.size() && closing.compare(0, sent.size(), sent) == 0)
            return refused(422, "cut: the closing screen stops short");
        return refused(422, "the closing screen differs from the one the replay ends on");
    }
    if (c.game.score <= 0) return refused(422, "no score: a game with no points is not ranked");
    c.accepted = true;
    // The time of the screen it ends on: "@ T", the closing's first line.
    c.game.played_ms = std::strtoll(output.c_str() + 2, nullptr, 10);
    c.game.time = script.calendar;
    c.game.version = replaying_version();
    return c;
}

}  // namespace leaderboard
