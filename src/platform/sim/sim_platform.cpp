// The virtual platform's services: time moves only when the program idles,
// from one scripted wake-up to the next.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "console/jis.h"
#include "console/screen_model.h"
#include "input/keys.h"
#include "platform/services.h"
#include "platform/sim/sim.h"

namespace sim {
namespace {

// Larger than any time a script can name, so std::min drops it as soon as there is a real wake-up.
constexpr std::int64_t NEVER = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t TICK = 10;
constexpr std::int64_t RUNAWAY_MS = 3600 * 1000;

struct Timer {
    bool active = false;
    std::int64_t next_tick = 0;
    void (*callback)() = nullptr;
};

// What a run changes is kept in this one struct, so that load can start over with a single
// assignment.
struct State {
    Script script;
    // Index of the first event not yet played; idle moves it forward and only load sets it back.
    std::size_t next_event = 0;
    std::int64_t now = 0;
    std::uint16_t held = 0;  // KEY_* bits
    // A timer's number is its index here plus 1.
    Timer timers[4];
    int register_calls = 0;
    int cancel_calls = 0;
    std::int64_t wakeups = 0;
    bool stopped_by_script = false;
    std::FILE* out = stdout;
};

State state;

bool failing(const std::vector<int>& calls, int number) {
    return std::find(calls.begin(), calls.end(), number) != calls.end();
}

// The key codes of the keyboard, by key bit.
void set_matrix_bit(std::uint8_t matrix[KEY_MATRIX_BYTES], std::uint8_t code) {
    // Eight codes to a byte, lowest bit first: code 10 would set bit 2 of matrix[1].
    matrix[code / 8] = static_cast<std::uint8_t>(matrix[code / 8] | (1u << (code % 8)));
}

// _exit runs no exit handlers and flushes no stdio buffers, hence the two flushes. It also means
// on_program_exit does not add a second dump.
[[noreturn]] void stop(int status) {
    std::fflush(state.out);
    std::fflush(stderr);
    _exit(status);
}

void print_dump(std::int64_t t) {
    const std::string text = dump(t);
    std::fwrite(text.data(), 1, text.size(), state.out);
}

// Prints the closing dump when the program exits by itself. The time shown is that of the last
// wake-up, since virtual time does not move while the program runs.
void on_program_exit(int status, void*) {
    if (state.stopped_by_script) return;
    print_dump(state.now);
    std::fprintf(state.out, "exit %d\n%s\n", status, timer_registered() ? "timer registered" : "timer free");
    std::fflush(state.out);
}

}  // namespace

void load(const Script& script) {
    // Saved across the reset, which would otherwise send the output back to stdout.
    std::FILE* out = state.out;
    state = State{};
    state.out = out;
    state.script = script;
    // At one time, dumps come before the end.
    std::stable_sort(state.script.events.begin(), state.script.events.end(), [](const Event& a, const Event& b) {
        if (a.time != b.time) return a.time < b.time;
        // An end goes behind everything else at its time, or idle would stop before playing it.
        return a.kind != EventKind::end && b.kind == EventKind::end;
    });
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

std::int64_t now() { return state.now; }

bool timer_registered() {
    return std::any_of(std::begin(state.timers), std::end(state.timers), [](const Timer& t) { return t.active; });
}

int registrations() { return state.register_calls; }

std::int64_t wakeups() { return state.wakeups; }

void set_output(std::FILE* out) { state.out = out; }

// Turns a screen row into UTF-8. A cell of kind 1 directly followed by one of kind 3 becomes a
// single character, a cell of kind 0 a character of its own, and any other cell a space.
std::string row_text(int row) {
    const ScreenCell* line = screen_model().cell[row];
    std::string text;
    char buf[4];
    for (int c = 0; c < SCREEN_COLUMNS; ++c) {
        const ScreenCell& cell = line[c];
        char32_t ch = ' ';
        // The column test comes first, so a kind 1 cell in the last column does not read past the
        // row.
        if (cell.attr.kind == 1 && c + 1 < SCREEN_COLUMNS && line[c + 1].attr.kind == 3) {
            ch = jis_to_unicode(cell.ch, line[c + 1].ch);
            // Skips the second cell of the pair, so a row with pairs has fewer characters than
            // columns.
            ++c;
        } else if (cell.attr.kind == 0) {
            ch = single_to_unicode(cell.ch);
        }
        // Both arguments are evaluated before append copies, so buf is already filled.
        text.append(buf, utf8_encode(ch, buf));
    }
    return text;
}

// Describes the screen model as it stands at the call; t is only printed as a label. Callers
// therefore have to dump before the program runs on.
std::string dump(std::int64_t t) {
    static const char hex[] = "0123456789abcdef";
    const ScreenModel& m = screen_model();
    std::string s = "@ " + std::to_string(t) + "\n";
    for (int r = 0; r < SCREEN_ROWS; ++r) s += "|" + row_text(r) + "|\n";
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        s += "attr " + std::to_string(r) + " ";
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            const std::uint8_t a = attr_byte(m.cell[r][c].attr);
            // High half first: 0x1f is written as 1f.
            s += hex[a >> 4];
            s += hex[a & 15];
        }
        s += "\n";
    }
    s += "cursor " + std::to_string(m.cursor_row) + " " + std::to_string(m.cursor_column) +
         (m.cursor_shown ? " shown\n" : " hidden\n");
    return s;
}

