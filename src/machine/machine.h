// The machine every front end runs the game on: it implements the services
// of services.h once (the key matrix, the interval timer, idle and the
// calendar time), live or replaying a recording, recording or not, paused
// or not. It owns the tick schedule (TickTimer), the recording tap's gate,
// wait, cap and flush (machine/record/tap.h), the replay's virtual time
// paced to the wall clock (machine/script/replay.h), and the pause's hold
// and shift of the schedule.
//
// A front end is a port of it (MachinePort below): its clock, a sleep until
// a deadline or until something happens that says what happened, the keys
// its devices hold, showing the console's screen and its pause; the rest
// of what it asks of the machine goes through the one door below.
//
// A port ends the run from its sleep by throwing RunStop (run_stop.h: the
// terminal gone, a signal that ends the program, the window closed); the
// machine throws it at a replay's end and at Q in a replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/input/key_codec.h"

namespace sim {
struct Script;
}

class MachinePort {
public:
    static constexpr std::int64_t NEVER = INT64_MAX;

    // Why a sleep ended.
    enum class Woke {
        deadline,  // its deadline came (or the port cannot tell it from input)
        input,     // input that may change the keys: the game looks at once
        other,     // something the port handled itself (a repaint, a resize, a signal)
    };
    struct Wake {
        Woke why = Woke::deadline;
        // A pause the sleep lasted out (a port that holds its pause inside its
        // sleep, as the page does): when it began on the port's clock, or -1.
        std::int64_t paused_since_ns = -1;
    };

    // The port's monotonic clock, ns.
    virtual std::int64_t now_ns() = 0;
    // How far the machine's boot-time clock is ahead of that clock, ns: it
    // grows by the length of every suspend, which a monotonic clock does not
    // count (CLOCK_BOOTTIME against CLOCK_MONOTONIC unless a port says
    // otherwise; 0 where there is none).
    virtual std::int64_t suspended_ns();
    // Sleeps until deadline_ns on that clock, or until something happens
    // first; returns at once when the deadline has passed.
    virtual Wake sleep_until(std::int64_t deadline_ns) = 0;
    // The keys the port's devices hold now, with those pressed since the
    // last take_keys even if let go since.
    virtual KeyBits held_keys() = 0;
    // The game has seen what held_keys gave: a press that is over is spent.
    virtual void take_keys() = 0;
    // Shows the console's screen model, as far as it changed.
    virtual void show() = 0;

    // When the front end is paused: the moment the pause began, else -1.
    virtual std::int64_t pause_began_ns() { return -1; }
    // Serves the front end until the player resumes (a pause began).
    virtual void hold_pause() {}
    // The machine saw the process stopped for longer than a moment (a stop
    // from outside, a suspend): the front end pauses as P does, from now.
    // A port without a pause leaves it; the game's time stands still over
    // the stop either way.
    virtual void pause_after_stop() {}
    // The next moment at which the held keys change by themselves (a
    // terminal key held by its autorepeat alone lets go), or NEVER.
    virtual std::int64_t next_key_change_ns() { return NEVER; }
    // The recording's lines are copied before every sleep (a store in
    // memory), not written once the idle has been quiet a moment.
    virtual bool flush_before_sleep() const { return false; }

    // During a replay, which the devices do not play: whether the player
    // asked to stop it (Q). Keys the port takes here are spent.
    virtual bool stop_asked() { return false; }
    // At a replay's end: whether the port keeps its last screen until the
    // player stops it (Q, or the window closed).
    virtual bool keeps_last_screen() const { return false; }

protected:
    ~MachinePort() = default;
};

// ---- The one door ----------------------------------------------------------------
// A front end reaches the recording and the replay through what this header
// declares and nothing else: the terminal and the window through
// front_end.cpp, the page through its main.cpp, the runner through its port.
// In play the machine alone calls the tap and the replay (from the services
// it implements); a front end starts the machine, loads a replay or a
// recording in memory before the run, ends the run, and reads what it needs.
// Each function is defined in the part that holds its state: the machine
// (machine.cpp), the recorder (record/recorder.cpp), the replay
// (script/replay.cpp).

