#!/usr/bin/env python3
"""The player's pause in the real ochimono: P pauses and resumes; while paused
the piece stays where it is whatever the six keys do; a recorded game with
two pauses replays through ochimono-sim to the live last screen, and its
game time leaves the pauses out; a focus-out report pauses and lets go of a
held key, and focus coming back does not resume; P lets go of a key held
into the pause and released during it; a stop and the continue
after it leave the game paused; a terminal made too small pauses, and grown
back shows the paused game until P; and resuming restores exactly what the
PAUSED line covered, blanks above the well of an 80x24 screen and below the
game in a larger terminal."""

import os
import signal
import time

import harness
import pace
import vt
from cases import check, press_until, run_cases, wait_until
from test_recording import Recording, end_game, quit_at_prompt

LEGACY_LINE = "PAUSED  P: resume"
EVENTS_LINE = "PAUSED  P or Esc: resume"


def piece_in_well(run):
    """Waits until the first piece is whole inside the well; its cells."""
    harness.wait_first_piece(run, False)
    return wait_until(lambda: (lambda cs: cs if len(cs) == 4 and min(r for r, _ in cs) >= harness.WELL_TOP
                               else None)(harness.piece_cells(run.lines(), False)),
                      timeout=3, what="the whole piece inside the well", shows=run.lines)


def held_still(run, seconds, keys=()):
    """The piece's cells, the same at every look for `seconds`, the keys sent
    on the way doing nothing; the PAUSED line shown throughout."""
    cells = harness.piece_cells(run.lines(), False)
    check(len(cells) == 4, "no whole piece to watch: %r" % cells)
    end = time.monotonic() + seconds
    pending = list(keys)
    while time.monotonic() < end:
        if pending:
            run.send(pending.pop(0))
        time.sleep(0.1)
        lines = run.lines()
        now = harness.piece_cells(lines, False)
        check(now == cells, "the piece moved while paused: %r, then %r" % (cells, now))
        check(any("PAUSED" in line for line in lines), "the PAUSED line went away")
    return cells


def resume(run, keys):
    run.send(keys)
    wait_until(lambda: not run.screen_has("PAUSED"), timeout=3, what="the game to resume")


class LoggedRun(harness.PtyRun):
    """A pseudo-terminal whose every write is logged with the moments just
    before and just after it."""

    def __init__(self, *args, **kwargs):
        self.sent = []  # (before, after, bytes); the run may answer the program from the start
        harness.PtyRun.__init__(self, *args, **kwargs)

    def send(self, data):
        before = time.monotonic()
        harness.PtyRun.send(self, data)
        self.sent.append((before, time.monotonic(), data))
        return before, self.sent[-1][1]


def recorded_pauses(program):
    """Two pauses, the first of 3 s in the middle of a fall; the six keys sent
    while paused do nothing (Q does not end the game). The recording's time
    from the Space to the Q that ends the program is the wall clock's within
    1 %, less the two pauses and the ticks it says it dropped (pace.py's
    rule: each of the six keys that bound them may be seen up to a tick
    early or a tick and its delivery late)."""
    recording = Recording(program)
    run = LoggedRun(program, vt.Screen(), args=["--record", recording.path])
    try:
        run.wait_text("遊びかた")
        space = run.send(b" ")
        cells = piece_in_well(run)
        harness.wait_piece_falls(run, run.lines())
        pauses = [run.send(b"p")]
        run.wait_text(LEGACY_LINE)
        held = held_still(run, 3.0, [b"\x1b[D", b" ", b"q", b"\x1b[B", b"\x1b[A"])
        check(min(r for r, _ in held) > min(r for r, _ in cells), "the pause did not come in the middle of the fall")
        pauses[-1] += run.send(b"p")
        wait_until(lambda: not run.screen_has("PAUSED"), timeout=3, what="the game to resume")
        # The piece goes on falling from where it stood, in the same columns.
        wait_until(lambda: min(r for r, _ in harness.piece_cells(run.lines(), False) or [(0, 0)])
                   > min(r for r, _ in held), timeout=3, what="the piece to fall again", shows=run.lines)
        check(sorted(c for _, c in harness.piece_cells(run.lines(), False)) == sorted(c for _, c in held),
              "the keys sent while paused moved the piece")
        time.sleep(0.3)
        pauses.append(run.send(b"P"))
        run.wait_text(LEGACY_LINE)
        time.sleep(0.5)
        pauses[-1] += run.send(b"P")
        wait_until(lambda: not run.screen_has("PAUSED"), timeout=3, what="the game to resume")

        end_game(run, False)
        quit_at_prompt(run, False)
        status = run.wait_exit()
        check(status == 0, "exit status %d" % status)
        run.close()

        recording.check_simulated()
        # The last Q sent is the one that ended the program.
        quit_ = [(before, after) for before, after, data in run.sent if data == b"q"][-1]
        least, most = pace.paused_ms([(p[:2], p[2:]) for p in pauses])
        pace.check_clock(recording.text().split("\n"), space, quit_, least, most, pairs=1 + len(pauses))
    finally:
        run.close()
        recording.close()


