// The terminal's plain input and output helpers, shared by its files.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "front_ends/terminal/terminal.h"

// Repeats write until all the bytes are taken, since one call may accept only part of them; false
// can come after some have already gone out.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const std::string& s) { return write_all(fd, s.data(), s.size()); }

void window_size(int& rows, int& columns) {
    winsize ws{};
    // The call can succeed and still report zero sizes, so both must be positive; otherwise the
    // smallest size that shows the model is used.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        columns = ws.ws_col;
    } else {
        rows = Display::MIN_ROWS;
        columns = Display::MIN_COLUMNS;
    }
}
