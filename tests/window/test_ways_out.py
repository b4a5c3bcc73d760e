#!/usr/bin/env python3
"""How ochimono-window ends: the window manager's close (WM_DELETE_WINDOW),
SIGTERM and SIGINT from outside, all with status 0 (Ctrl+C in the window does
nothing); and with no display, status 1 with one line naming the cause."""

import os
import signal
import subprocess
import time

import window_harness as wh
from window_harness import check


def ended_by(program, glyphs, server, how):
    run = wh.WindowRun(program, server, glyphs)
    try:
        run.wait_text("遊びかた")
        if how == "close":
            run.focus()
            run.tap("ctrl+c")
            time.sleep(0.3)
            check(run.process.poll() is None, "Ctrl+C in the window ended the program")
            server.x.close_politely(run.window)
        else:
            run.signal(how)
        status = run.wait_exit(timeout=3)
        check(status == 0, "%s: status %d, stderr %r" % (how, status, run.stderr()))
    finally:
        run.close()


def no_display(program, env_changes):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    env.update(env_changes)
    done = subprocess.run([program], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10)
    check(done.returncode == 1, "status %d with %r" % (done.returncode, env_changes))
    lines = done.stderr.splitlines()
    check(len(lines) == 1 and "display" in lines[0], "stderr with %r: %r" % (env_changes, done.stderr))


def main():
    wh.require_tools()
    program, half, full = wh.arguments()
    glyphs = wh.Glyphs(half, full)
    server = wh.Xvfb()
    try:
        wh.harness.run_cases([
            ("the window closed politely", lambda: ended_by(program, glyphs, server, "close")),
            ("SIGTERM", lambda: ended_by(program, glyphs, server, signal.SIGTERM)),
            ("SIGINT", lambda: ended_by(program, glyphs, server, signal.SIGINT)),
            ("no DISPLAY", lambda: no_display(program, {})),
            ("a DISPLAY with no server", lambda: no_display(program, {"DISPLAY": ":%d" % (int(server.name[1:]) + 50)})),
        ])
    finally:
        server.close()


if __name__ == "__main__":
    main()