def focus_lost(program, kitty):
    """Left pressed and no release, then focus lost: paused, and once resumed
    Left is let go; focus coming back does not resume."""
    run = harness.PtyRun(program, vt.Screen(keyboard_protocol=kitty))
    try:
        run.wait_text("遊びかた")
        run.send(b"\x1b[32u\x1b[32;1:3u" if kitty else b" ")
        cells = piece_in_well(run)
        line = EVENTS_LINE if kitty else LEGACY_LINE
        run.send((b"\x1b[1;1:1D" if kitty else b"\x1b[D") + b"\x1b[O")
        run.wait_text(line)
        run.send(b"\x1b[I")
        held = held_still(run, 1.0)
        resume(run, b"\x1b[57362u\x1b[57362;1:3u" if kitty else b"p")
        # One move for the press at most, and no more: the key was let go.
        time.sleep(0.6)
        columns = sorted(c for _, c in harness.piece_cells(run.lines(), False))
        start = sorted(c for _, c in cells)
        check(columns in (start, [c - 2 for c in start]) and
              sorted(c for _, c in held) in (start, [c - 2 for c in start]),
              "Left went on after the focus was lost: columns %r, then %r, then %r" % (start, held, columns))
    finally:
        run.close()


def shrunk_in_play(program):
    """Shrunk for 3 s in the middle of a fall: paused, with the size message
    and the PAUSED line; grown back, the paused game shows with the piece
    where it was (one row lower at most: the fall that may come between the
    look and the shrink), and stays still until P, which resumes it."""
    run = harness.PtyRun(program, vt.Screen())
    try:
        run.wait_text("遊びかた")
        run.send(b" ")
        piece_in_well(run)
        harness.wait_piece_falls(run, run.lines())
        before = harness.piece_cells(run.lines(), False)
        run.resize(20, 60)
        run.wait_text("ochimono needs 80x24, this is 60x20")
        run.wait_text(LEGACY_LINE)
        time.sleep(3.0)
        run.resize(24, 80)
        wait_until(lambda: run.screen_has("HI-SCORE") and run.screen_has(LEGACY_LINE), timeout=3,
                   what="the paused game after growing back", shows=run.lines)
        harness.check_play_screen(run.lines(), False)
        after = held_still(run, 1.0)
        drop = min(r for r, _ in after) - min(r for r, _ in before)
        check(sorted(c for _, c in after) == sorted(c for _, c in before) and drop in (0, 1),
              "the piece went on while the terminal was too small: %r, then %r" % (before, after))
        resume(run, b"p")
        harness.wait_piece_falls(run, run.lines())
    finally:
        run.close()


def released_while_paused_by_p(program):
    """With key events: Left pressed, P, Left released while paused, P. The
    pause lets go of Left, so its release, which comes while the keys do
    nothing, leaves nothing held: once resumed the piece moves once for the
    press at most while it falls, where a held Left would take it to the wall."""
    run = harness.PtyRun(program, vt.Screen(keyboard_protocol=True))
    try:
        run.wait_text("遊びかた")
        run.send(b"\x1b[32u\x1b[32;1:3u")
        cells = piece_in_well(run)
        start = sorted(c for _, c in cells)
        check(min(start) - 2 > harness.WELL_LEFT, "the piece starts at the wall: %r" % start)
        run.send(b"\x1b[1;1:1D\x1b[112u\x1b[112;1:3u")
        run.wait_text(EVENTS_LINE)
        run.send(b"\x1b[1;1:3D")
        held = held_still(run, 0.5)
        resume(run, b"\x1b[112u\x1b[112;1:3u")
        # Two rows of fall are many chances for a held Left to move it.
        lines = run.lines()
        harness.wait_piece_falls(run, lines)
        harness.wait_piece_falls(run, run.lines())
        columns = sorted(c for _, c in harness.piece_cells(run.lines(), False))
        one_move = [c - 2 for c in start]
        check(columns in (start, one_move) and sorted(c for _, c in held) in (start, one_move),
              "Left released during a pause by P went on once resumed: columns %r, paused at %r, then %r"
              % (start, sorted(c for _, c in held), columns))
    finally:
        run.close()


