"""What the window tests share: an Xvfb server of their own, ochimono-window
on it, keys through XTEST (xdotool keydown/keyup), and the screen read back
from the window's pixels as text lines, with the glyphs of the same font the
build used.

Usage of every test: test_X.py path/to/ochimono-window HALF.pcf.gz FULL.pcf.gz
Every wait is bounded; the server and the program are ended when the test
ends, whatever happens.
"""

import atexit
import contextlib
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time


import harness
import make_glyphs
import x11
import cases
from cases import check, DEFAULT_TIMEOUT, Failure, skip, wait_until  # noqa: F401

COLUMNS, ROWS = 80, 25
CELL_W, CELL_H = 8, 16
WIDTH, HEIGHT = COLUMNS * CELL_W, ROWS * CELL_H
SCREEN_SIZE = "1600x1200"  # 80 % of it holds the picture at scale 2 (1280x800)

_processes = []


@atexit.register
def _end_all():
    for p in reversed(_processes):
        if p.poll() is None:
            p.kill()
            p.wait()


def arguments():
    check(len(sys.argv) == 4, "usage: %s path/to/ochimono-window HALF.pcf.gz FULL.pcf.gz" % sys.argv[0])
    program = os.path.abspath(sys.argv[1])
    check(os.access(program, os.X_OK), "%s is not an executable" % program)
    return program, sys.argv[2], sys.argv[3]


def require_tools():
    missing = [t for t in ("Xvfb", "xdotool") if shutil.which(t) is None]
    if missing:
        skip("not installed: %s" % " ".join(missing))


class Glyphs:
    """Cell bitmaps to characters: each glyph's 16 rows as a tuple of ints."""

    def __init__(self, half_font, full_font):
        half, full = make_glyphs.PcfFont(half_font), make_glyphs.PcfFont(full_font)
        self.half, self.full = {}, {}
        for b in list(range(0x20, 0x7F)) + list(range(0xA1, 0xE0)):
            rows = half.cell(b, 8)
            if rows:
                self.half.setdefault(tuple(rows), chr(b) if b < 0x80 else chr(0xFF61 + b - 0xA1))
        for code in sorted(full.encoding):
            first, second = code >> 8, code & 0xFF
            if not (0x21 <= first <= 0x7E and 0x21 <= second <= 0x7E):
                continue
            rows = full.cell(code, 16)
            if rows and any(rows):
                ch = bytes([first | 0x80, second | 0x80]).decode("euc_jp", errors="replace")
                self.full.setdefault(tuple(rows), ch)


# Eight pixels, each 0 or 1, to the byte of a glyph row.
_ROW_BITS = {bytes((v >> (7 - i)) & 1 for i in range(8)): v for v in range(256)}
_LIT = bytes([0] + [1] * 255)


