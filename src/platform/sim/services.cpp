// The virtual platform's services: time moves only when the program idles,
// from one scripted wake-up to the next.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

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
};

State state;

[[noreturn]] void stop(int status) {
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
