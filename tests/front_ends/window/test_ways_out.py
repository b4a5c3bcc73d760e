#!/usr/bin/env python3
"""How ochimono-window ends: the window manager's close (WM_DELETE_WINDOW),
the window destroyed by another client (at the title and while the game
draws), SIGTERM and SIGINT from outside, all with status 0 and nothing on
standard error (Ctrl+C in the window does nothing); with no display,
status 1 with one line naming the cause and the display it tried; and when
its X server goes away (playing, recording, replaying), status 1 with one
line naming the display, a recording that replays."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

from cases import run_cases
import window_harness as wh
from window_harness import check


def ended_by(program, glyphs, server, how, in_play=False):
    run = wh.WindowRun(program, server, glyphs)
    try:
        run.wait_text("遊びかた")
        if in_play:
            run.focus()
            run.tap("space")
            run.wait_text("SCORE")
            run.key_down("Down")  # the piece falls and the window is drawn as it is destroyed
        if how == "destroy":
            run.xdotool("windowclose", str(run.window))
        elif how == "close":
            run.focus()
            run.tap("ctrl+c")
            time.sleep(0.3)
            check(run.process.poll() is None, "Ctrl+C in the window ended the program")
            server.x.close_politely(run.window)
        else:
            run.signal(how)
        status = run.wait_exit(timeout=3)
        stderr = run.stderr()
        check(status == 0 and stderr == "", "%s: status %d, stderr %r" % (how, status, stderr))
    finally:
        run.close()


def server_gone(program, glyphs, args_of):
    """args_of(folder): the command line; the X server is killed at the title."""
    folder = tempfile.mkdtemp(prefix="ochimono-window-gone-")
    server = wh.Xvfb()
    args = args_of(folder)
    run = wh.WindowRun(program, server, glyphs, args=args)
    try:
        run.wait_text("遊びかた")
        server.process.kill()
        started = time.monotonic()
        status = run.wait_exit()
        took = time.monotonic() - started
        print("     ended %.2f s after its server" % took)
        err = run.stderr()
        check(status == 1, "status %d once its server was gone; stderr %r" % (status, err))
        lines = err.splitlines()
        check(len(lines) == 1 and ("DISPLAY='%s'" % server.name) in lines[0],
              "standard error is not one line naming the display: %r" % err)
        if "--record" in args:
            sim = os.path.join(os.path.dirname(program), "ochimono-sim")
            done = subprocess.run([sim, args[1]], capture_output=True, text=True, timeout=60)
            check(done.returncode == 0 and "exit none" in done.stdout,
                  "the recording does not replay: status %d %s" % (done.returncode, done.stderr))
    finally:
        run.close()
        server.process.wait()
        server.x = None
        shutil.rmtree(folder, ignore_errors=True)


def a_long_replay(folder):
    path = os.path.join(folder, "long.txt")
    with open(path, "w") as f:
        f.write("at 600000 end\n")
    return ["--replay", path]


def no_display(program, env_changes, named=None):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    env.update(env_changes)
    done = subprocess.run([program], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10)
    check(done.returncode == 1, "status %d with %r" % (done.returncode, env_changes))
    lines = done.stderr.splitlines()
    check(len(lines) == 1 and "display" in lines[0], "stderr with %r: %r" % (env_changes, done.stderr))
    check(named is None or named in lines[0], "the message does not name %s: %r" % (named, lines[0]))


def main():
    wh.require_tools()
    program, half, full = wh.arguments()
    glyphs = wh.Glyphs(half, full)
    server = wh.Xvfb()
    absent = ":%d" % (int(server.name[1:]) + 50)
    runtime = tempfile.mkdtemp(prefix="ochimono-runtime-")  # where a compositor's socket would be
    try:
        run_cases([
            ("the window closed politely", lambda: ended_by(program, glyphs, server, "close")),
            ("the window destroyed at the title", lambda: ended_by(program, glyphs, server, "destroy")),
            ("the window destroyed in play", lambda: ended_by(program, glyphs, server, "destroy", in_play=True)),
            ("SIGTERM", lambda: ended_by(program, glyphs, server, signal.SIGTERM)),
            ("SIGINT", lambda: ended_by(program, glyphs, server, signal.SIGINT)),
            ("the X server gone, playing", lambda: server_gone(program, glyphs, lambda f: [])),
            ("the X server gone, recording",
             lambda: server_gone(program, glyphs, lambda f: ["--record", os.path.join(f, "game.txt")])),
            ("the X server gone, replaying", lambda: server_gone(program, glyphs, a_long_replay)),
            ("no DISPLAY", lambda: no_display(program, {})),
            ("a DISPLAY with no server", lambda: no_display(program, {"DISPLAY": absent}, named="DISPLAY='%s'" % absent)),
            ("a WAYLAND_DISPLAY with no compositor",
             lambda: no_display(program, {"WAYLAND_DISPLAY": "ochimono-none", "XDG_RUNTIME_DIR": runtime},
                                named="WAYLAND_DISPLAY='ochimono-none'")),
        ])
    finally:
        server.close()
        os.rmdir(runtime)


if __name__ == "__main__":
    main()
