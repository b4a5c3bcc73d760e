// The scenario runner as a port of the machine (src/machine): a
// replay of the script run to the end at once, on a clock that never moves
// by itself. Virtual time moves only when the program idles, from one
// scripted wake-up to the next, in the machine's replay; the port prints
// the dumps and, when the run ends, what the runner prints at the end.
#include <cstdlib>

#include "front_ends/sim/sim.h"
#include "game/console/screen_model.h"
#include "game/flow/game_main.h"
#include "machine/machine.h"
#include "machine/run_stop.h"

namespace sim {
namespace {

// Where the dumps go: a file, or the string of run_script.
struct Output {
    std::FILE* file = stdout;
    std::string* text = nullptr;

    void put(std::string_view s) const {
        if (text)
            text->append(s);
        else
            std::fwrite(s.data(), 1, s.size(), file);
    }
};

Output out;

void print_dump(std::int64_t t) { out.put(dump(t)); }

// Nothing to wait for and nothing to show: the replay runs to the end at
// once, so the machine never sleeps here.
class SimPort final : public MachinePort {
public:
    std::int64_t now_ns() override { return 0; }
    Wake sleep_until(std::int64_t) override { return {}; }
    KeyBits held_keys() override { return 0; }
    void take_keys() override {}
    void show() override {}
};

SimPort port;

RunOutcome run(const Script& script, const Output& to) {
    game_reset();
    load(script);
    out = to;
    RunOutcome outcome;
    try {
        static char name[] = "ochimono";
        static char* argv[] = {name, nullptr};
        outcome.status = game_main(1, argv);
        outcome.time = replay_now_ms();
        outcome.timer_registered = replay_timer_registered();
        print_dump(outcome.time);
        out.put("exit " + std::to_string(outcome.status) + "\n" +
                (outcome.timer_registered ? "timer registered\n" : "timer free\n"));
    } catch (const RunStop&) {
        // The replay has ended where the runner stops (the idle threw it).
        outcome.time = replay_end_time();
        outcome.timer_registered = replay_timer_registered();
        switch (replay_end()) {
        case ReplayEnd::cut:
            outcome.end = RunEnd::cut;
            outcome.status = CUT_STATUS;
            outcome.message = replay_cut_message();
            break;
        case ReplayEnd::runaway:
            outcome.end = RunEnd::runaway;
            outcome.status = RUNAWAY_STATUS;
            outcome.message = RUNAWAY_MESSAGE;
            break;
        default: outcome.end = RunEnd::script_end; break;
        }
        if (outcome.end != RunEnd::runaway) {
            print_dump(outcome.time);
            out.put("exit none\n");
        }
    }
    out = Output{};
    return outcome;
}

}  // namespace

RunOutcome run_script(const Script& script, std::string& output) { return run(script, Output{nullptr, &output}); }

RunOutcome run_script(const Script& script, std::FILE* to) { return run(script, Output{to, nullptr}); }

void load(const Script& script) {
    machine_start(port);
    replay_load(script);
    replay_set_speed(REPLAY_TO_THE_END, 0);
    replay_on_dump(print_dump);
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

void set_output(std::FILE* file) { out = Output{file, nullptr}; }

}  // namespace sim
