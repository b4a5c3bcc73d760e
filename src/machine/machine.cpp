#include "machine/machine.h"

#include <algorithm>
#include <ctime>

#include "game/services.h"
#include "machine/daily_run.h"
#include "machine/monotonic_clock.h"
#include "machine/prompt.h"
#include "machine/record/recorder.h"
#include "machine/record/tap.h"
#include "machine/run_stop.h"
#include "machine/script/replay.h"
#include "machine/tick_timer.h"

namespace {

constexpr std::int64_t MS_NS = 1'000'000;
// Replayed to the end, the machine still sleeps (for nothing) this often, so
// that the port shows the screen and sees a stop.
constexpr std::int64_t TO_END_YIELD_NS = 50 * MS_NS;
// A stall of the process this long past the moment it was due to run is no
// busy machine but a stop from outside or a suspend: a pause, not ticks lost.
constexpr std::int64_t STOP_NS = 1000 * MS_NS;

struct Machine {
    MachinePort* port = nullptr;
    bool (*report_replay_cut)() = nullptr;
    TickTimer timer;
    std::int64_t yielded_ns = 0;
    std::int64_t returned_ns = -1;       // the live idle's last return, on the port's clock
    std::int64_t suspended_seen_ns = 0;  // suspended_ns() as the live idle last saw it
};

constinit Machine machine;  // set before any dynamic initialisation, so a port may start it from one

// The pause stops the game's time: the schedule stands still from its start
// and moves on by its length. The recording's lines go out first: nothing
// is added to them until the resume.
void hold_pause(MachinePort& port) {
    const std::int64_t began = port.pause_began_ns();
    if (began < 0) return;
    recorder_flush();
    machine.timer.pause_at(began);
    port.hold_pause();
    machine.timer.resume_at(port.now_ns());
}

// Whether the wake-up came out of a pause: the one the port lasted out in
// its sleep, or one it began there and the machine holds now.
bool after_sleep(MachinePort& port, const MachinePort::Wake& wake) {
    bool paused = false;
    if (wake.paused_since_ns >= 0) {
        machine.timer.pause_at(wake.paused_since_ns);
        machine.timer.resume_at(port.now_ns());
        paused = true;
    }
    if (port.pause_began_ns() >= 0) {
        hold_pause(port);
        paused = true;
    }
    return paused;
}

// After a stop of the process that began at due_ns at the latest (the
// moment it was to run), or a suspend of the machine: the game's time stands
// still from due_ns, and the port pauses as P does. A port that holds its
// pause itself, or is paused already, has stopped the game's time already.
// True when it paused.
bool pause_after_stop(MachinePort& port, std::int64_t due_ns, const MachinePort::Wake& wake = {}) {
    const std::int64_t now = port.now_ns();
    const std::int64_t suspended = port.suspended_ns();
    const bool stopped = now - due_ns > STOP_NS || suspended - machine.suspended_seen_ns > STOP_NS;
    machine.suspended_seen_ns = suspended;
    if (!stopped || port.pause_began_ns() >= 0 || wake.paused_since_ns >= 0) return false;
    machine.timer.pause_at(std::min(due_ns, now));
    port.pause_after_stop();
    if (port.pause_began_ns() >= 0) {
        hold_pause(port);
    } else {
        machine.timer.resume_at(port.now_ns());
    }
    return true;
}

// Live play: sleeps until the tick the game acts at (or one tick while a
// change waits for the recording), a legacy key's release, input, or a
// pause; then takes the ticks due by then, whatever ended the sleep.
void live_idle(MachinePort& port, std::int16_t ticks_until_due) {
    TickTimer& timer = machine.timer;
    port.show();
    if (machine.returned_ns >= 0) pause_after_stop(port, machine.returned_ns);  // stopped in the game's work
    hold_pause(port);  // a pause that began before this idle (a stop from outside)
    std::int64_t ticks = tap_sleep_ticks(ticks_until_due);
    const std::int64_t change = port.next_key_change_ns();
    if (change != MachinePort::NEVER && timer.running()) ticks = std::min(ticks, timer.clock().ticks_until(change));
    std::int64_t deadline = timer.running() ? timer.sleep(ticks) : port.now_ns() + ticks * TickClock::TICK_NS;
    if (timer.owed() > 0) deadline = 0;
    std::int64_t flush_at = MachinePort::NEVER;
    if (port.flush_before_sleep()) {
        recorder_flush();
    } else if (const int wait = tap_flush_wait_ms(); wait > 0) {
        flush_at = port.now_ns() + wait * MS_NS;
    }
    for (;;) {
        const std::int64_t now = port.now_ns();
        if (now >= flush_at) {
            // Quiet for a moment: the recording's lines go out now.
            recorder_flush();
            flush_at = MachinePort::NEVER;
        }
        if (now >= deadline) break;
        const std::int64_t until = std::min(deadline, flush_at);
        const MachinePort::Wake wake = port.sleep_until(until);
        // Woken later than it was due to: stopped from outside on the way.
        const bool stopped = until != MachinePort::NEVER && pause_after_stop(port, std::max(until, now), wake);
        if (after_sleep(port, wake) || stopped || wake.why == MachinePort::Woke::input) break;
        if (wake.why == MachinePort::Woke::other) port.show();
    }
    const std::int64_t dropped = timer.dropped();
    const std::int64_t delivered = timer.woke(port.now_ns(), tap_delivery_cap(ticks_until_due));
    tap_dropped(timer.dropped() - dropped);
    tap_woke(delivered, ticks_until_due, timer.registrations(), port.now_ns() - timer.last_tick_ns());
    machine.returned_ns = port.now_ns();
}

// A port that keeps its last screen says there that a cut recording
// stopped, and holds it until the player stops; the others say it once they
// are given back (front_end.h).
void hold_last_screen(MachinePort& port) {
    if (!port.keeps_last_screen()) return;
    if (machine.report_replay_cut) machine.report_replay_cut();
    while (!port.stop_asked()) {
        port.show();
        port.sleep_until(MachinePort::NEVER);
    }
}

[[noreturn]] void end_replay(MachinePort& port) {
    hold_last_screen(port);
    throw RunStop{};
}

// A replay: the script says when the next wake-up is; until its moment
// comes the port is served as usual, and Q ends the replay. At its end the
// run ends.
void replay_idle(MachinePort& port, std::int16_t ticks_until_due) {
    port.show();
    std::int64_t deadline = 0;
    if (!replay_next_wake(ticks_until_due, port.now_ns(), deadline)) end_replay(port);
    if (deadline > port.now_ns() || port.now_ns() - machine.yielded_ns >= TO_END_YIELD_NS) {
        do {
            const MachinePort::Wake wake = port.sleep_until(deadline);
            if (port.stop_asked()) throw RunStop{};
            if (wake.why != MachinePort::Woke::deadline) port.show();
            deadline = replay_deadline_ns();  // the speed may have changed meanwhile
        } while (deadline > port.now_ns());
        machine.yielded_ns = port.now_ns();
    }
    replay_wake();
}

}  // namespace

