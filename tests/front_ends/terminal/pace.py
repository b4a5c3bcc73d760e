"""A game held to the wall clock, measured through what the game saw: the
keys the test sends are logged between the moments just before and just
after they went out, and the game's recording says at which game time it
saw each of them. Three checks, none against the harness's moments alone:

1. every key change sent is in the recording, in order, each at a game time
   no earlier than when it was sent (less a tick: a change seen at a wake-up
   that delivered ticks is written at the last of them) and no later than
   that plus the front end's delivery bound and a tick, all on one common
   offset between the game's clock and the wall clock's; ticks the game
   says it dropped after a stall (its recording's "# dropped N ticks"
   comments) move that offset by their length, exactly;
2. the recording's time from the Space to the Q that quits equals the wall
   clock's between them within 1 %, less the dropped ticks, give or take
   the two keys' own bounds;
3. the live screen at each mark is the runner's screen, on the recording
   itself, at a game time the mark's moments allow by that offset.

So a key handed to the game late by a loaded machine moves nothing: the
recording says when the game saw it, and the runner plays it there.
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
# How long a legacy key counts as held after a byte (the terminal's decoder's
# rule): LEGACY_HOLD_MS after a first byte; after a byte that
# follows the one before within LEGACY_REPEAT_GAP_MS (an autorepeat), two and
# a half times that gap, within LEGACY_HOLD_MS and LEGACY_REPEAT_HOLD_MS.
LEGACY_HOLD_MS = 50
LEGACY_REPEAT_GAP_MS = 120
LEGACY_REPEAT_HOLD_MS = 150
TICK_MS = 10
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
    """A game played with --record, its keys logged as they are sent. A front
    end's session brings run (lines, wait_text, wait_exit, close),
    write(key, event), whether its screen counts ambiguous characters wide,
    and delivery_ms: the most a key may take from its write returning to
    the game's idle seeing it, and the screen from the game to the test's
    reading of it (the rule the front end states)."""

    ambiguous_wide = False
    kitty = True  # keys are pressed and released, not sent as bytes
    delivery_ms = 40

    def __init__(self, program):
        self.sim = os.path.join(os.path.dirname(program), "ochimono-sim")
        check(os.access(self.sim, os.X_OK), "no ochimono-sim beside %s" % program)
        self.dir = tempfile.mkdtemp(prefix="ochimono-pace-")
        self.path = os.path.join(self.dir, "game.txt")
        self.events = []  # (before, after, "down" or "up", key): the change went out in between
        self.marks = []   # (before, after, screen rows as (column, character))
        self.space_at = None
        self.quit_at = None
        self.play_ended = None  # the number of events sent before the end's first Q
        self.run = None

    def close(self):
        if self.run:
            self.run.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    # ---- keys, logged as they are sent

    def _send(self, key, event, change):
        """Returns the moments just before and just after the key went out:
        the front end had it in between."""
        before = time.monotonic()
        self.write(key, event)
        moment = time.monotonic()
        if change:
            self.events.append((before, moment, change, key))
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
        """The screen now, between the moments before and after it was read."""
        before = time.monotonic()
        rows = [harness.columns_of(line, self.ambiguous_wide) for line in self.run.lines()]
        self.marks.append((before, time.monotonic(), rows))
        return rows

    # ---- the session

    def space(self):
        self.space_at = self.tap("space")

    def quit(self):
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

    # ---- the recording

    def recording_lines(self):
        with open(self.path, encoding="utf-8") as f:
            return f.read().split("\n")

    def dropped_by(self, ms):
        """The ticks dropped after stalls before the game time ms, in ms."""
        dropped, last = 0, 0
        for line in self.recording_lines():
            words = line.split()
            if len(words) > 1 and words[0] == "at":
                last = int(words[1])
            elif line.startswith("# dropped ") and len(words) > 2 and last < ms:
                dropped += int(words[2]) * TICK_MS
        return dropped

    def recorded_changes(self):
        return recorded_changes(self.recording_lines())

    def sent_changes(self):
        """The changes the game is to see, as (earliest, latest moment, change,
        key). A legacy key follows the decoder's hold rule: each byte holds
        it LEGACY_HOLD_MS, or, when it comes within LEGACY_REPEAT_GAP_MS of
        the key's byte before (an autorepeat), two and a half times that gap
        within LEGACY_HOLD_MS and LEGACY_REPEAT_HOLD_MS; a byte that comes
        once the hold is over presses the key again."""
        if self.kitty:
            return list(self.events)
        changes, state = [], {}  # key: (byte before, byte after, held until from each)

        def window(s, before):
            gap = (before - s[0]) * 1000 if s else LEGACY_REPEAT_GAP_MS + 1
            return (min(max(gap * 5 / 2, LEGACY_HOLD_MS), LEGACY_REPEAT_HOLD_MS)
                    if gap <= LEGACY_REPEAT_GAP_MS else LEGACY_HOLD_MS) / 1000.0

        for before, after, _, key in self.events:
            s = state.get(key)
            w = window(s, before)
            if s and before <= s[2]:
                state[key] = (before, after, max(s[2], before + w), max(s[3], after + w))
                continue
            if s:
                changes.append((s[2], s[3], "up", key))
            changes.append((before, after, "down", key))
            state[key] = (before, after, before + w, after + w)
        changes += [(s[2], s[3], "up", key) for key, s in state.items()]
        return sorted(changes, key=lambda c: c[0])

    def offset(self):
        """Check 1: the sent changes of the play (from the Space to the first
        Q of the end) against the recording's first changes, in order. Returns
        the range of the offset (game ms less wall ms since the Space was
        sent, dropped ticks added back) that every change allows."""
        t0 = self.space_at[0]
        sent = [c for c in self.sent_changes() if c[0] < self.events[self.play_ended][0]]
        recorded = self.recorded_changes()
        check(len(recorded) >= len(sent), "the recording has %d key changes, %d were sent before the end"
              % (len(recorded), len(sent)))
        # The changes the game saw at one sample take the milliseconds after
        # one another within a tick, in the recording's own order: each sent
        # change is paired with the first like it in the tick that the next
        # recorded change opens.
        paired, unmatched = [], list(recorded)
        for i, (early, late, change, key) in enumerate(sent):
            check(unmatched, "key change %d: sent %s %s, the recording has no more" % (i, change, key))
            tick = [r for r in unmatched if r[0] < unmatched[0][0] + TICK_MS]
            match = next((r for r in tick if r[1:3] == (change, key)), None)
            check(match, "key change %d: sent %s %s at %.0f ms, the recording has next %s" % (
                i, change, key, (early - self.space_at[0]) * 1000,
                ", ".join("%s %s at %d" % (r[1], r[2], r[0]) for r in unmatched[:5])))
            unmatched.remove(match)
            paired.append(((early, late, change, key), match))
        low, high, worst = -float("inf"), float("inf"), None
        for i, ((early, late, change, key), (ms, seen, seen_key, dropped)) in enumerate(paired):
            game = ms + dropped
            # Seen no earlier than sent, less a tick; no later than the bound.
            high = min(high, game - (early - t0) * 1000 + TICK_MS)
            low_i = game - (late - t0) * 1000 - self.delivery_ms - TICK_MS
            if low_i > low:
                low, worst = low_i, (i, change, key, ms)
            if low > high:
                raise Failure("key change %d (%s %s) is in the recording at %d ms, %.0f ms later than the keys"
                              " before it allow (a tick and %d ms of delivery allowed)"
                              % (worst[0], worst[1], worst[2], worst[3], low - high + self.delivery_ms + TICK_MS,
                                 self.delivery_ms))
        return low, high

    def check_clock(self, paused_least=0, paused_most=0):
        """Check 2 on this session's recording (check_clock below)."""
        return check_clock(self.recording_lines(), self.space_at, self.quit_at, paused_least, paused_most,
                           self.delivery_ms)

    def runner_screens(self, windows):
        """The runner's screens on the recording at every whole ms of each
        (first, last) game-time window: a list of screens for each."""
        output, end = runner_dumps(self.sim, self.recording_lines(),
                                   [t for first, last in windows for t in range(max(0, first), last + 1)])
        screens, texts, time_of = {}, [], None
        for line in output.split("\n"):
            if line.startswith("@ "):
                time_of = int(line.split()[1])
                texts = []
                screens[time_of] = []
            elif line.startswith("|") and time_of is not None:
                texts.append(line[1:-1])
            elif line.startswith("attr ") and time_of is not None:
                _, row, attributes = line.split()
                screens[time_of].append(dump_columns(texts[int(row)], attributes))
        return [[screens[t] for t in range(max(0, first), min(last, end - 1) + 1) if t in screens]
                for first, last in windows]