class Picture:
    """The 640x400 picture in a window image: which pixels are lit (not the
    background), and the colour of each."""

    def __init__(self, width, height, stride, data):
        scale = min(width // WIDTH, height // HEIGHT)
        check(scale >= 1, "the window is %dx%d, smaller than the picture" % (width, height))
        left = (width - WIDTH * scale) // 2
        top = (height - HEIGHT * scale) // 2
        self.scale, self.left, self.top = scale, left, top
        self.raw = (width, height, stride, data)
        self.lit = []     # per picture row: 640 bytes of 0 or 1
        self.rows = []    # per picture row: the physical row's bytes
        for y in range(HEIGHT):
            at = (top + y * scale + scale // 2) * stride
            line = data[at:at + stride]
            start = (left + scale // 2) * 4
            step = 4 * scale
            b = line[start::step][:WIDTH]
            g = line[start + 1::step][:WIDTH]
            r = line[start + 2::step][:WIDTH]
            lit = bytes(x | y_ | z for x, y_, z in zip(b, g, r)).translate(_LIT)
            self.lit.append(lit)
            self.rows.append((b, g, r))

    def colour(self, x, y):
        b, g, r = self.rows[y]
        return r[x], g[x], b[x]

    def border(self):
        """The colour of the window's corner pixel, outside the picture."""
        width, height, stride, data = self.raw
        return data[2], data[1], data[0]

    def cell_bits(self, row, column):
        return tuple(_ROW_BITS[self.lit[row * CELL_H + y][column * CELL_W:(column + 1) * CELL_W]]
                     for y in range(CELL_H))

    def lines(self, glyphs):
        """The screen as text, a full-width character one string character
        taking two columns (as harness reads it with ambiguous_wide=True)."""
        out = []
        for row in range(ROWS):
            text, column = [], 0
            while column < COLUMNS:
                left = self.cell_bits(row, column)
                single = glyphs.half.get(left) or glyphs.half.get(tuple(0xFF ^ v for v in left))
                if single and single != " " and column + 1 < COLUMNS:
                    # Two half-width characters can look like a full-width one ("." and " ").
                    right = self.cell_bits(row, column + 1)
                    if glyphs.half.get(right) or glyphs.half.get(tuple(0xFF ^ v for v in right)):
                        text.append(single)
                        column += 1
                        continue
                if column + 1 < COLUMNS:
                    right = self.cell_bits(row, column + 1)
                    wide = tuple(a << 8 | b for a, b in zip(left, right))
                    ch = glyphs.full.get(wide) or glyphs.full.get(tuple(0xFFFF ^ v for v in wide))
                    if ch:
                        text.append(ch)
                        column += 2
                        continue
                text.append(single or "?")
                column += 1
            out.append("".join(text))
        return out


class Xvfb:
    """An X server of the test's own, on the first free display. A server
    that has not said its display within START_SECONDS is ended and started
    again, up to STARTS times: a loaded machine sometimes leaves one stuck."""

    START_SECONDS = 15
    STARTS = 3

    def __init__(self, size=SCREEN_SIZE):
        for _ in range(self.STARTS):
            number = self._start(size)
            if number is not None:
                break
            self.process.kill()
            self.process.wait()
        else:
            raise Failure("Xvfb did not say its display within %d s, %d times" % (self.START_SECONDS, self.STARTS))
        self.name = ":" + number
        self.x = x11.Display(self.name)

    def _start(self, size):
        """Starts Xvfb; its display number, or None when it does not come in time."""
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size + "x24",
                                         "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        _processes.append(self.process)
        os.close(write)
        number = b""
        deadline = time.monotonic() + self.START_SECONDS
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read], [], [], left)[0]:
                    return None
                chunk = os.read(read, 16)
                check(chunk, "Xvfb ended at its start")
                number += chunk
        finally:
            os.close(read)
        return number.decode().strip()

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        return env

    def close(self):
        self.x.close()
        self.process.terminate()
        self.process.wait()


class WindowRun:
    """ochimono-window on an Xvfb server, found by its title."""

    def __init__(self, program, server, glyphs, env=None, args=(), while_waiting=None, title="ochimono"):
        """while_waiting: called between the looks for the window; title: the
        window's title at the start."""
        self.server, self.glyphs = server, glyphs
        self.while_waiting = while_waiting
        self.title = title
        self.process = subprocess.Popen([program] + list(args), env=dict(server.env(), **(env or {})), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        _processes.append(self.process)
        self.window = wait_until(self._find_window, what="the window titled %r" % title)

    def _find_window(self):
        check(self.process.poll() is None, "ochimono-window ended at its start: %s" % self.stderr())
        if self.while_waiting:
            self.while_waiting()
        pattern = "^%s$" % re.sub(r"([][.(){}*+?|^$\\])", r"\\\1", self.title)  # the title, as a regular expression
        done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                              env=self.server.env(), capture_output=True, text=True)
        ids = done.stdout.split()
        return int(ids[0]) if ids else None

    def stderr(self):
        if self.process.poll() is None:
            return ""
        return self.process.stderr.read().decode(errors="replace")

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + list(args), env=self.server.env(), check=True, timeout=10)

    def focus(self):
        self.xdotool("windowfocus", "--sync", str(self.window))

    def key_down(self, key):
        self.xdotool("keydown", key)

    def key_up(self, key):
        self.xdotool("keyup", key)

    def tap(self, key):
        self.xdotool("key", key)

    def picture(self):
        return Picture(*self.server.x.image(self.window))

    def lines(self):
        return self.picture().lines(self.glyphs)

    def wait_text(self, text, timeout=DEFAULT_TIMEOUT):
        seen = []

        def shown():
            seen[:] = self.lines()
            return seen if any(text in l for l in seen) else None
        try:
            return wait_until(shown, timeout=timeout, what="%r on the window" % text)
        except Failure as e:
            raise Failure("%s; the window shows:\n%s" % (e, "\n".join(seen)))

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("ochimono-window did not end within %.1f s" % timeout)

    def signal(self, sig):
        self.process.send_signal(sig)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


@contextlib.contextmanager
def window(program, glyphs, screen=SCREEN_SIZE):
    """ochimono-window on an Xvfb server of its own, both ended on the way out."""
    server = Xvfb(screen)
    try:
        run = WindowRun(program, server, glyphs)
        try:
            yield server, run
        finally:
            run.close()
    finally:
        server.close()


