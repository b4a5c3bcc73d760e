// The terminal as a port of the machine (src/machine/machine.h): the
// monotonic clock, a sleep in select(2) on the terminal's input and the
// signals' self-pipe, the keys the decoder holds, the console's screen drawn
// as what changed since the last frame, and the player's pause.
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

#include "front_ends/terminal/terminal.h"
#include "game/console/screen_model.h"
#include "machine/daily_run.h"
#include "machine/machine.h"

namespace {

constexpr std::int64_t MS_NS = 1'000'000;

// A daily run says so on the row below the screen, where there is one
// (else on standard error at the end, front_end.h); PAUSED goes over it.
const std::string& daily_line() {
    static const std::string none;
    return session.display.room_below() && !session.paused ? daily_run_line() : none;
}

void draw() {
    if (!session.full_screen) return;
    const ScreenModel& model = screen_model();
    const std::string& daily = daily_line();
    const bool daily_changed = daily != session.daily_shown;
    if (!session.must_draw && model.revision == session.drawn_revision && !daily_changed) return;
    if (daily_changed) session.display.clear_banner();
    session.frame.clear();
    session.display.frame(model, session.frame);
    if (session.paused)
        session.display.banner(pause_line(), session.frame);
    else if (!daily.empty() && (daily_changed || session.must_draw))
        session.display.banner(daily, session.frame);
    session.daily_shown = daily;
    session.drawn_revision = model.revision;
    session.must_draw = false;
    if (!session.frame.empty() && !write_all(STDOUT_FILENO, session.frame)) session.input_gone = true;
}

// Waits for input or a signal up to timeout_ns (-1: no limit) and handles
// what came; true when input came. select(2) counts its timeout in
// microseconds: poll(2)'s whole milliseconds would wake the idle up to one
// after a tick's deadline, where a key that comes just after the tick would
// join the tick's wake-up instead of one of its own, as the runner has it.
bool wait_input(std::int64_t timeout_ns) {
    const int pipe = session.signal_pipe[0];
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    FD_SET(pipe, &readable);
    timeval limit{};
    if (timeout_ns >= 0) {
        const std::int64_t us = (timeout_ns + 999) / 1000;  // rounded up: not before the deadline
        limit.tv_sec = static_cast<time_t>(us / 1'000'000);
        limit.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
    }
    const int nfds = (pipe > STDIN_FILENO ? pipe : STDIN_FILENO) + 1;
    // A timeout, or a signal whose byte waits in the pipe.
    if (select(nfds, &readable, nullptr, nullptr, timeout_ns >= 0 ? &limit : nullptr) <= 0) return false;
    if (FD_ISSET(pipe, &readable)) handle_signals();
    const bool input = FD_ISSET(STDIN_FILENO, &readable);
    if (input) take_input(POLLIN);  // an end of input or a hangup reads as 0 bytes
    if (session.input_gone) end_for_lost_terminal();
    return input;
}

class TerminalPort final : public MachinePort {
public:
    std::int64_t now_ns() override { return monotonic_ns(); }

    Wake sleep_until(std::int64_t deadline_ns) override {
        if (session.input_gone) end_for_lost_terminal();
        std::int64_t timeout = -1;
        if (deadline_ns != NEVER) {
            const std::int64_t left = deadline_ns - now_ns();
            timeout = left <= 0 ? 0 : left;
        }
        const bool input = wait_input(timeout);
        session.input_fresh = !input;
        // Being away pauses as P does; a stop has paused already. A replay
        // does not pause.
        const bool focus_lost = session.decoder.take_focus_lost();
        const int presses = session.decoder.take_pause_presses();
        if ((presses > 0 || focus_lost) && !replaying()) pause_start();
        if (input) return {Woke::input};
        return {now_ns() < deadline_ns ? Woke::other : Woke::deadline};
    }

    KeyBits held_keys() override {
        // The freshest keys: input that came since the idle looked is taken first.
        if (session.started && !session.input_gone && !session.input_fresh) {
            pollfd fd{STDIN_FILENO, POLLIN, 0};
            if (poll(&fd, 1, 0) > 0) take_input(fd.revents);
        }
        session.input_fresh = false;
        sampled_ms_ = monotonic_ms();
        return session.decoder.held_keys(sampled_ms_);
    }

    void take_keys() override { session.decoder.take_keys(sampled_ms_); }

    void show() override { draw(); }

    std::int64_t pause_began_ns() override { return session.paused ? session.paused_since_ns : -1; }
    void pause_after_stop() override { pause_start(); }

    // Inside the idle, so that neither the game nor the recording sees it:
    // the terminal is served as usual until P (or Esc, or the Pause key) again.
    void hold_pause() override {
        draw();
        while (session.paused) {
            wait_input(-1);
            session.decoder.take_focus_lost();
            if (session.decoder.take_pause_presses() % 2 == 1) pause_end();
            draw();
        }
    }

    // A legacy key held by time lets go at a moment of its own: the sleep
    // ends no later than the tick that sees that release.
    std::int64_t next_key_change_ns() override {
        const std::int64_t release_ms = session.decoder.next_release_ms(monotonic_ms());
        return release_ms == KeyDecoder::NO_RELEASE ? NEVER : release_ms * MS_NS;
    }

    bool stop_asked() override { return session.decoder.held(KeyDecoder::q, monotonic_ms()); }

private:
    std::int64_t sampled_ms_ = 0;
};

TerminalPort port;

}  // namespace

MachinePort& terminal_port() { return port; }
