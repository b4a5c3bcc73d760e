/*
 * Brings a whole script into memory, or says in words why it cannot. read_script_file opens and
 * checks the path, and read_all reads both files and standard input, so the size limit holds for
 * either. The text counts only when the result is true: after a failed read, part of the input may
 * be left in it.
 */
#include "machine/script/script_file.h"

#include "shared/quoted.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string script_file_name(const std::string& path) { return path == "-" ? "standard input" : quoted_path(path); }

namespace {

std::string what_it_is(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Reads to the end, or to one byte past the limit.
bool read_all(int fd, const std::string& name, std::string& text, std::string& error) {
    char block[65536];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + script_file_name(name) + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        text.append(block, static_cast<std::size_t>(n));
        // Tested after each block, so endless input stops here too. Exactly 64 MiB still passes.
        if (text.size() > SCRIPT_MAX_BYTES) {
            error = script_file_name(name) + " is larger than a script may be (" +
                    std::to_string(SCRIPT_MAX_BYTES >> 20) + " MiB)";
            return false;
        }
    }
}

}  // namespace

bool read_script_file(const std::string& path, std::string& text, std::string& error) {
    text.clear();
    if (path == "-") return read_all(STDIN_FILENO, path, text, error);
    // Without blocking: a FIFO with no writer must not hang the program here.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + quoted_path(path) + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file checked is the file read.
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        error = "cannot read " + quoted_path(path) + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = "cannot read " + quoted_path(path) + ": " + what_it_is(st.st_mode) + ", not a script file";
        ok = false;
    } else {
        // Only the open needed O_NONBLOCK; the other status flags are kept.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        ok = read_all(fd, path, text, error);
    }
    // The messages above are built before this, since close may change errno.
    close(fd);
    return ok;
}
