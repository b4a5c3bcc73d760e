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
// its devices hold, showing the console's screen and its pause. A front end
// never calls the tap or the replay in play: the machine orders them.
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
#include "machine/script/replay.h"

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

// From now on the services run on port. report_replay_cut, if given, is
// called when a replay ends, before a port that keeps its last screen holds
// it (it says that a cut recording stopped there).
void machine_start(MachinePort& port, bool (*report_replay_cut)() = nullptr);
// A replay is loaded (replay.h): the script's keys and clock, not the port's.
bool machine_replaying();
// A timer is registered, for a recording's last line at the end.
bool machine_timer_registered();
// From a crash handler of the port's own: the recording is cut at the last
// wake-up, with write(2) alone.
void machine_cut_async_safe();
// From a fatal handler that cannot return to main (the X server gone: Xlib
// ends the process once its handler returns, and no exception may cross
// it): the recording is cut at the last wake-up, and said to be incomplete
// when it could not be written whole.
void machine_cut_fatal();

// ---- For a front end with no command line (the page) ---------------------------
// The command-line front ends start recording and replaying from their
// options (front_end.h); the page does it through these.

// Records the run in memory, from its start, in a store of reserve bytes;
// the program is called writer ("NAME VERSION").
void machine_record_in_memory(std::string_view writer, std::size_t reserve);
// The recording as it stands: whole once the run has ended (machine_end),
// before that as a cut at the last wake-up would leave it.
std::string machine_recording_text();
// The run has ended with status: the recording closes.
void machine_end(int status);
// The run is to replay script instead of play; false with the scenario
// runner's message ("line N: what is wrong") when it is malformed.
bool machine_replay(std::string_view script, std::string& error);
// The replay's speed (1, 2, 4, 8, or 0 to the end) from now on: the virtual
// time it takes effect at, ms, or -1 for another value (replay.h).
std::int64_t machine_replay_speed(int speed);
// The virtual time of the replay's last wake-up, ms.
std::int64_t machine_replay_time();
// The replay has ended as a runaway: a script with no `end` whose program
// had not ended an hour after its last line (sim::RUNAWAY_MESSAGE).
bool machine_replay_ran_away();

// ---- For the scenario runner (front_ends/sim) ------------------------------------

// The run is to replay script to the end at once, dump called at each of its
// `dump` lines while the program idles.
void machine_replay_script(const sim::Script& script, void (*dump)(std::int64_t time));
// Once the replay has stopped the run: why, the virtual time, ms, and for a
// cut recording the runner's line that says so.
ReplayEnd machine_replay_end();
std::int64_t machine_replay_end_time();
std::string machine_replay_cut_message();
// The replay's virtual timer: registered now; registrations so far
// (successful or not); returns from idle so far.
bool machine_replay_timer_registered();
int machine_replay_registrations();
std::int64_t machine_replay_wakeups();
