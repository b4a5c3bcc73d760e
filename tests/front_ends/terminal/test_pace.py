#!/usr/bin/env python3
"""The game's clock is the wall clock's while keys come and go: ochimono in
a pseudo-terminal, with legacy keys and with key events, is played with
Left and Right tapped at several rates and with a key held; every key is in
the recording when it was sent, the rows the piece falls at every mark are
the runner's on the recording at that game time, and the recording's time
from the Space to the Q is the wall clock's within 1 % (pace.py). Soft
drop and auto-repeat keep their pace while other keys
are tapped, against the runner in the same way.

The keys go out at their moments; every check waits for a state of the
screen (the title, the first piece, the end), never for the clock."""

import time

import harness
import pace
from cases import check, run_cases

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
    """Soft drop's points (a row and its point every tick with Down held) are
    the runner's at every mark: their count follows the ticks."""
    def points(session, offset):
        pairs = pace.against_runner(session, offset, pace.score, "soft-drop points")
        check(pairs[-1][0] - pairs[0][0] >= 40, "only %d soft-drop points in 2.5 s" % (pairs[-1][0] - pairs[0][0]))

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
    move every 2 ticks) are the runner's at every release."""
    played(program, True, auto_repeat_with_taps,
           lambda session, offset: pace.against_runner(session, offset, pace.left_column, "columns moved"))


def main():
    program = harness.program_path()
    cases = [("taps every %.3g s: the fall keeps its pace" % period, fall_pace(pace.taps(period), "at %.3g s" % period))
             for period in (0.185, 0.3, 0.5)]
    cases += [
        ("a key held: the fall keeps its pace", fall_pace(pace.held, "with Left held")),
        ("soft drop keeps its pace while Left and Right are tapped", soft_drop),
        ("auto-repeat keeps its pace while Down is tapped", auto_repeat),
    ]
    run_cases([(name, lambda case=case: case(program)) for name, case in cases])


if __name__ == "__main__":
    main()
