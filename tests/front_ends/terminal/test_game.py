#!/usr/bin/env python3
"""ochimono played in tmux: the title and help text, the play screen, a piece
that falls and moves left, Q ending the game and then the program, and the
terminal given back exactly as it was."""

import time

import harness
from cases import check, run_cases, wait_until

def a_whole_run(program):
    run = harness.TmuxRun(program)
    run.wait_text("遊びかた")
    lines = run.lines()
    harness.check_title(lines, False)
    check(any("ochimono" in l for l in lines[:3]), "the notice line is missing")
    before = run.stty_before()
    check(run.stty_now() != before, "the terminal is not in raw mode at the title")

    # Ctrl+C, Ctrl+Z and Ctrl+\ are bytes that do nothing.
    run.keys("C-c", "C-z", "C-\\")
    time.sleep(0.5)
    check(run.alive() and run.state() != "T", "a control key ended or stopped the program")
    check(run.screen_has("遊びかた"), "a control key changed the title screen")

    run.keys("Space")
    run.wait_text("HI-SCORE")
    lines = harness.wait_first_piece(run, False)
    harness.check_play_screen(lines, False)

    harness.wait_piece_falls(run, lines)

    left = min(c for _, c in harness.piece_cells(run.lines(), False))
    run.keys("Left")
    wait_until(lambda: min(c for _, c in harness.piece_cells(run.lines(), False)) == left - 2,
               timeout=3, what="the piece to move one column left", shows=run.lines)
    time.sleep(0.4)
    now = min(c for _, c in harness.piece_cells(run.lines(), False))
    check(now == left - 2, "one tap of Left moved the piece from column %d to %d" % (left, now))

    run.keys("q")
    run.wait_text("GAME  OVER")
    lines = run.lines()
    check(harness.text_at(lines[8], 36, 12, False) == " GAME  OVER ", "GAME OVER misplaced: %r" % lines[8])
    run.wait_text("to quit.")
    run.keys("q")
    run.check_restored(0)
    run.close()


def main():
    harness.require_tmux()
    program = harness.program_path()
    run_cases([("title, play screen, fall, move, game over, quit", lambda: a_whole_run(program))])


if __name__ == "__main__":
    main()