def stopped_while_playing(program):
    run = harness.TmuxRun(program, wrapper=harness.helper("job_control.py"))
    try:
        run.wait_text("遊びかた")
        run.keys("Space")
        piece_in_well(run)
        os.kill(run.pid, signal.SIGTSTP)
        wait_until(lambda: run.state() == "T", what="the program to stop")
        time.sleep(0.5)
        os.kill(run.pid, signal.SIGCONT)
        run.wait_text(LEGACY_LINE)
        held_still(run, 1.0)
        run.keys("p")
        wait_until(lambda: not run.screen_has("PAUSED"), what="P to resume")
        before = min(r for r, _ in harness.piece_cells(run.lines(), False))
        wait_until(lambda: min(r for r, _ in harness.piece_cells(run.lines(), False) or [(0, 0)]) > before,
                   timeout=3, what="the piece to fall again", shows=run.lines)
    finally:
        run.close()


def restored_exactly(program, rows):
    """The game-over screen, which stands still, text and attributes alike
    before the pause and after it; the PAUSED line on the row below the game
    where there is one, else on its second row, above the well: either way
    over blanks only, nothing of the well's frame."""
    run = harness.TmuxRun(program, rows=rows)
    try:
        run.wait_text("遊びかた")
        run.keys("Space")
        run.wait_text("HI-SCORE")
        # Q once the curtain has opened (the NEXT box shows a piece; the
        # game stands lower in a taller terminal), again until the game is
        # over: a Q in the pause before a piece goes unseen, and the well
        # takes a while to close.
        wait_until(lambda: run.screen_has(harness.SQUARE), what="a piece on the play screen", shows=run.lines)
        press_until(lambda: run.keys("q"), lambda: run.screen_has("to quit."), "the GAME OVER prompt after Q",
                    shows=run.lines, each=5, timeout=25)
        time.sleep(0.5)

        def screen():
            return run.tmux_output("capture-pane", "-p", "-e").split("\n")

        before = screen()
        plain = run.lines()
        run.keys("p")
        run.wait_text(LEGACY_LINE)
        lines = run.lines()
        row = next(r for r, line in enumerate(lines) if LEGACY_LINE in line)
        expected = (rows - 25) // 2 + 25 if rows > 25 else 1
        check(row == expected, "the PAUSED line is on row %d, expected %d" % (row, expected))
        column = (80 - len(LEGACY_LINE)) // 2
        check(harness.column_of(lines[row], LEGACY_LINE, False) == column,
              "the PAUSED line is not centred: %r" % lines[row])
        under = harness.text_at(plain[row], column, len(LEGACY_LINE), False)
        check(under.strip() == "", "the PAUSED line covers %r" % under)
        time.sleep(0.3)  # a second P this soon would be the first one's autorepeat
        run.keys("p")
        wait_until(lambda: not run.screen_has("PAUSED"), what="P to resume")
        time.sleep(0.3)
        after = screen()
        diff = ["row %d\n  before %r\n  after  %r" % (r, a, b) for r, (a, b) in enumerate(zip(before, after)) if a != b]
        check(not diff, "the screen differs after the pause:\n" + "\n".join(diff))
    finally:
        run.close()


def main():
    program = harness.program_path()
    harness.require_tmux()
    run_cases([
        ("a pause holds the piece still, and a recording with two pauses replays", lambda: recorded_pauses(program)),
        ("a focus lost pauses and lets go, with key events", lambda: focus_lost(program, True)),
        ("a focus lost pauses and lets go, legacy", lambda: focus_lost(program, False)),
        ("P pauses and lets go: a key released while paused stays up, with key events",
         lambda: released_while_paused_by_p(program)),
        ("a stop and the continue leave the game paused", lambda: stopped_while_playing(program)),
        ("a terminal too small pauses; grown back, P resumes", lambda: shrunk_in_play(program)),
        ("resuming restores the screen, 80x24", lambda: restored_exactly(program, 24)),
        ("resuming restores the screen, 80x30", lambda: restored_exactly(program, 30)),
    ])


if __name__ == "__main__":
    main()
