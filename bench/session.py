"""The real ochimono in a pseudo-terminal of its own: a terminal that answers
its queries (as a legacy terminal, or as one that knows the kitty keyboard
protocol), types keys into it, and records every frame it draws with the time
of its first byte."""

import collections
import itertools
import os
import select
import signal
import time

# The tests' pseudo-terminal and terminal screen (bench.py puts them on the path).
import harness  # noqa: E402
import vt  # noqa: E402


def now_ns():
    return time.perf_counter_ns()


# Where each session records itself (ochimono --record), or None.
RECORD_DIR = None
_recordings = itertools.count()

Frame = collections.namedtuple("Frame", "start_ns end_ns start_byte nbytes well next_box")

# Board cell (row i, column j) is screen row i + 3, columns 32 + 2j and
# 33 + 2j; row -1 shows only through the gap of the top border (columns 3-6).
WELL_CELLS = [(-1, j) for j in range(3, 7)] + [(i, j) for i in range(20) for j in range(10)]


class Session:
    def __init__(self, binary, kitty=False, rows=24, cols=80, ambiguous_wide=False):
        self.binary = binary
        self.kitty = kitty
        self.rows, self.cols = rows, cols
        # A terminal that knows synchronized output (DEC mode 2026), as the
        # frames are cut at its updates.
        self.screen = vt.Screen(rows, cols, ambiguous_wide=ambiguous_wide, keyboard_protocol=kitty,
                                synchronized_output=2)
        self.screen.on_sync = self._sync
        self.frames = []
        self.run = None
        self.exit_status = None
        self._chunk_ns = 0  # when the output being read came
        self._frame_start = None
        self._origin = None

    # ---- the child -----------------------------------------------------------

    def start(self):
        env = dict(os.environ, TERM="xterm-256color")
        env.pop("TMUX", None)
        args = []
        if RECORD_DIR:
            args = ["--record", os.path.join(RECORD_DIR, "%d-%d.txt" % (os.getpid(), next(_recordings)))]
        self.run = harness.PtyRun(self.binary, self.screen, self.rows, self.cols, args, env=env, reader=False)
        self.pid, self.fd = self.run.process.pid, self.run.master
        return self

    def resize(self, rows, cols):
        self.rows, self.cols = rows, cols
        self._origin = None
        self.run.resize(rows, cols)

    def cpu_ns(self):
        """CPU time of the child so far, in ns: all its threads, those that
        have ended included (the kernel's CPU clock of the process)."""
        try:
            return time.clock_gettime_ns(((~self.pid) << 3) | 2)  # CPUCLOCK_SCHED of the process
        except OSError:
            with open(f"/proc/{self.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) * 1_000_000_000 // os.sysconf("SC_CLK_TCK")

    def wakeups(self):
        """Times the child has been scheduled in so far: the third field of
        /proc/PID/schedstat (the child is one thread)."""
        with open(f"/proc/{self.pid}/schedstat") as f:
            return int(f.read().split()[2])

    def alive(self):
        if self.exit_status is None:
            self.exit_status = self.run.process.poll()
        return self.exit_status is None

    def finish(self, timeout_s=8.0):
        """Waits for the child to end; ends it with SIGTERM, then SIGKILL, if
        it does not. Returns its exit status (negative: the signal)."""
        deadline = now_ns() + int(timeout_s * 1e9)
        self.pump_until(deadline, stop=lambda: not self.alive())
        for sig in (signal.SIGTERM, signal.SIGKILL):
            if self.alive():
                os.kill(self.pid, sig)
                self.pump_until(now_ns() + 2_000_000_000, stop=lambda: not self.alive())
        self.run.close()
        self.fd = None
        return self.exit_status

    # ---- the terminal's side -------------------------------------------------

    def write(self, data):
        t = now_ns()
        os.write(self.fd, data)
        return t

    def pump_until(self, deadline_ns, stop=None):
        """Reads and interprets the child's output until deadline_ns, or until
        stop() holds, or the child has gone."""
        while True:
            if stop and stop():
                return True
            left = deadline_ns - now_ns()
            if left <= 0:
                return False
            if self.fd is None:
                time.sleep(left / 1e9)
                return False
            ready, _, _ = select.select([self.fd], [], [], left / 1e9)
            if not ready:
                continue
            self._chunk_ns = now_ns()
            if not self.run.read():
                self.exit_status = self.run.process.wait()
                self.run.close()
                self.fd = None
                return stop() if stop else False

    def _sync(self, begin, start, end):
        if begin:
            if self._frame_start is None:
                self._frame_start = (self._chunk_ns, start)
            return
        if self._frame_start is None:
            return
        start_ns, start_byte = self._frame_start
        self._frame_start = None
        well, next_box = self.snapshot()
        self.frames.append(Frame(start_ns, self._chunk_ns, start_byte, end - start_byte, well, next_box))

    # ---- what the screen shows -----------------------------------------------

    def origin(self):
        """Where the game's row 0, column 0 lies on the terminal: found from the
        corners of the well's frame (row 2 and row 23, columns 31 and 52)."""
        if self._origin is not None:
            return self._origin
        s = self.screen
        for dy in range(0, max(s.rows - 23, 1)):
            for dx in range(0, max(s.columns - 52, 1)):
                try:
                    if all(s.grid[dy + r][dx + c] == "+" for r, c in ((2, 31), (2, 52), (23, 31), (23, 52))):
                        self._origin = (dy, dx)
                        return self._origin
                except IndexError:
                    pass
        return None

    def snapshot(self):
        o = self.origin()
        if o is None:
            return None, None
        dy, dx = o
        grid = self.screen.grid
        well = tuple(grid[dy + 3 + i][dx + 32 + 2 * j] for i, j in WELL_CELLS)
        next_box = tuple(grid[dy + r][dx + c] for r in (5, 6) for c in range(58, 70))
        return well, next_box

    # ---- keys -----------------------------------------------------------------

    def key_bytes(self, key, event="press"):
        """What this terminal sends for a key: 'left', 'right', 'up', 'down',
        'space' or 'q', with event 'press', 'repeat' or 'release' (a legacy
        terminal sends nothing on release)."""
        arrows = {"up": "A", "down": "B", "right": "C", "left": "D"}
        texts = {"space": 32, "q": 113}
        flags = self.screen.keyboard_flags[-1]
        if flags & 2:
            code = {"press": 1, "repeat": 2, "release": 3}[event]
            if key in arrows:
                return f"\x1b[{arrows[key]}".encode() if code == 1 else f"\x1b[1;1:{code}{arrows[key]}".encode()
            if code == 1 and not flags & 8:
                return bytes([texts[key]])
            return f"\x1b[{texts[key]}u".encode() if code == 1 else f"\x1b[{texts[key]};1:{code}u".encode()
        if event == "release":
            return b""
        if key in arrows:
            application = self.screen.modes.get(1, False)
            return ("\x1bO" if application else "\x1b[").encode() + arrows[key].encode()
        return bytes([texts[key]])

    def tap(self, key):
        """A press; returns the time of its write."""
        return self.write(self.key_bytes(key, "press"))

    def release(self, key):
        data = self.key_bytes(key, "release")
        return self.write(data) if data else None


Move = collections.namedtuple("Move", "dx dy new freed")


def classify(before, after):
    """What a frame did to the well: the cells that became occupied (new) and
    free (freed), and (dx, dy), the shift in board columns and rows from the
    freed cells to the new ones (None unless there are both). A cell is
    occupied when it differs from the most common cell of the well (the empty
    one, while the well is less than half full). None: the well is unchanged
    or not on the screen."""
    if before is None or after is None or before == after:
        return None
    empty = collections.Counter(after).most_common(1)[0][0]
    occ_before = {pos for pos, cell in zip(WELL_CELLS, before) if cell != empty}
    occ_after = {pos for pos, cell in zip(WELL_CELLS, after) if cell != empty}
    new, freed = occ_after - occ_before, occ_before - occ_after
    if not new or not freed:
        return Move(None, None, len(new), len(freed))
    dy = sum(p[0] for p in new) / len(new) - sum(p[0] for p in freed) / len(freed)
    dx = sum(p[1] for p in new) / len(new) - sum(p[1] for p in freed) / len(freed)
    return Move(dx, dy, len(new), len(freed))
