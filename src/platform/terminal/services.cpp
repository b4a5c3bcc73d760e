// The services of the terminal front end (services.h): idle, the key matrix
// and the calendar time. The idle draws the console model and sleeps on the
// input, the timer and the signal pipe, and holds while the player pauses; a
// recording goes through the recording tap, and a replay (replay.h) takes
// the place of the keyboard and the timer.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "console/screen_model.h"
#include "platform/record/tap.h"
#include "platform/run_stop.h"
#include "platform/script/replay.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/timer.h"
#include "services.h"

namespace {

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

// The pause, inside the idle so that neither the game nor the recording
// sees it: the terminal is served as usual until P (or Esc, or the Pause
// key) again. The recording's lines go out first, as the idle is quiet.
void hold_pause() {
    draw();
    tap_flush();
    while (session.paused) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {session.signal_pipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0) continue;
        if (fds[1].revents) handle_signals();
        take_input(fds[0].revents);
        if (session.input_gone) end_for_lost_terminal();
        session.decoder.take_focus_lost();
        if (session.decoder.take_pause_presses() % 2 == 1) pause_end();
        draw();
    }
}

// A replay's idle: the script says when the next wake-up is; until its
// moment comes the terminal is served as usual, and Q from the keyboard ends
// the replay. At its end the program ends (a cut recording says so on the
// way out: front_end.h).
void replay_idle(std::int16_t ticks_until_due) {
    if (session.input_gone) end_for_lost_terminal();
    draw();
    std::int64_t deadline = 0;
    if (!replay_next_wake(ticks_until_due, timer_now_ns(), deadline)) throw RunStop{};
    for (;;) {
        const std::int64_t left = deadline - timer_now_ns();
        if (left <= 0) break;
        const timespec timeout{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {session.signal_pipe[0], POLLIN, 0}};
        if (ppoll(fds, 2, &timeout, nullptr) <= 0) continue;
        if (fds[1].revents) handle_signals();
        take_input(fds[0].revents);
        if (session.input_gone) end_for_lost_terminal();
        if (session.decoder.held(KeyDecoder::q, monotonic_ms())) throw RunStop{};
        draw();
    }
    replay_wake();
}

}  // namespace

void idle(std::int16_t ticks_until_due) {
    if (replaying()) return replay_idle(ticks_until_due);
    if (session.input_gone) end_for_lost_terminal();
    draw();
    if (session.paused) hold_pause();  // a stop before the first idle
    const int flush_wait = tap_flush_wait_ms();
    // A legacy key held by time lets go at a moment of its own: the sleep
    // ends no later than the tick that sees that release.
    std::int64_t ticks = tap_sleep_ticks(ticks_until_due);
    const std::int64_t release_ms = session.decoder.next_release_ms(monotonic_ms());
    if (release_ms != KeyDecoder::NO_RELEASE)
        ticks = std::min(ticks, timer_ticks_until(release_ms * 1'000'000));
    timer_sleep_ticks(ticks);
    const bool owed = timer_owed() > 0;
    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {timer_fd(), POLLIN, 0}, {session.signal_pipe[0], POLLIN, 0}};
    int ready = poll(fds, 3, owed ? 0 : flush_wait);
    if (ready == 0 && !owed) {
        // Quiet for a moment: the recording's lines go out now.
        tap_flush();
        ready = poll(fds, 3, -1);
    }
    if (ready < 0) return;  // a signal: its byte waits in the pipe
    if (fds[2].revents) handle_signals();
    take_input(fds[0].revents);
    session.input_fresh = !(fds[0].revents & POLLIN);
    // Being away pauses as P does; a stop has paused already.
    const bool focus_lost = session.decoder.take_focus_lost();
    if (session.decoder.take_pause_presses() > 0 || focus_lost) pause_start();
    if (session.paused) hold_pause();
    // Whatever ended the sleep, the ticks due by now are taken now.
    const std::int64_t delivered = timer_deliver(tap_delivery_cap(ticks_until_due));
    if (session.input_gone) end_for_lost_terminal();
    tap_woke(delivered, ticks_until_due, timer_registrations(), timer_now_ns() - timer_last_tick_ns());
}

void key_matrix_read(std::uint8_t matrix[KEY_MATRIX_BYTES]) {
    if (replaying()) return replay_key_matrix(matrix);
    if (tap_may_look()) {
        // The freshest keys: input that came since the idle looked is taken first.
        if (session.started && !session.input_gone && !session.input_fresh) {
            pollfd fd{STDIN_FILENO, POLLIN, 0};
            if (poll(&fd, 1, 0) > 0) take_input(fd.revents);
        }
        session.input_fresh = false;
        const std::int64_t now = monotonic_ms();
        // A change that must wait for the next tick stays unread in the decoder.
        if (tap_offer(session.decoder.held_keys(now))) session.decoder.take_keys(now);
    }
    keys_to_matrix(tap_keys_seen(), matrix);
}

std::int64_t calendar_time() {
    if (replaying()) return replay_calendar_time();
    return tap_calendar(static_cast<std::int64_t>(std::time(nullptr)));
}
