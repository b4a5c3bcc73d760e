// The virtual platform's services: time moves only when the program idles,
// from one scripted wake-up to the next.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "engine/counters.h"
#include "engine/pieces.h"
#include "engine/well.h"
#include "flow/game_main.h"
#include "input/keys.h"

#include "console/screen_model.h"
#include "input/key_codec.h"
#include "services.h"
#include "platform/script/script_clock.h"
#include "platform/sim/sim.h"

namespace sim {
namespace {

constexpr std::int64_t RUNAWAY_MS = 3600 * 1000;

struct State {
    ScriptClock clock;
    // A recording cut short stops just after its last line, as if an `end` were there.
    std::int64_t cut_at = ScriptClock::NEVER;
    bool stopped_by_script = false;
    std::FILE* out = stdout;
    // run_script's: stops unwind to it instead of ending the process.
    bool in_process = false;
};

// How a stop reaches run_script.
struct Stopped {
    int status;
    bool by_script;
};

State state;

[[noreturn]] void stop(int status) {
    if (state.in_process) throw Stopped{status, true};
    std::fflush(state.out);
    std::fflush(stderr);
    _exit(status);
}

void print_dump(std::int64_t t) {
    const std::string text = dump(t);
    std::fwrite(text.data(), 1, text.size(), state.out);
}

void on_program_exit(int status, void*) {
    if (state.stopped_by_script) return;
    print_dump(state.clock.now());
    std::fprintf(state.out, "exit %d\n%s\n", status, timer_registered() ? "timer registered" : "timer free");
    std::fflush(state.out);
}

}  // namespace

void load(const Script& script) {
    std::FILE* out = state.out;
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

void set_output(std::FILE* out) { state.out = out; }

void finish_on_exit() { on_exit(on_program_exit, nullptr); }

// The game's state as the program starts, for a run after another: each
// static as its definition sets it.
void reset_game_state() {
    keys_down = 0;
    keys_changed = 0;
    repeat_countdown = 1;
    tick_count = 0;
    timer_id = 0;
    score = hi_score = 0;
    lines = level = lines_to_level = fall_interval = 0;
    cur_piece = {};
    rng_state = 0;
    for (auto& row : board)
        for (auto& cell : row) cell = {};
}

bool running_in_process() { return state.in_process; }

void end_in_process(int status) {
    on_program_exit(status, nullptr);
    throw Stopped{status, false};
}

Outcome run_script(const Script& script, std::string& output) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (!out) throw std::bad_alloc();
    std::FILE* const before = state.out;
    reset_game_state();
    load(script);
    state.out = out;
    state.in_process = true;
    Outcome outcome;
    try {
        static char name[] = "ochimono";
        static char* argv[] = {name, nullptr};
        outcome.status = game_main(1, argv);
        on_program_exit(outcome.status, nullptr);
    } catch (const Stopped& stopped) {
        outcome.status = stopped.status;
        outcome.stopped_by_script = stopped.by_script;
    }
    state.in_process = false;
    state.out = before;
    std::fclose(out);
    output.assign(text, size);
    std::free(text);
    outcome.end_ms = state.clock.now();
    return outcome;
}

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
        if (e.kind == sim::EventKind::dump) {
            sim::print_dump(e.time);
        } else {
            state.stopped_by_script = true;
            sim::print_dump(e.time);
            std::fprintf(state.out, "exit none\n");
            sim::stop(0);
        }
    }

    if (wake >= state.cut_at) {
        state.stopped_by_script = true;
        sim::print_dump(state.cut_at);
        std::fprintf(state.out, "exit none\n");
        std::fprintf(stderr, "ochimono-sim: %s\n", sim::recording_cut_message(state.clock.script()).c_str());
        sim::stop(4);
    }
    if (wake == sim::ScriptClock::NEVER || wake > state.clock.script().last_time + sim::RUNAWAY_MS) {
        state.stopped_by_script = true;
        std::fprintf(stderr, "ochimono-sim: the program has not ended an hour after the script's last line\n");
        sim::stop(3);
    }
    state.clock.wake_at(wake);
}

std::int64_t calendar_time() { return state.clock.script().calendar; }
