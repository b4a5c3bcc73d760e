#!/usr/bin/env python3
"""Synchronized output (DEC mode 2026) where the terminal may have it: a
terminal that says it knows the mode, and one that does not answer, get every
frame inside it; one that says it does not know the mode gets none of it, and
its screen is drawn as well: the title, the play screen with a falling piece,
the way out."""


import harness
import vt
from cases import check, run_cases

BEGIN = b"\x1b[?2026h"
END = b"\x1b[?2026l"


def plays(program, answer, bracketed):
    run = harness.PtyRun(program, vt.Screen(synchronized_output=answer))
    run.wait_text("遊びかた")
    harness.wait_check(lambda lines: harness.check_title(lines, False), run.lines)
    run.send(b" ")
    run.wait_text("HI-SCORE")
    lines = harness.wait_first_piece(run, False)
    harness.check_play_screen(lines, False)
    harness.wait_piece_falls(run, lines)
    harness.check_play_screen(run.lines(), False)

    run.send(b"q")
    run.wait_text("to quit.")
    run.send(b"q")
    status = run.wait_exit()
    check(status == 0, "exit status %d" % status)
    log = run.log()
    if bracketed:
        check(log.count(BEGIN) > 3 and log.count(BEGIN) == log.count(END) - 1,
              "%d frames begun and %d ended (the way out ends one more)" % (log.count(BEGIN), log.count(END)))
    else:
        check(BEGIN not in log and END not in log, "synchronized output sent to a terminal without it")
    check(run.settings() == run.settings_before, "the terminal's settings were not restored")
    run.close()


def main():
    program = harness.program_path()
    run_cases([
        ("a terminal that knows the mode", lambda: plays(program, 2, True)),
        ("a terminal that does not answer", lambda: plays(program, None, True)),
        ("a terminal that does not know the mode", lambda: plays(program, 0, False)),
    ])


if __name__ == "__main__":
    main()