// From now on the services run on port. report_replay_cut, if given, is
// called when a replay ends, before a port that keeps its last screen holds
// it (it says that a cut recording stopped there).
void machine_start(MachinePort& port, bool (*report_replay_cut)() = nullptr);
// The machine's timer (live, not a replay's) is registered.
bool machine_timer_registered();
// The game has ended by itself (Q at its prompt): in a replay, a port that
// keeps its last screen holds it here until the player stops it, as at the
// end of a script that stops short of the game's end.
void machine_game_ended();

// ---- The recording

// The status a program that ended by itself exits with when its recording
// could not be written whole.
constexpr int RECORDING_INCOMPLETE_STATUS = 4;

// For a front end with no files (the page): records the run in memory, from
// its start, in a store of reserve bytes taken now, so that recording
// allocates nothing in play; once it is full the recording stops there, as
// on a full disk. writer is the program and its version ("NAME VERSION").
void recorder_open_memory(std::string_view writer, std::size_t reserve);
// A recording in memory as it stands: once finished, all of it; before,
// what a cut now would leave (the `end` just after the last wake-up and the
// closing comments), while the recording goes on.
std::string recorder_snapshot();
// The run has ended with status: the recording closes with what the
// scenario runner prints at its end (any status but 0 is a failure of the
// machine, and cuts it instead).
void machine_end(int status);
// The run is ended from outside (a signal, the window closed): the
// recording is cut at the last wake-up.
void recorder_cut();
// The same from a crash handler of the front end's own, with write(2) alone.
void recorder_cut_async_safe();
// From a fatal handler that cannot return to main (the X server gone: Xlib
// ends the process once its handler returns, and no exception may cross
// it): the recording is cut at the last wake-up, and said to be incomplete
// when it could not be written whole.
void machine_cut_fatal();
// After a write failed (a full disk, an I/O error, the file removed) the file
// holds the whole lines written before it, and nothing more is written. Then
// this says so on standard error, once, with the virtual time at which the
// recording stops, and returns true. Every way out asks, once the terminal is
// given back, and then exits with RECORDING_INCOMPLETE_STATUS in place of 0.
bool recorder_report_incomplete();

// ---- The replay
// The game runs on the virtual time of a script exactly as ochimono-sim runs
// it, with the script's keys instead of the devices', each wake-up at its
// moment of the port's clock at the speed chosen. It ends where the runner
// ends: at the script's `end`, just after the last line of a recording that
// was cut (no `end`), or an hour of virtual time after the script's last
// line (the runaway); the idle then throws RunStop.

// Takes the script to replay; false with the scenario runner's message
// ("line N: what is wrong") when it is malformed.
bool replay_load(std::string_view text, std::string& error);
// The same with a script already parsed.
void replay_load(const sim::Script& script);
// A replay is loaded: the script's keys and clock, not the port's.
bool replaying();
// Called at every `dump` of the script while the program idles, with its
// time (the scenario runner prints the screen there); none until set.
void replay_on_dump(void (*dump)(std::int64_t time));
// How many times real speed: 1, 2, 4 or 8, or REPLAY_TO_THE_END for as fast
// as it can; 1 until set, and kept from one replay to the next. It may
// change during the replay: virtual time goes on from where it has got to
// at now_ns (the port's clock), at the new speed. Returns that virtual time
// in ms, or -1, with nothing changed, for any other value.
constexpr int REPLAY_TO_THE_END = 0;
std::int64_t replay_set_speed(int speed, std::int64_t now_ns);
// The virtual time of the last wake-up, ms.
std::int64_t replay_now_ms();
// The game time a replay skipped, in ticks: whenever it fell more than
// 100 ms behind the port's clock (a stall, the program stopped), it went on
// from there at its speed, not in a rush through what it missed, and the
// game time it was behind is counted here (as the live game counts the
// ticks it drops after a stall). A change of speed once a wake-up's moment
// has passed goes on from that wake-up too. 0 at the replay's load.
std::int64_t replay_dropped_ticks();

// Once the replay has stopped the run: why, and the virtual time it ended
// at, ms. The game's counters (score, lines, level) stand where it ended.
enum class ReplayEnd { none, script_end, cut, runaway };
ReplayEnd replay_end();
std::int64_t replay_end_time();
// For a cut recording, the runner's line that says so ("the recording was
// cut short ...: it stops after its last line, at N ms").
std::string replay_cut_message();
// The virtual timer is registered; registrations so far (successful or
// not); returns from idle so far.
bool replay_timer_registered();
int replay_registrations();
std::int64_t replay_wakeups();
