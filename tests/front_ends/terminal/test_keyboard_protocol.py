#!/usr/bin/env python3
"""ochimono on a pseudo-terminal that answers as a terminal with the kitty
keyboard protocol, and as one without: the protocol is pushed after entering
the alternate screen and popped before leaving it, held keys are the true
held state (press, release, focus loss), and without the protocol nothing of
it is sent; focus reports are asked of both."""

import time

import harness
import vt
from cases import check, Failure, run_cases, wait_until

PUSH = b"\x1b[>11u"
POP = b"\x1b[<u"
ALTERNATE_ON = b"\x1b[?1049h"
ALTERNATE_OFF = b"\x1b[?1049l"
FOCUS_ON = b"\x1b[?1004h"
FOCUS_OFF = b"\x1b[?1004l"

NAMES = {PUSH: "the protocol's push", POP: "its pop", ALTERNATE_ON: "entering the alternate screen",
         ALTERNATE_OFF: "leaving it", FOCUS_ON: "focus reports on", FOCUS_OFF: "focus reports off"}


def check_order(log, earlier, later, last=False):
    """Both were sent, earlier before later: their first sending, or with
    last their last."""
    for sequence in (earlier, later):
        check(sequence in log, "%s (%r) was never sent" % (NAMES[sequence], sequence))
    at = log.rindex if last else log.index
    check(at(earlier) < at(later), "%s comes after %s" % (NAMES[earlier], NAMES[later]))


def leftmost(run):
    cells = harness.piece_cells(run.lines(), False)
    return min(c for _, c in cells) if cells else None


def stays_at(run, column, what):
    """The piece comes to column and stays there."""
    try:
        wait_until(lambda: leftmost(run) == column, timeout=3, what="column %d" % column)
    except Failure:
        pass  # said below
    time.sleep(0.5)
    now = leftmost(run)
    check(now == column, "%s: the piece is at column %s, expected %d" % (what, now, column))


def tap(run, press, release):
    run.send(press)
    time.sleep(0.05)
    run.send(release)


def with_key_events(program):
    run = harness.PtyRun(program, vt.Screen(keyboard_protocol=True))
    run.wait_text("遊びかた")
    log = run.log()
    check_order(log, ALTERNATE_ON, PUSH)

    tap(run, b"\x1b[32u", b"\x1b[32;1:3u")  # Space, short press form
    run.wait_text("HI-SCORE")
    harness.wait_first_piece(run, False)
    # Until it has fallen into the well, part of the piece hides above it.
    wait_until(lambda: (lambda cs: len(cs) == 4 and min(r for r, _ in cs) >= harness.WELL_TOP)(
        harness.piece_cells(run.lines(), False)), timeout=3, what="the whole piece inside the well", shows=run.lines)

    # One press and no repeats: the piece goes on moving to the wall.
    run.send(b"\x1b[D")
    wait_until(lambda: leftmost(run) == harness.WELL_LEFT, timeout=3, what="a held Left to reach the wall")
    run.send(b"\x1b[1;1:3D")
    # With no key held, the game's own autorepeat starts afresh at the next press.
    time.sleep(0.1)

    # Press and release with explicit event types: one move.
    # Both in one write: a release sent 50 ms later can come after the
    # game's repeat delay on a loaded machine, and a held key moves again.
    run.send(b"\x1b[1;1:1C\x1b[1;1:3C")
    stays_at(run, harness.WELL_LEFT + 2, "a tap of Right")
    time.sleep(0.1)

    # A press, then the focus is lost before its release: the game pauses,
    # and once Esc resumes it the press is one move, no more.
    run.send(b"\x1b[1;1:1C\x1b[O")
    run.wait_text("PAUSED  P or Esc: resume")
    tap(run, b"\x1b[27u", b"\x1b[27;1:3u")
    wait_until(lambda: not run.screen_has("PAUSED"), timeout=3, what="Esc to resume")
    stays_at(run, harness.WELL_LEFT + 4, "Right pressed, then focus lost")

    tap(run, b"\x1b[113u", b"\x1b[113;1:3u")
    run.wait_text("to quit.")
    tap(run, b"\x1b[113;1:1u", b"\x1b[113;1:3u")
    status = run.wait_exit()
    check(status == 0, "exit status %d" % status)
    log = run.log()
    check(log.count(PUSH) == 1 and log.count(POP) == 1, "pushed %d and popped %d times"
          % (log.count(PUSH), log.count(POP)))
    check_order(log, POP, ALTERNATE_OFF, last=True)
    check(run.settings() == run.settings_before, "the terminal's settings were not restored")
    run.close()


def without_key_events(program):
    run = harness.PtyRun(program, vt.Screen(keyboard_protocol=False))
    run.wait_text("遊びかた")
    run.send(b"q")
    status = run.wait_exit()
    check(status == 0, "exit status %d" % status)
    log = run.log()
    check(PUSH not in log and POP not in log, "keyboard protocol sequences sent to a terminal without it")
    check_order(log, ALTERNATE_ON, ALTERNATE_OFF, last=True)
    # Focus reports are asked of every terminal, and turned off on the way out.
    check_order(log, ALTERNATE_ON, FOCUS_ON)
    check_order(log, FOCUS_OFF, ALTERNATE_OFF, last=True)
    check(run.settings() == run.settings_before, "the terminal's settings were not restored")
    run.close()


def main():
    program = harness.program_path()
    run_cases([
        ("a terminal with key events", lambda: with_key_events(program)),
        ("a terminal without", lambda: without_key_events(program)),
    ])


if __name__ == "__main__":
    main()
