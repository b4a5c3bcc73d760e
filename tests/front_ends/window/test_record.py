#!/usr/bin/env python3
"""ochimono-window --record FILE on a real X server: a game played with held
keys and taps, ended with Q and Q, and one cut short by SIGTERM; ochimono-sim,
given the recording, must end on the screen the window's console model ended
on, as the recording's closing comment holds it."""

import os
import random
import shutil
import signal
import subprocess
import tempfile

from cases import seed
import window_harness as wh
from window_harness import check


def recorded(program, glyphs, cut):
    with wh.recording_window(program, glyphs) as (server, run, path):
        run.wait_text("遊びかた")
        run.focus()
        run.tap("space")
        run.wait_text("HI-SCORE")
        wh.harness.wait_first_piece(run, True)
        wh.random_keys(run, random.Random(seed(10 + cut)), 2.5)
        if cut:
            run.signal(signal.SIGTERM)
        else:
            wh.quit_with_q(run)
        status = run.wait_exit()
        check(status == 0, "status %d, stderr %r" % (status, run.stderr()))
        wh.check_replays(program, path, "exit none" if cut else "timer free")


def no_display_keeps_the_file(program, glyphs):
    """With no display to open a window on, --record --force leaves an
    existing file as it was, and a file of its own does not stay."""
    directory = tempfile.mkdtemp(prefix="ochimono-window-record-")
    try:
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        old = os.path.join(directory, "old.txt")
        with open(old, "w") as f:
            f.write("an earlier game\n")
        new = os.path.join(directory, "new.txt")
        for args in (["--record", old, "--force"], ["--record", new]):
            done = subprocess.run([program] + args, env=env, capture_output=True, text=True, timeout=30)
            check(done.returncode == 1, "%s: status %d, stderr %r" % (" ".join(args), done.returncode, done.stderr))
        with open(old) as f:
            check(f.read() == "an earlier game\n", "--force changed the file of a run that did not start")
        check(not os.path.exists(new), "the file of a run that did not start is still there")
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    wh.run_cases([
        ("no display: the file of --record --force is kept", no_display_keeps_the_file),
        ("a game ended with Q and Q replays exactly", lambda p, g: recorded(p, g, False)),
        ("a game cut short by SIGTERM replays", lambda p, g: recorded(p, g, True)),
    ])
