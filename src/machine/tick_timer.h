// The interval-timer service of the real front ends, short of their clocks
// and their ways of sleeping: one timer at a time, its number, its callback
// and the ticks of its TickClock. Every call that looks at the time is given
// now_ns by the front end, on that front end's monotonic clock.
//
// The idle of every front end goes through it the same way: sleep(n) says
// until when to sleep, and woke() at every return of the idle, whatever
// ended the sleep (its deadline, a key, a signal, a resize, a focus report),
// takes the ticks due by then. So ticks are delivered on their deadlines, and
// only a real stall of the process counts as one.
//
// One rule for a stall, whatever the sleep was for: every tick it piled up
// is caught up, to LATE_TICKS_KEPT beyond those slept for (TickClock::take),
// a wake-up delivering no more than the game said it could wait and owing
// the rest to the next ones. A timer registered between two wake-ups starts
// at the moment the last one stands for, the deadline of the last tick it
// delivered, as the scenario runner registers it there: the game's work in
// between, and the lateness of the wake-up, cost the schedule nothing, and
// the ticks owed then come to the new timer instead of the cancelled one.
#pragma once

#include <cstdint>

#include "machine/tick_clock.h"

class TickTimer {
public:
    static constexpr std::uint8_t STATUS_OK = 0;
    static constexpr std::uint8_t STATUS_BUSY = 1;     // a timer is registered already
    static constexpr std::uint8_t STATUS_SYSTEM = 2;   // the front end's own set-up failed
    static constexpr std::uint8_t STATUS_UNKNOWN = 3;  // no timer with that number

    // Registration and cancellation whole, for a front end that has nothing
    // of its own to set up or tear down.
    std::uint8_t register_at(std::int64_t now_ns, void (*callback)(), std::uint8_t& number) {
        if (const std::uint8_t refused = may_register()) return refused;
        start(now_ns);
        number = accept(callback);
        return STATUS_OK;
    }
    std::uint8_t cancel(std::uint8_t number) {
        if (const std::uint8_t refused = may_cancel(number)) return refused;
        stop();
        return STATUS_OK;
    }

    // The same in steps, for a front end whose own set-up may fail between
    // start and accept: the timer is not registered until accept. Its first
    // tick is due 10 ms after the last wake-up's moment, or after now_ns
    // before the first wake-up.
    std::uint8_t may_register() const { return running_ ? STATUS_BUSY : STATUS_OK; }
    void start(std::int64_t now_ns) {
        clock_.start(woke_at_ <= now_ns ? woke_at_ : now_ns);
        owed_ = 0;
        sleep_ticks_ = 1;
    }
    // Numbers run 1..255 and then start again at 1: 0 is never a timer.
    std::uint8_t accept(void (*callback)()) {
        callback_ = callback;
        running_ = true;
        number_ = static_cast<std::uint8_t>(number_ == 0xFF ? 1 : number_ + 1);
        ++registrations_;
        return number_;
    }
    std::uint8_t may_cancel(std::uint8_t number) const {
        return running_ && number == number_ ? STATUS_OK : STATUS_UNKNOWN;
    }
    // No tick comes after a cancel, and none at it: the runner cancels at the
    // last wake-up's moment, where none is due. A cancel is no wake-up, so the
    // next registration starts at that moment, and the ticks due or owed
    // since then are the new timer's: none counts twice, none is lost.
    void stop() {
        running_ = false;
        owed_ = 0;
    }

    // The idle's sleep, for the n-th tick not yet delivered (n >= 1): the
    // deadline it ends at, at the latest. A sleep ended sooner is no fault.
    std::int64_t sleep(std::int64_t n) {
        sleep_ticks_ = n < 1 ? 1 : n;
        return clock_.deadline(sleep_ticks_);
    }
    // The ticks of the last sleep (1 before any, and after a wake-up).
    std::int64_t sleep_ticks() const { return sleep_ticks_; }

    // At every return of the idle: calls the callback once for each tick due
    // at now_ns and not yet delivered, whether the sleep ran to its deadline
    // or was ended sooner. Ticks piled up beyond the sleep's by a stall count
    // as those of the sleep (TickClock::take). At most `most` are delivered:
    // the rest are owed to the next call. Returns how many it delivered: none
    // when none is due or no timer is registered.
    std::int64_t woke(std::int64_t now_ns, std::int64_t most = INT64_MAX) {
        if (paused_) return 0;
        const std::int64_t delivered = deliver(now_ns, most);
        woke_at_ = delivered > 0 ? delivered_to_ns_ : now_ns;
        return delivered;
    }

    // A front end's pause stops the game's time: from pause_at on nothing is
    // due, and resume_at moves the schedule on by the pause's length. Ticks
    // owed at the pause stay owed. A registration or a cancel while paused is
    // not expected (the game is not running); resume_at without a pause does
    // nothing.
    void pause_at(std::int64_t now_ns) {
        if (!paused_) paused_since_ns_ = now_ns;
        paused_ = true;
    }
    void resume_at(std::int64_t now_ns) {
        if (!paused_) return;
        paused_ = false;
        clock_.shift(now_ns - paused_since_ns_);
    }
    bool paused() const { return paused_; }

    bool running() const { return running_; }
    const TickClock& clock() const { return clock_; }
    // Ticks that are due and left for the next deliver.
    std::int64_t owed() const { return running_ ? owed_ : 0; }
    // Ticks dropped after stalls so far (TickClock::take).
    std::int64_t dropped() const { return clock_.dropped(); }
    // The deadline of the last tick taken, or the registration before the first.
    std::int64_t last_tick_ns() const { return clock_.deadline(1) - TickClock::TICK_NS; }
    // How many registrations have been accepted so far.
    std::uint64_t registrations() const { return registrations_; }

private:
    std::int64_t deliver(std::int64_t now_ns, std::int64_t most) {
        if (!running_ || paused_) return 0;
        owed_ += clock_.take(now_ns, sleep_ticks_);
        sleep_ticks_ = 1;
        const std::int64_t due = owed_ < most ? owed_ : most;
        owed_ -= due;
        if (due > 0) delivered_to_ns_ = last_tick_ns() - owed_ * TickClock::TICK_NS;
        for (std::int64_t i = 0; i < due; ++i) callback_();
        return due;
    }

    bool running_ = false;
    bool paused_ = false;
    std::int64_t paused_since_ns_ = 0;
    std::uint8_t number_ = 0;  // the registered timer's, or the last one's
    void (*callback_)() = nullptr;
    TickClock clock_;
    std::int64_t owed_ = 0;  // taken from the clock, not yet delivered
    std::int64_t sleep_ticks_ = 1;
    // The moment the last wake-up stands for, where the runner's clock stands
    // until the next: the deadline of the last tick it delivered, or the
    // wake-up itself when it delivered none; none before the first.
    std::int64_t woke_at_ = INT64_MAX;
    std::int64_t delivered_to_ns_ = 0;  // the deadline of the last tick delivered
    std::uint64_t registrations_ = 0;
};