def runner_dumps(sim, lines, times):
    """ochimono-sim's output on a recording's lines with a screen dump at
    each of the game times given that comes before its end, and the end's
    time."""
    lines = [l for l in lines if l and not l.startswith("#")]
    at = [(int(l.split()[1]), 0, l) if l.startswith("at ") else (-1, 0, l) for l in lines]
    end = next(t for t, _, l in at if l.endswith(" end"))
    entries = [e for e in at if not e[2].endswith(" end")]
    entries += [(t, 1, "at %d dump" % t) for t in sorted(set(times)) if t < end]
    script = [l for _, _, l in sorted(entries, key=lambda e: (e[0], e[1]))] + ["at %d end" % end]
    result = subprocess.run([sim, "-"], input=("\n".join(script) + "\n").encode(), capture_output=True, timeout=300)
    check(result.returncode == 0, "ochimono-sim: status %d: %s" % (result.returncode, result.stderr[-400:]))
    return result.stdout.decode("utf-8"), end


def recorded_changes(lines):
    """A recording's key changes as (ms, change, key, dropped ms before it),
    in order: ticks dropped after a stall are said in a comment line."""
    changes, dropped = [], 0
    for line in lines:
        words = line.split()
        if line.startswith("# dropped ") and len(words) > 2:
            dropped += int(words[2]) * TICK_MS
        elif len(words) >= 4 and words[0] == "at" and words[2] in ("down", "up"):
            # A line may name several keys that changed alike at once.
            changes += [(int(words[1]), words[2], key, dropped) for key in words[3:]]
    return changes


