#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal of its own and relays it to this
terminal, dropping its cursor-position requests (CSI 6 n) on the way: the
program then never learns how this terminal draws ambiguous-width characters.
The window size is passed on, at the start and at every change.

usage: hide_cursor_reports.py PIDFILE PROGRAM [ARGS...]
"""

import fcntl
import os
import select
import signal
import sys
import termios
import tty

REQUEST = b"\x1b[6n"


def copy_size(source, target):
    size = fcntl.ioctl(source, termios.TIOCGWINSZ, b"\0" * 8)
    fcntl.ioctl(target, termios.TIOCSWINSZ, size)


def main():
    pidfile, argv = sys.argv[1], sys.argv[2:]
    master, slave = os.openpty()
    copy_size(0, slave)
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.close(slave)
        os.execv(argv[0], argv)
    os.close(slave)
    with open(pidfile + ".tmp", "w") as f:
        f.write("%d\n" % pid)
    os.rename(pidfile + ".tmp", pidfile)

    saved = termios.tcgetattr(0)
    tty.setraw(0)
    signal.signal(signal.SIGWINCH, lambda *_: copy_size(0, master))
    held = b""  # the end of the output, while it may be the start of a request
    try:
        while True:
            try:
                ready, _, _ = select.select([0, master], [], [])
            except InterruptedError:
                continue
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    data = b""
                if not data:
                    break
                data = (held + data).replace(REQUEST, b"")
                keep = next((k for k in range(len(REQUEST) - 1, 0, -1) if data.endswith(REQUEST[:k])), 0)
                held = data[len(data) - keep:] if keep else b""
                os.write(1, data[:len(data) - keep] if keep else data)
            if 0 in ready:
                data = os.read(0, 65536)
                if not data:
                    break
                os.write(master, data)
    finally:
        termios.tcsetattr(0, termios.TCSAFLUSH, saved)
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        sys.exit(128 + os.WTERMSIG(status))
    sys.exit(os.WEXITSTATUS(status))


if __name__ == "__main__":
    main()
