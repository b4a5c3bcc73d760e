#!/usr/bin/env python3
"""Stops of the process from outside (SIGSTOP, then SIGCONT L ms later) in
the three states the clock must treat alike, a play for each, stopped for
50, 95, 150 and 500 ms in turn: idle 0.3 s after a fall, over a fall's
deadline by L/2, and Left held (one-tick sleeps). A stop up to ten ticks
past what the game slept for loses nothing; a longer one loses only the
ticks the recording says it dropped, no more than its length less those ten
ticks; and every key is in the recording when it was sent, the dropped ticks
counted back, and the live screen is the runner's on the recording
(pace.py). A stop of 3 s is a pause: PAUSED shows, nothing moves until P,
no tick is dropped, and the game's time leaves the stop out.

Each play waits for the states it needs (the first piece, a fall, PAUSED),
never for the clock."""

import os
import signal
import time

import harness
import pace
from cases import check, run_cases, wait_until

STOPS_MS = (50, 95, 150, 500)
KEPT_MS = 10 * pace.TICK_MS  # the ticks caught up past those slept for
FALL_MS = 1000  # the fall's interval at the first level


def stop(session, ms):
    """The game stopped for ms; the moments just before the stop and just
    after the continue are kept. The screen is marked once it shows a fall
    after the continue: until the game has drawn again it is as old as the
    stop."""
    pid = session.run.process.pid
    before = time.monotonic()
    os.kill(pid, signal.SIGSTOP)
    time.sleep(ms / 1000.0)
    os.kill(pid, signal.SIGCONT)
    session.stops.append((before, time.monotonic()))
    fall_seen(session)
    session.mark()


def fall_seen(session):
    """Waits for the piece to fall a row: the moment it was seen to."""
    harness.wait_piece_falls(session.run, session.run.lines())
    return time.monotonic()


def sleep_until(moment):
    time.sleep(max(0.0, moment - time.monotonic()))


def idle_in_a_fall(session):
    fallen = fall_seen(session)
    for ms in STOPS_MS:
        sleep_until(fallen + 0.3)
        stop(session, ms)
        fallen = time.monotonic()


def over_a_deadline(session):
    # The fall is seen up to the delivery bound after it came, so the stop
    # spans the next deadline by at least L/2 less that.
    fallen = fall_seen(session)
    for ms in STOPS_MS:
        sleep_until(fallen + (FALL_MS - ms / 2) / 1000.0)
        stop(session, ms)
        fallen = time.monotonic()


def left_held(session):
    session.press("left")
    for ms in STOPS_MS:
        time.sleep(0.3)
        stop(session, ms)
    session.release("left")


def lost_by_the_rule(session, offset):
    pace.against_runner(session, offset, pace.top_row, "rows fallen")
    lengths = [(after - before) * 1000 for before, after in session.stops]
    dropped = session.dropped_by(float("inf"))
    most = sum(max(0, length - KEPT_MS) + pace.TICK_MS for length in lengths)
    check(dropped <= most, "stops of %s ms dropped %d ms in all, %.0f allowed"
          % (", ".join("%.0f" % length for length in lengths), dropped, most))
    if max(lengths) <= KEPT_MS - pace.TICK_MS:
        check(dropped == 0, "stops of %s ms dropped %d ms" % (lengths, dropped))


def stops_in(keys):
    def case(program):
        session = pace.TerminalSession(program, True)
        session.stops = []
        pace.play(session, keys, lost_by_the_rule)
    return case


def long_stop(program):
    """Stopped 3 s, 0.3 s after a fall: PAUSED, the piece still until P, and
    the game's time from the Space to the Q is the wall clock's less the
    pause, which begins no later than the deadline the game slept for (a
    fall's interval) after the stop and ends when P comes."""
    session = pace.TerminalSession(program, True)
    try:
        session.start()
        sleep_until(fall_seen(session) + 0.3)
        stopped_at = time.monotonic()
        pid = session.run.process.pid
        os.kill(pid, signal.SIGSTOP)
        time.sleep(3)
        os.kill(pid, signal.SIGCONT)
        session.run.wait_text("PAUSED", timeout=5)
        cells = harness.piece_cells(session.run.lines(), False)
        time.sleep(0.5)
        check(harness.piece_cells(session.run.lines(), False) == cells, "the piece moved in the pause after the stop")
        resume_before = time.monotonic()
        session.run.send(b"\x1b[112u\x1b[112;1:3u")
        resume_after = time.monotonic()
        wait_until(lambda: not session.run.screen_has("PAUSED"), timeout=3, what="P to resume")
        fall_seen(session)
        session.play_ended = len(session.events)
        session.finish()
        dropped = session.dropped_by(float("inf"))
        check(dropped == 0, "the stop dropped %d ms instead of pausing" % dropped)
        session.check_clock(paused_least=(resume_before - stopped_at) * 1000 - FALL_MS,
                            paused_most=(resume_after - stopped_at) * 1000 + session.delivery_ms)
    finally:
        session.close()


def main():
    program = harness.program_path()
    cases = [
        ("idle 0.3 s after a fall, stopped 50 to 500 ms", stops_in(idle_in_a_fall)),
        ("stopped 50 to 500 ms over a fall's deadline", stops_in(over_a_deadline)),
        ("Left held, stopped 50 to 500 ms", stops_in(left_held)),
        ("idle 0.3 s after a fall, stopped 3 s: a pause", long_stop),
    ]
    run_cases([(name, lambda case=case: case(program)) for name, case in cases])


if __name__ == "__main__":
    main()
