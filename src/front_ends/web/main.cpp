// ochimono in a web page. The page calls ochimono_run once for each run of
// the program, each time in a fresh instance of the module, so every run
// starts from the game's initial state. It returns when game_main returns,
// or when the idle stops the run (a replay's end: run_stop.h). Every run is
// recorded in memory; a run given a recording first replays it instead.
#include <emscripten.h>

#include <cstddef>
#include <string>

#include "front_ends/web/page.h"
#include "front_ends/web/screen.h"
#include "game/console/cell_view.h"
#include "game/console/screen_model.h"
#include "game/flow/game_main.h"
#include "machine/daily_run.h"
#include "machine/machine.h"
#include "machine/run_stop.h"
#include "machine/script/script.h"
#include "shared/command_line.h"

namespace {

// A five-minute game takes some 20 KB; this holds many hours of play.
constexpr std::size_t RECORDING_RESERVE = std::size_t{4} << 20;

std::string text;  // what the last call below returned

// The machine runs on the page from the first call on: a replay's speed
// may be set before the run.
[[maybe_unused]] const bool machine_on_page = (machine_start(page_port()), true);

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int ochimono_run() {
    if (!replaying()) {
        const ProgramUsage usage{.name = "ochimono"};
        recorder_open_memory(version_text(usage), RECORDING_RESERVE);
    }
    try {
        return game_main(0, nullptr);
    } catch (const RunStop& stop) {
        return stop.status;
    }
}

// Before ochimono_run: the recording to replay instead of play. Returns ""
// or the scenario runner's message ("line N: what is wrong").
EMSCRIPTEN_KEEPALIVE const char* ochimono_replay(const char* script) {
    text.clear();
    replay_load(script, text);
    return text.c_str();
}

// Before ochimono_run: the run plays one game of the pieces of date
// (YYYY-MM-DD), or of today's (UTC) for "" (daily_run.h). Returns 0 for a
// date that is not one.
EMSCRIPTEN_KEEPALIVE int ochimono_daily(const char* date) { return daily_run_of(date) ? 1 : 0; }

// What the page says of a daily run, as it changes, or "" for another run.
EMSCRIPTEN_KEEPALIVE const char* ochimono_daily_line() { return daily_run_line().c_str(); }

// A replay's speed (1, 2, 4, 8; 0 to the end), from now on. Returns the
// virtual time it takes effect at, ms.
EMSCRIPTEN_KEEPALIVE double ochimono_replay_speed(int speed) {
    return static_cast<double>(replay_set_speed(speed, page_port().now_ns()));
}

// Why a replay that has ended was stopped short of its program's end: the
// scenario runner's message for a script that ran away, or "".
EMSCRIPTEN_KEEPALIVE const char* ochimono_replay_refusal() {
    return replay_end() == ReplayEnd::runaway ? sim::RUNAWAY_MESSAGE : "";
}

// The virtual time of a replay's last wake-up, ms.
EMSCRIPTEN_KEEPALIVE double ochimono_replay_time() { return static_cast<double>(replay_now_ms()); }

// The game time a replay dropped so far after stalls, in ticks.
EMSCRIPTEN_KEEPALIVE double ochimono_replay_dropped() { return static_cast<double>(replay_dropped_ticks()); }

// The recording of this run as it stands: a cut at this moment, the game
// going on.
EMSCRIPTEN_KEEPALIVE const char* ochimono_recording() {
    text = recorder_snapshot();
    return text.c_str();
}

// The run has ended with status: its last screen is shown, and its recording
// is whole (empty for a replay).
EMSCRIPTEN_KEEPALIVE const char* ochimono_ended(int status) {
    screen_show();
    machine_end(status);
    return ochimono_recording();
}

// The screen's rows as text, one a line, its ASCII alone (anything else is
// a space): the page reads a replay's score, lines and level from the
// panels. The dump's full text would bring a Unicode table the size of the
// rest of the page.
EMSCRIPTEN_KEEPALIVE const char* ochimono_screen_text() {
    const ScreenModel& model = screen_model();
    text.clear();
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            const CellView view = cell_view(model, row, column);
            const bool ascii = view.place == CellPlace::single && view.ch >= 0x20 && view.ch < 0x7F;
            text += ascii ? static_cast<char>(view.ch) : ' ';
        }
        text += '\n';
    }
    return text.c_str();
}
}
