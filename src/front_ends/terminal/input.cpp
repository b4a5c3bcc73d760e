// The terminal's bytes in: keys for the decoder, and the replies to what we
// ask of the terminal at the start and to the width probe.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "front_ends/terminal/terminal.h"

namespace {

// The keyboard flags, whether synchronized output (DEC mode 2026) is known,
// then the primary device attributes, which every terminal answers.
constexpr char START_QUERIES[] = "\x1B[?u\x1B[?2026$p\x1B[c";
constexpr int QUERY_TIMEOUT_MS = 1000;

void read_input() {
    std::uint8_t buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        session.input_gone = true;
        return;
    }
    if (n < 0) return;
    session.decoder.feed(buffer, static_cast<std::size_t>(n), monotonic_ms());
    int row, column;
    if (session.probing && session.decoder.take_cursor_report(row, column)) {
        session.probing = false;
        if (row == 1 && column == 2) session.display.set_ambiguous_width(AmbiguousWidth::narrow);
        if (row == 1 && column == 3) session.display.set_ambiguous_width(AmbiguousWidth::wide);
    }
}

}  // namespace

void take_input(short revents) {
    if (revents & POLLIN)
        read_input();
    else if (revents & (POLLHUP | POLLERR | POLLNVAL))
        session.input_gone = true;
}

// Asks what the terminal can do. A reply to CSI ? u before the reply to CSI c
// means key events with event types. Synchronized output is left out only
// where the terminal says it does not know the mode or keeps it off for good;
// one that does not answer gets it, as an unknown mode does no harm.
void query_terminal() {
    if (!write_all(STDOUT_FILENO, START_QUERIES, sizeof START_QUERIES - 1)) return;
    const std::int64_t deadline = monotonic_ms() + QUERY_TIMEOUT_MS;
    while (!session.decoder.device_attributes_reply() && !session.input_gone) {
        const std::int64_t left = deadline - monotonic_ms();
        if (left <= 0) break;
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {session.signal_pipe[0], POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        if (fds[1].revents) handle_signals();
        take_input(fds[0].revents);
    }
    session.kitty = session.decoder.keyboard_flags_reply();
    const int sync = session.decoder.synchronized_output_mode();
    session.synchronized = !(sync == KeyDecoder::MODE_UNKNOWN || sync == KeyDecoder::MODE_ALWAYS_RESET);
    session.display.set_synchronized(session.synchronized);
}
