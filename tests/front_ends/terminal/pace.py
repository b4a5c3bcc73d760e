"""A game in a pseudo-terminal held to the wall clock: the keys the test
sends are logged at the moments they are sent, and the same keys at the same
moments, given to ochimono-sim as a script, must bring the runner to the
state the live screen shows at the same moments; the recording's clock must
keep the wall clock's time over the whole session.

Both sides are anchored at the Space that starts the game: the recording
says when the game saw it, the log when it was sent.
"""

import os
import shutil
import subprocess
import tempfile
import time

import harness
import vt
from cases import check, Failure, wait_until

LEGACY = {"left": b"\x1b[D", "right": b"\x1b[C", "up": b"\x1b[A", "down": b"\x1b[B", "space": b" ", "q": b"q"}
KITTY = {"left": b"\x1b[1;1:%dD", "right": b"\x1b[1;1:%dC", "up": b"\x1b[1;1:%dA", "down": b"\x1b[1;1:%dB",
         "space": b"\x1b[32;1:%du", "q": b"\x1b[113;1:%du"}
PRESS, REPEAT, RELEASE = 1, 2, 3
# How long a legacy key counts as held after its last byte (the decoder's
# tap hold): the runner is given this release.
LEGACY_HOLD = 0.050
SCORE_ROW = 10


def dump_columns(text, attributes):
    """A dump row as (column, character), as a terminal shows it: a dump
    gives a full-width character once, for its two columns, and a character
    drawn black on black (an empty cell of the well) shows as a space."""
    result, column = [], 0
    for ch in text:
        result.append((column, " " if attributes[2 * column:2 * column + 2] == "00" else ch))
        code = ord(ch)
        column += 1 if code < 0x80 or 0xFF61 <= code <= 0xFF9F else 2
    return result


