#!/usr/bin/env python3
"""ochimono-window --replay FILE on a real X server, FILE a recording made by
the terminal front end on a pseudo-terminal: the window ends on the screen
that ochimono-sim ends the recording on, read back from its pixels, and
keeps it until Q, whether the game was ended from outside or by Q Q at its
prompt. The same recording cut after one of its lines stops there,
says on standard error that it was cut, and exits 4; Q stops a replay before
its end; a malformed FILE is refused with the runner's message and exit 2
before any window opens."""

import os
import random
import re
import shutil
import signal
import subprocess
import tempfile
import time

from cases import seed, skip
import harness
import vt
import window_harness as wh
from window_harness import check, wait_until
from test_recording import end_game, quit_at_prompt

KEYS = [b"\x1b[D", b"\x1b[C", b"\x1b[A", b"\x1b[B", b" "]


def terminal_recording(window_program, path, quit):
    """A game in the terminal with random keys, ended by SIGTERM (a recording
    whose `end` comes in the middle of play) or, with quit, by Q and Q at the
    prompt (the game's own end)."""
    terminal = os.path.join(os.path.dirname(window_program), "ochimono")
    if not os.access(terminal, os.X_OK):
        skip("no terminal front end beside %s" % window_program)
    run = harness.PtyRun(terminal, vt.Screen(), args=["--record", path])
    try:
        run.wait_text("遊びかた")
        run.send(b" ")
        harness.wait_first_piece(run, False)
        rng = random.Random(seed(21))
        end = time.monotonic() + 2.0
        while time.monotonic() < end:
            run.send(rng.choice(KEYS))
            time.sleep(rng.uniform(0.02, 0.15))
        if quit:
            end_game(run, False)
            quit_at_prompt(run, False)
        else:
            run.process.send_signal(signal.SIGTERM)
        run.wait_exit()
    finally:
        run.close()


def sim_last_screen(program, path, status_expected):
    """ochimono-sim's last dump of the recording as the window shows it:
    nothing in attribute 00, a full-width space as two blank columns, and
    the cursor, where shown, an underline that reads as no glyph (?)."""
    sim = os.path.join(os.path.dirname(program), "ochimono-sim")
    done = subprocess.run([sim, path], capture_output=True, text=True, timeout=60)
    check(done.returncode == status_expected, "ochimono-sim: status %d: %s" % (done.returncode, done.stderr))
    out = done.stdout.split("\n")
    last = max(i for i, line in enumerate(out) if line.startswith("@ "))
    rows = [line[1:-1] for line in out[last + 1:last + 1 + wh.ROWS]]
    attrs = [line.split()[2] for line in out[last + 1 + wh.ROWS:last + 1 + 2 * wh.ROWS]]
    shown = []
    for text, attr in zip(rows, attrs):
        line = ""
        for column, ch in harness.columns_of(text, True):
            blank = attr[2 * column:2 * column + 2] == "00" or ch == "\u3000"
            line += " " * vt.char_width(ch, True) if blank else ch
        shown.append(line)
    cursor = next((line.split() for line in out[last:] if line.startswith("cursor ")), None)
    if cursor and cursor[3] == "shown":
        row, column = int(cursor[1]), int(cursor[2])
        at, index = 0, 0
        while index < len(shown[row]) and at < column:
            at += vt.char_width(shown[row][index], True)
            index += 1
        shown[row] = shown[row][:index] + "?" + shown[row][index + 1:]
    return shown, done.stderr


def replay_ends_on(run, expected, what):
    seen = []

    def there():
        seen[:] = run.lines()
        return seen == expected
    try:
        wait_until(there, timeout=30, what=what)
    except wh.Failure:
        diff = ["  window %s\n  sim    %s" % (a, b) for a, b in zip(seen, expected) if a != b]
        raise wh.Failure("the window does not end on ochimono-sim's last screen:\n" + "\n".join(diff[:12]))
    # Held there: the window stays open on that screen until Q.
    time.sleep(0.5)
    check(run.process.poll() is None, "the window closed at the end of the replay")
    check(run.lines() == expected, "the window's last screen changed after the end")
    run.focus()
    run.tap("q")
    return run.wait_exit()