std::int64_t MachinePort::suspended_ns() { return ::suspended_ns(); }

void machine_start(MachinePort& port, bool (*report_replay_cut)()) {
    machine = Machine{};
    prompts_reset();
    machine.port = &port;
    machine.suspended_seen_ns = port.suspended_ns();
    machine.report_replay_cut = report_replay_cut;
}

void machine_game_ended() {
    if (replaying() && machine.port) hold_last_screen(*machine.port);
}

bool machine_timer_registered() { return machine.timer.running(); }

// The recording's last line says whether the machine's timer is registered.
void machine_end(int status) { recorder_finish_exit(status, machine.timer.running()); }

void machine_cut_fatal() {
    recorder_cut();
    recorder_report_incomplete();
}

// ---- The services ---------------------------------------------------------------

void idle(std::int16_t ticks_until_due) {
    prompts_look();
    if (replaying()) return replay_idle(*machine.port, ticks_until_due);
    live_idle(*machine.port, ticks_until_due);
}

void key_matrix_read(std::uint8_t matrix[KEY_MATRIX_BYTES]) {
    if (replaying()) return replay_key_matrix(matrix);
    // Only the first sample after a wake-up looks at the devices while
    // recording; a change that must wait for the next tick stays untaken.
    MachinePort& port = *machine.port;
    if (tap_may_look() && tap_offer(daily_run_keys(static_cast<KeyBits>(port.held_keys() & KEYS_ALL))))
        port.take_keys();
    keys_to_matrix(tap_keys_seen(), matrix);
}

std::uint8_t timer_register(const TimerRequest& request, std::uint8_t& timer_number) {
    if (replaying()) return replay_timer_register(request, timer_number);
    return machine.timer.register_at(machine.port->now_ns(), request.callback, timer_number);
}

std::uint8_t timer_cancel(std::uint8_t timer_number) {
    if (replaying()) return replay_timer_cancel(timer_number);
    return machine.timer.cancel(timer_number);
}

std::int64_t calendar_time() {
    if (replaying()) return replay_calendar_time();
    return tap_calendar(daily_run_calendar(static_cast<std::int64_t>(std::time(nullptr))));
}
