#!/usr/bin/env python3
"""The game's clock is the wall clock's while keys come and go: ochimono in
a pseudo-terminal, with legacy keys and with key events, is played with
Left and Right tapped at several rates and with a key held; the rows the
piece falls must be the runner's on the same keys at the same moments
within one row, and the recording's time at its end within 1 % of the wall
clock's. Soft drop, auto-repeat and the line-clear flash keep their pace
while other keys are tapped, against the runner in the same way.

The keys go out at their moments; every check waits for a state of the
screen (the title, the first piece, the end), never for the clock."""

import time

import harness
import pace
from cases import check, Failure, run_cases

# The fastest the measures move: a held Left or Right repeats every 2 ticks,
# a column each; a held Down every tick, a row and its point each.
REPEAT_MS_A_COLUMN = 20
SOFT_DROP_MS_A_POINT = 10


def played(program, kitty, keys, check_against_runner):
    pace.play(pace.TerminalSession(program, kitty), keys, check_against_runner)


def fall_pace(keys, label):
    def case(program):
        harness.both_terminals(lambda kitty: played(program, kitty, keys, pace.rows_fallen(label)))
    return case


def soft_drop_with_taps(session):
    """Down held for 2.5 s while Left and Right are tapped every 0.3 s."""
    zero = time.monotonic()
    session.press("down")
    for i in pace.at_rate(zero, 0.1, 26):
        if i % 3 == 1:
            session.tap("left" if i % 2 else "right")
        if i % 5 == 0:
            session.mark()
    session.release("down")
    time.sleep(0.1)
    session.mark()


def soft_drop(program):
    """Soft drop's points (one a key event with Down held) are the runner's
    within a few: their count follows the ticks."""
    def points(session):
        pairs = pace.against_runner(session, pace.score, 3, "soft-drop points", SOFT_DROP_MS_A_POINT)
        check(pairs[-1][0] >= 40, "only %d soft-drop points in 2.5 s" % pairs[-1][0])

    played(program, True, soft_drop_with_taps, points)


def auto_repeat_with_taps(session):
    """Left and Right held in turn for 0.2 to 0.26 s, a Down tap in each."""
    zero = time.monotonic()
    moments = []
    at = 0.2
    for n in range(12):
        key = "left" if n % 2 == 0 else "right"
        hold = 0.2 + 0.02 * (n % 4)
        moments.append((at, "press", key))
        moments.append((at + hold / 2, "tap", "down"))
        moments.append((at + hold, "release", key))
        at += hold + 0.25
    for moment, what, key in moments:
        left = zero + moment - time.monotonic()
        if left > 0:
            time.sleep(left)
        getattr(session, what)(key)
        if what == "release":
            time.sleep(0.05)
            session.mark()


def auto_repeat(program):
    """The columns a held key moves the piece (a move, 17 ticks' delay, a
    move every 2 ticks) are the runner's within one at every release."""
    played(program, True, auto_repeat_with_taps,
           lambda session: pace.against_runner(session, pace.left_column, 1, "columns moved", REPEAT_MS_A_COLUMN))


def played_twice(case):
    """A case whose measure moves every tick or two is played again once
    when it fails: a key that the loaded machine handed the game a tick
    late or early moves it as a lost tick would. A fault of the clock
    fails both plays; the first failure is told either way."""
    def twice(program):
        try:
            case(program)
        except Failure as first:
            print("played again after: %s" % first, flush=True)
            case(program)
    return twice


def main():
    program = harness.program_path()
    cases = [("taps every %.3g s: the fall keeps its pace" % period, fall_pace(pace.taps(period), "at %.3g s" % period))
             for period in (0.185, 0.3, 0.5)]
    cases += [
        ("a key held: the fall keeps its pace", fall_pace(pace.held, "with Left held")),
        ("soft drop keeps its pace while Left and Right are tapped", played_twice(soft_drop)),
        ("auto-repeat keeps its pace while Down is tapped", played_twice(auto_repeat)),
    ]
    run_cases([(name, lambda case=case: case(program)) for name, case in cases])


if __name__ == "__main__":
    main()
