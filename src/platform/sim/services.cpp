// The virtual platform's services: time moves only when the program idles,
// from one scripted wake-up to the next. A stop before the program ends
// (the script's end, a cut recording, the runaway hour) leaves the idle as
// an exception that run_script catches: only unwinding can leave the game
// in the middle of a wait, and nothing of the game holds a resource.
#include <cstdlib>

#include "console/screen_model.h"
#include "flow/game_main.h"
#include "input/key_codec.h"
#include "services.h"
#include "platform/script/script_clock.h"
#include "platform/sim/sim.h"

namespace sim {
namespace {

// Where the dumps go: a file, or the string of run_script.
struct Output {
    std::FILE* file = stdout;
    std::string* text = nullptr;

    void put(std::string_view s) const {
        if (text) text->append(s);
        else std::fwrite(s.data(), 1, s.size(), file);
    }
};

struct State {
    ScriptClock clock;
    // A recording cut short stops just after its last line, as if an `end` were there.
    std::int64_t cut_at = ScriptClock::NEVER;
    Output out;
};

State state;

// Thrown by the idle when the script stops the run.
struct Stop {
    RunOutcome outcome;
};

void print_dump(std::int64_t t) { state.out.put(dump(t)); }

[[noreturn]] void stop(RunEnd end, int status, std::int64_t time, std::string message = {}) {
    RunOutcome outcome;
    outcome.end = end;
    outcome.status = status;
    outcome.time = time;
    outcome.message = std::move(message);
    throw Stop{std::move(outcome)};
}

RunOutcome run(const Script& script, const Output& out) {
    game_reset();
    load(script);
    state.out = out;
    RunOutcome outcome;
    try {
        static char name[] = "ochimono";
        static char* argv[] = {name, nullptr};
        outcome.status = game_main(1, argv);
        outcome.time = state.clock.now();
        outcome.timer_registered = timer_registered();
        print_dump(outcome.time);
        out.put("exit " + std::to_string(outcome.status) + "\n" +
                (outcome.timer_registered ? "timer registered\n" : "timer free\n"));
    } catch (Stop& stopped) {
        outcome = std::move(stopped.outcome);
        outcome.timer_registered = timer_registered();
    }
    state.out = Output{};
    return outcome;
}

}  // namespace

RunOutcome run_script(const Script& script, std::string& output) { return run(script, Output{nullptr, &output}); }

RunOutcome run_script(const Script& script, std::FILE* out) { return run(script, Output{out, nullptr}); }

void load(const Script& script) {
    const Output out = state.out;
    state = State{};
    state.out = out;
    state.clock.load(script);
    if (recording_cut(script)) state.cut_at = script.last_time + 1;
    screen_model_reset();
}

void load(std::string_view script_text) {
    Script script;
    std::string error;
    if (!parse_script(script_text, script, error)) {
        std::fprintf(stderr, "bad script: %s\n", error.c_str());
        std::abort();
    }
    load(script);
}

std::int64_t now() { return state.clock.now(); }

bool timer_registered() { return state.clock.timer_registered(); }

int registrations() { return state.clock.registrations(); }

std::int64_t wakeups() { return state.clock.wakeups(); }

void set_output(std::FILE* out) { state.out = Output{out, nullptr}; }

}  // namespace sim

using sim::state;

void key_matrix_read(std::uint8_t matrix[KEY_MATRIX_BYTES]) { keys_to_matrix(state.clock.held(), matrix); }

std::uint8_t timer_register(const TimerRequest& request, std::uint8_t& timer_number) {
    return state.clock.register_timer(request.callback, timer_number);
}

std::uint8_t timer_cancel(std::uint8_t timer_number) { return state.clock.cancel_timer(timer_number); }

void idle(std::int16_t ticks_until_due) {
    const std::int64_t wake = state.clock.next_wake(ticks_until_due);

    // Dumps and the end that fall before this wake-up happen while the program idles.
    sim::Event e;
    while (state.clock.next_event_until(wake, e)) {
        sim::print_dump(e.time);
        if (e.kind == sim::EventKind::end) {
            state.out.put("exit none\n");
            sim::stop(sim::RunEnd::script_end, 0, e.time);
        }
    }

    if (wake >= state.cut_at) {
        sim::print_dump(state.cut_at);
        state.out.put("exit none\n");
        sim::stop(sim::RunEnd::cut, sim::CUT_STATUS, state.cut_at,
                  sim::recording_cut_message(state.clock.script()));
    }
    if (wake == sim::ScriptClock::NEVER || wake > state.clock.script().last_time + sim::RUNAWAY_MS)
        sim::stop(sim::RunEnd::runaway, sim::RUNAWAY_STATUS, state.clock.now(), sim::RUNAWAY_MESSAGE);
    state.clock.wake_at(wake);
}

std::int64_t calendar_time() { return state.clock.script().calendar; }