def piece_cells(rows):
    """(row, board column) of every square in the well (and its opening row)."""
    return [(r, (c - harness.WELL_LEFT) // 2) for r in range(harness.WELL_TOP - 1, harness.WELL_BOTTOM + 1)
            for c, ch in rows[r] if ch == harness.SQUARE and harness.WELL_LEFT <= c <= harness.WELL_RIGHT]


def top_row(rows):
    cells = piece_cells(rows)
    check(cells, "no piece in the well")
    return min(r for r, _ in cells)


def left_column(rows):
    cells = piece_cells(rows)
    check(cells, "no piece in the well")
    return min(c for _, c in cells)


def score(rows):
    digits = "".join(ch for c, ch in rows[SCORE_ROW] if 10 <= c < 26 and ch.isdigit())
    check(digits, "no score in %r" % "".join(ch for _, ch in rows[SCORE_ROW]))
    return int(digits)


class Session:
    """A game played with --record, its keys logged at the moments they are
    sent. A front end's session brings run (lines, wait_text, wait_exit,
    close), write(key, event) and whether its screen counts ambiguous
    characters wide."""

    ambiguous_wide = False
    kitty = True  # keys are pressed and released, not sent as bytes

    def __init__(self, program):
        self.sim = os.path.join(os.path.dirname(program), "ochimono-sim")
        check(os.access(self.sim, os.X_OK), "no ochimono-sim beside %s" % program)
        self.dir = tempfile.mkdtemp(prefix="ochimono-pace-")
        self.path = os.path.join(self.dir, "game.txt")
        self.events = []  # (moment, "down" or "up", key)
        self.marks = []   # (moment, screen rows as (column, character))
        self.mark_waits = []  # kept_waiting_ms() at each mark
        self.space_at = None
        self.quit_at = None
        self.run = None

    def close(self):
        if self.run:
            self.run.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    # ---- keys, logged at the moment they are sent

    def _send(self, key, event, change):
        """Returns the moments just before and just after the key went out:
        the front end had it in between."""
        before = time.monotonic()
        self.write(key, event)
        moment = time.monotonic()
        if change:
            self.events.append((moment, change, key))
        return before, moment

    def press(self, key):
        return self._send(key, PRESS, "down")

    def repeat(self, key):
        """A held key's repeat: an event without a change, or a legacy key's
        byte again (which keeps it held)."""
        return self._send(key, REPEAT, None if self.kitty else "down")

    def release(self, key):
        if self.kitty:
            return self._send(key, RELEASE, "up")
        return None  # a legacy key lets go by itself

    def tap(self, key, hold=0.03):
        """A press and its release; the moments of the press (_send)."""
        at = self.press(key)
        if self.kitty:
            time.sleep(hold)
            self.release(key)
        return at

    def mark(self):
        """The screen now, and the moment it was read."""
        moment = time.monotonic()
        rows = [harness.columns_of(line, self.ambiguous_wide) for line in self.run.lines()]
        self.marks.append((moment, rows))
        self.mark_waits.append(self.kept_waiting_ms())
        return rows

    # ---- the session

    def game_pids(self):
        """The processes whose main thread runs the game."""
        return [self.run.process.pid]

    def kept_waiting_ms(self):
        """How long the game's threads have been kept waiting for a processor
        while they could run (the kernel's run-queue time): a stall that long
        may drop ticks, and the test must live with it on a loaded machine."""
        total = 0
        for pid in self.game_pids():
            try:
                with open("/proc/%d/schedstat" % pid) as f:
                    total += int(f.read().split()[1])
            except (OSError, IndexError, ValueError):
                pass
        return total / 1e6

    def space(self):
        self.space_at = self.tap("space")
        self.waited = [self.kept_waiting_ms(), None]

    def quit(self):
        self.waited[1] = self.kept_waiting_ms()
        self.quit_at = self.tap("q")

    def start(self):
        """Title, Space, and the first piece in the open well (marked)."""
        self.run.wait_text("遊びかた")
        self.space()
        harness.wait_first_piece(self.run, self.ambiguous_wide)
        return self.mark()

    def finish(self):
        """Q until the well closes, Q at the prompt: the program ends."""
        for _ in range(20):
            self.tap("q")
            try:
                wait_until(lambda: harness.well_closing(self.run.lines(), self.ambiguous_wide), timeout=0.6,
                           what="the well to close")
                break
            except Failure:
                pass
        else:
            raise Failure("Q did not end the game")
        self.run.wait_text("to quit.", timeout=20)
        self.quit()
        status = self.run.wait_exit(timeout=20)
        check(status == 0, "exit status %d" % status)

    # ---- the recording and the runner

    def recording(self):
        with open(self.path, encoding="utf-8") as f:
            return [line for line in f.read().split("\n") if line and not line.startswith("#")]

    def recorded_space_ms(self):
        line = next((l for l in self.recording() if l.endswith(" down space")), None)
        check(line is not None, "the recording has no Space")
        return int(line.split()[1])

    def check_clock(self):
        """The recording's time at its end against the wall clock's, both
        from the Space: within 1 %. The program ends at the Q that quits (its
        way out takes no game time), so the wall clock's session ends when
        that Q is sent, as it begins when the Space is."""
        end = [l for l in self.recording() if l.endswith(" end")]
        check(len(end) == 1, "the recording has %d end lines" % len(end))
        game = int(end[0].split()[1]) - self.recorded_space_ms()
        # However long the keys took to go out, the wall clock's session is
        # no shorter than least and no longer than most. Ticks a stall of the
        # machine dropped are no fault: the game may fall short by as long as
        # it was kept waiting.
        least = (self.quit_at[0] - self.space_at[1]) * 1000
        most = (self.quit_at[1] - self.space_at[0]) * 1000
        kept_waiting = self.waited[1] - self.waited[0]
        nearest = min(max(game, least), most)
        check(0.99 * least - kept_waiting <= game <= 1.01 * most,
              "the recording's clock ran %.0f ms from the Space to the end, the wall clock %.0f to %.0f ms (%+.1f %%),"
              " and the game was kept waiting for a processor %.0f ms"
              % (game, least, most, 100.0 * (game - nearest) / nearest, kept_waiting))
        return game, (least + most) / 2

    def script(self):
        """The logged keys at their moments, and a dump at every mark."""
        calendar = next(l for l in self.recording() if l.startswith("time "))
        anchor = self.recorded_space_ms()

        def ms(moment):
            return anchor + int(round((moment - self.space_at[1]) * 1000))

        changes = []
        if self.kitty:
            changes = [(ms(t), change, key) for t, change, key in self.events]
        else:
            # A legacy key is held from a byte until LEGACY_HOLD after the
            # last of the bytes that follow it closer than that.
            last = {}
            for t, _, key in self.events:
                if key in last and t - last[key][1] <= LEGACY_HOLD:
                    last[key][1] = t
                    continue
                if key in last:
                    changes.append((ms(last[key][1] + LEGACY_HOLD), "up", key))
                changes.append((ms(t), "down", key))
                last[key] = [t, t]
            changes += [(ms(t + LEGACY_HOLD), "up", key) for key, (_, t) in last.items()]
        lines = [calendar]
        last_mark = ms(self.marks[-1][0])
        entries = [(at, 0, "at %d %s %s" % (at, change, key)) for at, change, key in changes if at < last_mark]
        entries += [(ms(t), 1, "at %d dump" % ms(t)) for t, _ in self.marks]
        lines += [text for _, _, text in sorted(entries, key=lambda e: (e[0], e[1]))]
        lines.append("at %d end" % (last_mark + 1))
        return "\n".join(lines) + "\n"

    def simulated_marks(self):
        """The runner's screen at every mark, as the live rows are given."""
        result = subprocess.run([self.sim, "-"], input=self.script().encode(), capture_output=True, timeout=120)
        check(result.returncode == 0, "ochimono-sim: status %d: %s" % (result.returncode, result.stderr))
        screens, texts = [], []
        for line in result.stdout.decode("utf-8").split("\n"):
            if line.startswith("@ "):
                texts = []
                screens.append([])
            elif line.startswith("|") and screens:
                texts.append(line[1:-1])
            elif line.startswith("attr ") and screens:
                _, row, attributes = line.split()
                screens[-1].append(dump_columns(texts[int(row)], attributes))
        # The last screen is the one printed at the end.
        screens = screens[:len(self.marks)]
        check(len(screens) == len(self.marks), "ochimono-sim printed %d dumps for %d marks"
              % (len(screens), len(self.marks)))
        return screens


def play(session, keys, check_against_runner):
    """A session: keys(session) between the first piece and the end; then
    check_against_runner(session), and the recording's clock against the
    wall clock. The session is closed on the way out."""
    try:
        session.start()
        keys(session)
        session.finish()
        check_against_runner(session)
        session.check_clock()
    finally:
        session.close()


def against_runner(session, measure, tolerance, what, ms_a_step=None):
    """measure at every mark, live and in the runner: within tolerance.
    Where the measure can move by one every ms_a_step of the game's time,
    the live game may also be behind by as many steps as the machine kept it
    waiting for a processor since the first mark: a real stall may drop
    ticks, and a loaded machine must not fail the check for it."""
    simulated = session.simulated_marks()

    def measured(rows, whose, i):
        try:
            return measure(rows)
        except Failure as e:
            raise Failure("%s at mark %d (%.1f s): %s" % (whose, i, session.marks[i][0] - session.marks[0][0], e))

    pairs = [(measured(live, "the live game", i), measured(sim, "the runner", i))
             for i, ((_, live), sim) in enumerate(zip(session.marks, simulated))]
    first_live, first_sim = pairs[0]
    for i, (live, sim) in enumerate(pairs):
        waited = session.mark_waits[i] - session.mark_waits[0]
        allowed = tolerance + (int(waited // ms_a_step) if ms_a_step else 0)
        check(abs((live - first_live) - (sim - first_sim)) <= allowed,
              "%s at mark %d (%.1f s): live %d, runner %d on the same keys (from %d and %d);"
              " the game was kept waiting for a processor %.0f ms, %d allowed"
              % (what, i, session.marks[i][0] - session.marks[0][0], live - first_live, sim - first_sim,
                 first_live, first_sim, waited, allowed))
    return [(live - first_live, sim - first_sim) for live, sim in pairs]


def at_rate(moment_zero, period, count):
    """Sleeps until each of count moments period apart, yielding its index."""
    for i in range(count):
        left = moment_zero + i * period - time.monotonic()
        if left > 0:
            time.sleep(left)
        yield i


# ---- the plays every front end is given

TAP_SECONDS = 8.0


def taps(period):
    """Left and Right in turn, one every period seconds for TAP_SECONDS; a
    mark every second."""
    def keys(session):
        zero = time.monotonic()
        count = int(TAP_SECONDS / period)
        for i in at_rate(zero, period, count + 1):
            if i == count:
                break
            session.tap("left" if i % 2 == 0 else "right")
            if int((i + 1) * period) != int(i * period):
                session.mark()
        session.mark()
    return keys


def held(session):
    """Left held for TAP_SECONDS: repeats every 35 ms, as terminals send."""
    zero = time.monotonic()
    session.press("left")
    for i in at_rate(zero, 0.035, int(TAP_SECONDS / 0.035)):
        if i:
            session.repeat("left")
        if i % 29 == 0:
            session.mark()
    session.release("left")
    session.mark()


# The fall's pace at the first level: a row a second.
FALL_MS_A_ROW = 1000


def rows_fallen(label):
    """The check of a session played with taps or held: the rows fallen at
    every mark are the runner's within one (and a row for every second the
    machine kept the game waiting), and the fall kept its pace."""
    def check_rows(session):
        live, sim = against_runner(session, top_row, 1, "rows fallen " + label, FALL_MS_A_ROW)[-1]
        check(live >= TAP_SECONDS - 1, "the piece fell %d rows in %.0f s %s (runner %d)"
              % (live, TAP_SECONDS, label, sim))
    return check_rows


class TerminalSession(Session):
    """ochimono in a pseudo-terminal of the test's own, with legacy keys or
    with key events (the kitty keyboard protocol)."""

    def __init__(self, program, kitty, env=None):
        Session.__init__(self, program)
        self.kitty = kitty
        self.run = harness.PtyRun(program, vt.Screen(keyboard_protocol=kitty), args=["--record", self.path], env=env)

    def write(self, key, event):
        self.run.send(KITTY[key] % event if self.kitty else LEGACY[key])
