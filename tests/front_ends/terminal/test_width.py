#!/usr/bin/env python3
"""A full-width character covers exactly two columns whatever the terminal
does with East Asian ambiguous-width characters (□ ― ← → ↑ ↓ ※): the title
and the play screen line up in tmux counting them narrow (its default) and
wide (through a library that changes its character widths), both when
ochimono has learnt the terminal's choice from a cursor-position report and
when the report never comes."""

import os
import signal

import harness
from cases import check, run_cases


def lines_up(program, preload, answered):
    wide = preload is not None
    wrapper = None if answered else harness.helper("hide_cursor_reports.py")
    run = harness.TmuxRun(program, preload=preload, wrapper=wrapper)
    run.wait_text("遊びかた")
    harness.check_title(run.lines(), wide)

    run.keys("Space")
    run.wait_text("HI-SCORE")
    # The closed well: every square of its inside two columns wide.
    lines = run.lines()
    harness.check_play_screen(lines, wide)
    for row in range(harness.WELL_TOP, harness.WELL_BOTTOM + 1):
        squares = [c for c, ch in harness.columns_of(lines[row], wide) if ch == harness.SQUARE]
        if len(squares) == 10:
            check(squares == list(range(32, 52, 2)), "row %d: squares at %r" % (row, squares))

    # The open well with a piece in it.
    lines = harness.wait_first_piece(run, wide)
    harness.check_play_screen(lines, wide)
    cells = harness.piece_cells(lines, wide)
    check(all(c % 2 == 0 for _, c in cells), "piece cells off the grid: %r" % cells)

    os.kill(run.pid, signal.SIGTERM)
    run.check_restored(128 + signal.SIGTERM)
    run.close()


def main():
    harness.require_tmux()
    program = harness.program_path()
    preload = {}

    def wide():
        if "library" not in preload:
            preload["library"] = harness.wide_ambiguous_preload()
        return preload["library"]

    run_cases([
        ("narrow, reported", lambda: lines_up(program, None, True)),
        ("narrow, not reported", lambda: lines_up(program, None, False)),
        ("wide, reported", lambda: lines_up(program, wide(), True)),
        ("wide, not reported", lambda: lines_up(program, wide(), False)),
    ])


if __name__ == "__main__":
    main()