// on_exit, a C library extension, hands the handler the exit status, which atexit would not. Each
// call registers the handler once more, and a second one would print the ending twice.
void finish_on_exit() { on_exit(on_program_exit, nullptr); }

}  // namespace sim

using sim::state;

void key_matrix_read(std::uint8_t matrix[KEY_MATRIX_BYTES]) {
    static const struct {
        KeyBits key;
        std::uint8_t code;
    } codes[] = {{KEY_LEFT, KEYCODE_LEFT}, {KEY_RIGHT, KEYCODE_RIGHT}, {KEY_UP, KEYCODE_UP},
                 {KEY_DOWN, KEYCODE_DOWN}, {KEY_SPACE, KEYCODE_SPACE}, {KEY_Q, KEYCODE_Q}};
    // Cleared first because the loop below only sets bits.
    for (int i = 0; i < KEY_MATRIX_BYTES; ++i) matrix[i] = 0;
    for (const auto& k : codes)
        if (state.held & k.key) sim::set_matrix_bit(matrix, k.code);
}

std::uint8_t timer_register(const TimerRequest& request, std::uint8_t& timer_number) {
    // Counted before the outcome is known, so the script's failure numbers refer to calls, not to
    // successes.
    const int call = ++state.register_calls;
    if (sim::failing(state.script.fail_register, call)) return 1;
    for (int i = 0; i < 4; ++i) {
        sim::Timer& t = state.timers[i];
        if (!t.active) {
            // The first tick comes a full period after the last wake-up: registered at 25, the
            // timer ticks at 35, 45 and so on.
            t = {true, state.now + sim::TICK, request.callback};
            timer_number = static_cast<std::uint8_t>(i + 1);
            return 0;
        }
    }
    // All four slots are taken; timer_number is left unchanged.
    return 2;
}

std::uint8_t timer_cancel(std::uint8_t timer_number) {
    const int call = ++state.cancel_calls;
    if (sim::failing(state.script.fail_cancel, call)) return 1;
    // The range is tested before the number is used as an index.
    if (timer_number < 1 || timer_number > 4 || !state.timers[timer_number - 1].active) return 3;
    state.timers[timer_number - 1].active = false;
    return 0;
}

// Finds the wake-up time, plays the script up to it, and only then moves time and calls the
// callbacks. It does not return when the script's end or the runaway limit is reached.
void idle(std::int16_t ticks_until_due) {
    const auto& events = state.script.events;
    // The tick the game acts at: the ticks before it bring nothing but the count.
    const std::int64_t skipped = (ticks_until_due < 1 ? 0 : ticks_until_due - 1) * sim::TICK;
    std::int64_t next_tick = sim::NEVER;
    // A timer due next at 40, with 3 ticks until due, gives 60; the ticks at 40 and 50 are made up
    // for in the loop at the bottom.
    for (const sim::Timer& t : state.timers)
        if (t.active) next_tick = std::min(next_tick, t.next_tick + skipped);
    std::int64_t next_key = sim::NEVER;
    for (std::size_t i = state.next_event; i < events.size(); ++i) {
        const sim::EventKind k = events[i].kind;
        if (k != sim::EventKind::dump && k != sim::EventKind::end) {
            // Keeps virtual time from running backwards.
            next_key = std::max(events[i].time, state.now);
            break;
        }
    }
    const std::int64_t wake = std::min(next_tick, next_key);

    // Dumps and the end that fall before this wake-up happen while the program idles.
    while (state.next_event < events.size()) {
        const sim::Event& e = events[state.next_event];
        // When nothing is left to wake the program, wake is NEVER and the remaining dumps and end
        // are all played here.
        if (e.time > wake) break;
        if (e.kind == sim::EventKind::dump) {
            sim::print_dump(e.time);
        } else if (e.kind == sim::EventKind::end) {
            state.stopped_by_script = true;
            sim::print_dump(e.time);
            std::fprintf(state.out, "exit none\n");
            sim::stop(0);
        } else {
            if (e.kind == sim::EventKind::keys_down) state.held |= e.keys;
            if (e.kind == sim::EventKind::keys_up) state.held &= static_cast<std::uint16_t>(~e.keys);
        }
        ++state.next_event;
    }

    // With the last line at 5000, a wake-up at 3605000 still happens and a later one stops the
    // run.
    if (wake == sim::NEVER || wake > state.script.last_time + sim::RUNAWAY_MS) {
        state.stopped_by_script = true;
        std::fprintf(stderr, "ochimono-sim: the program has not ended an hour after the script's last line\n");
        sim::stop(3);
    }

    // Set before the callbacks, so a timer registered by one gets its first tick after this
    // wake-up.
    state.now = wake;
    ++state.wakeups;
    for (sim::Timer& t : state.timers) {
        while (t.active && t.next_tick <= wake) {
            // Moved on before the callback, which may cancel this timer and register another in
            // the same slot. Several ticks can be due at once, and one slot's are all delivered
            // before the next slot's.
            t.next_tick += sim::TICK;
            t.callback();
        }
    }
}

std::int64_t calendar_time() { return state.script.calendar; }