def cut(path, cut_path):
    """The recording up to about two thirds of its key lines: no `end`."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    keys = [i for i, line in enumerate(lines) if line.startswith("at ") and (" down " in line or " up " in line)]
    check(len(keys) >= 6, "the recording holds only %d key changes" % len(keys))
    last = keys[len(keys) * 2 // 3]
    with open(cut_path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines[:last + 1]) + "\n")
    return int(lines[last].split()[1])


def replays(program, glyphs, quit):
    """A recording ended from outside, whole and cut, or (quit) by the game's
    own end, Q at its prompt: each an end of the replay like any other."""
    directory = tempfile.mkdtemp(prefix="ochimono-window-replay-")
    server = wh.Xvfb()
    try:
        path = os.path.join(directory, "game.txt")
        terminal_recording(program, path, quit)

        expected, _ = sim_last_screen(program, path, 0)
        run = wh.WindowRun(program, server, glyphs, args=["--replay", path, "--speed", "8" if quit else "2"])
        try:
            status = replay_ends_on(run, expected, "the end of the replay")
            check(status == 0, "status %d, stderr %r" % (status, run.stderr()))
        finally:
            run.close()
        if quit:
            return

        cut_path = os.path.join(directory, "cut.txt")
        last = cut(path, cut_path)
        expected, sim_err = sim_last_screen(program, cut_path, 4)
        run = wh.WindowRun(program, server, glyphs, args=["--replay", cut_path])
        try:
            status = replay_ends_on(run, expected, "the cut")
            # Before it, a loaded machine's stall may have its own line.
            err = re.sub(r"^ochimono-window: .*: the replay dropped \d+ ticks after a stall\n", "", run.stderr())
            check(status == 4, "status %d after a cut, expected 4; stderr %r" % (status, err))
            said = sim_err.replace("ochimono-sim:", "ochimono-window: %s:" % wh.harness.quoted_path(cut_path))
            check(err == said and ("at %d ms" % last) in err, "standard error %r, expected %r" % (err, said))
        finally:
            run.close()
    finally:
        server.close()
        shutil.rmtree(directory, ignore_errors=True)


def q_stops_a_replay(program, glyphs):
    directory = tempfile.mkdtemp(prefix="ochimono-window-replay-")
    server = wh.Xvfb()
    try:
        path = os.path.join(directory, "long.txt")
        with open(path, "w") as f:
            f.write("time 0\nat 500 down space\nat 520 up space\nat 600000 end\n")
        run = wh.WindowRun(program, server, glyphs, args=["--replay", path])
        try:
            run.wait_text("HI-SCORE")  # the script's Space started the game
            run.focus()
            run.tap("q")
            status = run.wait_exit(timeout=3)
            check(status == 0, "status %d, stderr %r" % (status, run.stderr()))
        finally:
            run.close()
    finally:
        server.close()
        shutil.rmtree(directory, ignore_errors=True)


def malformed_file(program, glyphs):
    """Refused before the display is looked for: here there is none."""
    directory = tempfile.mkdtemp(prefix="ochimono-window-replay-")
    try:
        bad = os.path.join(directory, "bad.txt")
        with open(bad, "w") as f:
            f.write("time 3\nat 100 down left\nat 200 down sideways\n")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = subprocess.run([program, "--replay", bad], env=env, capture_output=True, text=True, timeout=30)
        said = "ochimono-window: %s: line 3: unknown key 'sideways'" % wh.harness.quoted_path(bad)
        check(done.returncode == 2 and done.stderr.startswith(said) and done.stderr.count("\n") == 1,
              "status %d, stderr %r" % (done.returncode, done.stderr))
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    wh.run_cases([
        ("a malformed recording is refused with the runner's message", malformed_file),
        ("a terminal recording, whole and cut, ends on ochimono-sim's last screen",
         lambda program, glyphs: replays(program, glyphs, False)),
        ("a game ended by Q Q replays to its last screen, kept until Q",
         lambda program, glyphs: replays(program, glyphs, True)),
        ("Q stops a replay", q_stops_a_replay),
    ])
