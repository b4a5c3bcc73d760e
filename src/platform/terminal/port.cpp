// The terminal as a port of the machine (platform/machine/machine.h): the
// monotonic clock, a sleep in poll(2) on the terminal's input and the
// signals' self-pipe, the keys the decoder holds, the console's screen drawn
// as what changed since the last frame, and the player's pause.
#include <poll.h>
#include <unistd.h>

#include "console/screen_model.h"
#include "platform/machine/machine.h"
#include "platform/terminal/terminal.h"

namespace {

constexpr std::int64_t MS_NS = 1'000'000;

void draw() {
    if (!session.full_screen) return;
    const ScreenModel& model = screen_model();
    if (!session.must_draw && model.revision == session.drawn_revision) return;
    session.frame.clear();
    session.display.frame(model, session.frame);
    if (session.paused) session.display.banner(pause_line(), session.frame);
    session.drawn_revision = model.revision;
    session.must_draw = false;
    if (!session.frame.empty() && !write_all(STDOUT_FILENO, session.frame)) session.input_gone = true;
}

// Waits for input or a signal up to timeout_ms (-1: no limit) and handles
// what came; returns the input's poll events (0 on a timeout).
short wait_input(int timeout_ms) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {session.signal_pipe[0], POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) <= 0) return 0;  // a timeout, or a signal whose byte waits in the pipe
    if (fds[1].revents) handle_signals();
    take_input(fds[0].revents);
    if (session.input_gone) end_for_lost_terminal();
    return fds[0].revents;
}

class TerminalPort final : public MachinePort {
public:
    std::int64_t now_ns() override { return monotonic_ns(); }

    Wake sleep_until(std::int64_t deadline_ns) override {
        if (session.input_gone) end_for_lost_terminal();
        int timeout = -1;
        if (deadline_ns != NEVER) {
            // Rounded up: waking before the deadline would only mean a second sleep.
            const std::int64_t left = deadline_ns - now_ns();
            timeout = left <= 0 ? 0 : static_cast<int>((left + MS_NS - 1) / MS_NS);
        }
        const short input = wait_input(timeout);
        session.input_fresh = !(input & POLLIN);
        // Being away pauses as P does; a stop has paused already. A replay
        // does not pause.
        const bool focus_lost = session.decoder.take_focus_lost();
        const int presses = session.decoder.take_pause_presses();
        if ((presses > 0 || focus_lost) && !machine_replaying()) pause_start();
        if (input & POLLIN) return {Woke::input};
        return {input != 0 || now_ns() < deadline_ns ? Woke::other : Woke::deadline};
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
