/*
 * Judges a recording in two stages. unplayed parses the text and refuses what the text alone gives
 * away; refused_unplayed adds the calendar window to that, while check_recording goes on to run
 * the script and compare the closing it produces with the one sent. The run leaves its results in
 * the game's globals, which are read back right after it. A refusal travels as a Check with a
 * status and a reason, and an empty optional means no ground for refusal was found.
 */
#include "front_ends/board/check.h"

#include <cstdlib>
#include <ctime>

#include "front_ends/sim/sim.h"
#include "game/engine/counters.h"
#include "machine/prompt.h"
#include "machine/record/canonical.h"
#include "machine/record/recorder.h"
#include "machine/script/script.h"
#include "shared/command_line.h"

namespace leaderboard {
namespace {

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
    std::string s(RECORDING_CLOSING_MARK);
    // The last line gets its newline whether or not the output ended with one: "x\ny" and "x\ny\n"
    // both give "# x\n# y\n". Empty output leaves the mark alone.
    for (std::size_t start = 0; start < output.size();) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        s.append("# ").append(output, start, end - start).append("\n");
        start = end + 1;
    }
    return s;
}

// The text parsed and refused as far as it can be without a replay; on
// success after_end is where the closing comments begin.
std::optional<Check> unplayed(std::string_view text, sim::Script& script, std::size_t& after_end,
                              std::int64_t* end_ms = nullptr) {
    // Tested before parsing, so an oversized body costs no parse.
    if (text.size() > MAX_RECORDING_BYTES) return refused(413, TOO_BIG_REASON);
    if (text.empty()) return refused(422, "not a recording: the body is empty");
    std::string error;
    if (!sim::parse_script(text, script, error)) return refused(422, "not a recording: " + error);
    if (!script.recording) return refused(422, "not a recording: its first line is not 'recording 1 ...'");
    if (!script.fail_register.empty() || !script.fail_cancel.empty())
        return refused(422, "not a recording: it has 'fail' lines, which only test scripts have");
    const sim::Event* end = nullptr;
    for (const sim::Event& e : script.events) {
        if (e.kind == sim::EventKind::dump)
            return refused(422, "not a recording: it has 'dump' lines, which only test scripts have");
        // The first end line counts, but the loop runs on so that a dump after it is refused too.
        if (e.kind == sim::EventKind::end && !end) end = &e;
    }
    if (!end) return refused(422, "cut: the recording has no end line");
    if (end->time > MAX_PLAY_MS) return refused(422, "too long: a recording is checked up to 6 hours of play");
    after_end = end_of_line(text, end->line);
    // npos has to be ruled out first, because substr throws when it starts past the end of the
    // text.
    if (after_end == std::string_view::npos ||
        text.substr(after_end).substr(0, RECORDING_CLOSING_MARK.size()) != RECORDING_CLOSING_MARK)
        return refused(422, "cut: the recording has no closing screen after its end line");
    if (end_ms) *end_ms = end->time;
    return std::nullopt;
}

}  // namespace

std::string date_text(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // Starts empty, so a moment gmtime_r cannot represent gives an empty string.
    char text[32] = "";
    if (gmtime_r(&t, &tm)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
    return text;
}

const std::string& replaying_version() {
    // Built once, on the first call: what follows the first space of the version text, without
    // trailing newlines and spaces.
    static const std::string version = [] {
        const std::string text = version_text(ProgramUsage{.name = "ochimono"});
        const std::size_t space = text.find(' ');
        std::string v = space == std::string::npos ? text : text.substr(space + 1);
        while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
        return v;
    }();
    return version;
}

std::optional<Check> refused_unplayed(std::string_view text, const PlayedWithin& within, std::int64_t* end_ms) {
    sim::Script script;
    std::size_t after_end = 0;
    // end_ms is already set when one of the calendar tests below refuses, so a value there does
    // not mean the recording passed.
    if (auto r = unplayed(text, script, after_end, end_ms)) return r;
    // Both edges of the window are accepted: with now 1000 and max_age 600, times from 400 to 1300
    // pass.
    if (script.calendar > within.now + PlayedWithin::SKEW)
        return refused(422, "played in the future: its time line says " + date_text(script.calendar) +
                                ", and the board's clock " + date_text(within.now));
    if (script.calendar < within.now - within.max_age)
        return refused(422, "played too long ago: its time line says " + date_text(script.calendar) +
                                ", and the board takes " + "games played since " +
                                date_text(within.now - within.max_age));
    return std::nullopt;
}

Check check_recording(std::string_view text) {
    sim::Script script;
    std::size_t after_end = 0;
    if (auto r = unplayed(text, script, after_end)) return *r;

    // Declared before the run and finished after it: finish is handed the ending, the program's
    // name and the calendar time, but none of the keys.
    CanonicalRecording canonical;
    std::string output;
    const sim::RunOutcome outcome = sim::run_script(script, output);
    Check c;
    // Copied for the accepted case only, since each refusal below returns a new Check without
    // these figures.
    c.game.score = score;
    c.game.lines = lines;
    c.game.level = level;
    // One GAME OVER prompt, still on the screen: no second game began.
    c.game.one_game = prompts().shown == 1 && prompts().showing;
    if (outcome.end == sim::RunEnd::runaway)
        return refused(422, "the replay does not end: the program is still running an hour after the last line");
    if (outcome.status != 0) return refused(422, "the replay ends with a failure of the program");
    const std::string closing = closing_of(output);
    const std::string_view sent = text.substr(after_end);
    if (sent != closing) {
        // A closing that matches as far as it goes but ends early is reported as cut. Extra text
        // after a complete closing counts as a difference.
        if (sent.size() < closing.size() && closing.compare(0, sent.size(), sent) == 0)
            return refused(422, "cut: the closing screen stops short");
        return refused(422, "the closing screen differs from the one the replay ends on");
    }
    if (c.game.score <= 0) return refused(422, "no score: a game with no points is not ranked");
    // The screen model is still the replay's: the canonical closing shows it.
    const CanonicalRecording::End end{outcome.end == sim::RunEnd::exited, outcome.status, outcome.timer_registered};
    if (!canonical.finish(end, "ochimono " + replaying_version(), script.calendar, c.canonical))
        return refused(422, "the game saw more key changes within one tick than a recording can hold");
    c.accepted = true;
    // The time of the screen the canonical recording ends on: "@ T", its closing's first line.
    const std::size_t at = c.canonical.rfind(std::string(RECORDING_CLOSING_MARK) + "# @ ");
    // The search runs from the back, so it finds the last such mark. Skipping the mark and the 4
    // characters of "# @ " puts strtoll on the number, where it stops at the first character that
    // is not a digit.
    c.game.played_ms = std::strtoll(c.canonical.c_str() + at + RECORDING_CLOSING_MARK.size() + 4, nullptr, 10);
    c.game.time = script.calendar;
    c.game.version = replaying_version();
    return c;
}

}  // namespace leaderboard