@contextlib.contextmanager
def recording_window(program, glyphs):
    """ochimono-window --record FILE on an Xvfb server of its own: yields the
    server, the run and FILE's path. FILE stays until the block ends."""
    directory = tempfile.mkdtemp(prefix="ochimono-window-")
    server = Xvfb()
    try:
        path = os.path.join(directory, "game.txt")
        run = WindowRun(program, server, glyphs, args=["--record", path])
        try:
            yield server, run, path
        finally:
            run.close()
    finally:
        server.close()
        shutil.rmtree(directory, ignore_errors=True)


def run_cases(named):
    """Runs (name, function of program and glyphs) pairs with the arguments of
    the test, as cases.run_cases does."""
    require_tools()
    program, half, full = arguments()
    glyphs = Glyphs(half, full)
    cases.run_cases([(name, lambda case=case: case(program, glyphs)) for name, case in named])


def piece_left(lines):
    """The leftmost column of the falling piece's squares in the well."""
    cells = harness.piece_cells(lines, True)
    return min(c for _, c in cells) if cells else None


def check_replays(program, path, last):
    """ochimono-sim, given the recording at path, ends on the screen its
    closing comment holds, the live one; last is that comment's last line."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    start = lines.index("# ochimono-sim ends this recording with:")
    closing = [line[2:] for line in lines[start + 1:] if line.startswith("# ")]
    check(closing[-1] == last, "the closing comment ends with %r, not %r" % (closing[-1], last))
    keys = [line for line in lines if line.startswith("at ") and (" down " in line or " up " in line)]
    check(len(keys) >= 10, "the recording holds only %d key changes" % len(keys))
    sim = os.path.join(os.path.dirname(program), "ochimono-sim")
    done = subprocess.run([sim, path], capture_output=True, text=True, timeout=60)
    check(done.returncode == 0, "ochimono-sim: status %d: %s" % (done.returncode, done.stderr))
    tail = done.stdout.rstrip("\n").split("\n")[-len(closing):]
    diff = ["  live %s\n  sim  %s" % (a, b) for a, b in zip(closing, tail) if a != b]
    check(not diff, "ochimono-sim ends elsewhere than the window:\n" + "\n".join(diff[:12]))


KEYS = ["Left", "Right", "Up", "Down", "space"]


def random_keys(run, rng, seconds):
    """Taps and holds of the keys that play, at random, for seconds."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        key = rng.choice(KEYS)
        if rng.random() < 0.4:
            run.key_down(key)
            time.sleep(rng.uniform(0.02, 0.5))
            run.key_up(key)
        else:
            run.tap(key)
        time.sleep(rng.uniform(0, 0.1))


def well_closing(run):
    """harness.well_closing, read from the window's pixels of the well's five
    bottom rows alone: quick enough to let go of a held Q before the prompt,
    which ends the program on a Q still held."""
    width, height = run.server.x.size(run.window)
    scale = min(width // WIDTH, height // HEIGHT)
    if scale < 1:
        return False
    left, top = (width - WIDTH * scale) // 2, (height - HEIGHT * scale) // 2
    rows = range(harness.WELL_BOTTOM - 4, harness.WELL_BOTTOM + 1)
    x = left + harness.WELL_LEFT * CELL_W * scale
    y = top + rows[0] * CELL_H * scale
    cell = 2 * CELL_W * scale  # a square of the well is two columns wide
    _, _, stride, data = run.server.x.image(run.window, (x, y, 10 * cell, len(rows) * CELL_H * scale))
    for r in range(len(rows)):
        lit = [False] * 10
        for line in range(r * CELL_H * scale, (r + 1) * CELL_H * scale, scale):
            pixels = data[line * stride:line * stride + 10 * cell * 4]
            for j in range(10):
                if not lit[j]:
                    square = pixels[j * cell * 4:(j + 1) * cell * 4]
                    lit[j] = any(square[0::4]) or any(square[1::4]) or any(square[2::4])
        if not all(lit):
            return False
    return True


def quit_with_q(run):
    """Ends the game and then the program with Q and Q. Held until the
    closing curtain: a tap may fall into the pause before a piece, a hold
    into the prompt."""
    run.key_down("q")
    wait_until(lambda: well_closing(run), what="the well to close", interval=0.01, shows=run.lines)
    run.key_up("q")
    run.wait_text("to quit.")
    run.tap("q")