def recorded_time(lines, first, last):
    """The recording's game time from its first change `first` to its last
    `last` ((change, key)), with the ticks dropped between them added back;
    and those dropped ms."""
    changes = recorded_changes(lines)
    begin = next((c for c in changes if c[1:3] == first), None)
    end = [c for c in changes if c[1:3] == last]
    check(begin and end, "the recording has no %s %s or no %s %s" % (first + last))
    return (end[-1][0] + end[-1][3]) - (begin[0] + begin[3]), end[-1][3] - begin[3]


def paused_ms(pauses):
    """The least and the most a front end was paused, in ms, for pauses
    given as (moments of the key that began one, of the key that ended it),
    each as the moments just before and just after it went out."""
    return (sum(end[0] - begin[1] for begin, end in pauses) * 1000,
            sum(end[1] - begin[0] for begin, end in pauses) * 1000)


def check_clock(lines, space_at, quit_at, paused_least=0, paused_most=0, delivery_ms=Session.delivery_ms,
                pairs=1):
    """Check 2: a recording's time from the Space to the Q that quits, sent
    at the moments space_at and quit_at, against the wall clock's, within
    1 %, less the ticks it says it dropped, and less the pauses between
    paused_least and paused_most ms. Each of the keys that bound them (two
    for the session, two more for each of the pairs - 1 pauses) may be seen
    a tick early or a tick and its delivery late. Returns the game's time
    and the wall clock's, ms."""
    game, dropped = recorded_time(lines, ("down", "space"), ("down", "q"))
    wall_least = (quit_at[0] - space_at[1]) * 1000 - paused_most
    wall_most = (quit_at[1] - space_at[0]) * 1000 - paused_least
    slack = pairs * (delivery_ms + 2 * TICK_MS)
    check(0.99 * wall_least - slack <= game <= 1.01 * wall_most + slack,
          "the recording's clock ran %.0f ms from the Space to the last Q (%d ms dropped after stalls added"
          " back), the wall clock %.0f to %.0f ms%s" % (game, dropped, wall_least, wall_most,
                                                         " less the pauses" if paused_most else ""))
    return game - dropped, (wall_least + wall_most) / 2


def play(session, keys, check_against_runner):
    """A session: keys(session) between the first piece and the end; then
    the keys in the recording (check 1), check_against_runner(session) with
    their offset (check 3), and the clock (check 2). The session is closed
    on the way out."""
    try:
        session.start()
        keys(session)
        session.play_ended = len(session.events)
        session.finish()
        offset = session.offset()
        check_against_runner(session, offset)
        session.check_clock()
    finally:
        session.close()


def against_runner(session, offset, measure, what):
    """Check 3: measure at every mark, live, is the runner's at one of the
    game times the mark allows: the offset's range over the moments it was
    read, the screen up to the delivery bound older. Returns (live, runner's
    nearest) at each mark."""
    t0 = session.space_at[0]
    low, high = offset
    windows = []
    for before, after, _ in session.marks:
        first = int(low + (before - t0) * 1000) - session.delivery_ms
        last = int(high + (after - t0) * 1000) + 1
        windows.append((first - session.dropped_by(last), last))
    results = []
    for i, ((before, _, live), screens) in enumerate(zip(session.marks, session.runner_screens(windows))):
        when = "%s at mark %d (%.1f s)" % (what, i, before - session.marks[0][0])
        try:
            value = measure(live)
        except Failure as e:
            raise Failure("%s: the live game: %s" % (when, e))
        seen = []
        for screen in screens:
            try:
                seen.append(measure(screen))
            except Failure:
                pass
        check(seen, "%s: the runner has no such screen from %d to %d ms" % (when, windows[i][0], windows[i][1]))
        check(value in seen, "%s: live %d, the runner %s from %d to %d ms of the recording"
              % (when, value, sorted(set(seen)), windows[i][0], windows[i][1]))
        results.append((value, seen[0]))
    return results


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


def rows_fallen(label):
    """The check of a session played with taps or held: the rows fallen at
    every mark are the runner's at that game time, and the fall kept its
    pace, a row a second."""
    def check_rows(session, offset):
        pairs = against_runner(session, offset, top_row, "rows fallen " + label)
        fallen = pairs[-1][0] - pairs[0][0]
        check(fallen >= TAP_SECONDS - 1, "the piece fell %d rows in %.0f s %s" % (fallen, TAP_SECONDS, label))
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
