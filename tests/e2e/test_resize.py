#!/usr/bin/env python3
"""The screen follows the terminal's size: centred in a larger one, a short
message in one too small until it is large enough, and whole again after
every change."""


import harness
from cases import check, run_cases


def shifted(lines, rows, columns):
    """The lines with the first rows removed and columns cut from the left."""
    return [harness.text_at(l, columns, 200, False) for l in lines[rows:]]


def follows_the_size(program):
    run = harness.TmuxRun(program)
    run.wait_text("遊びかた")
    run.keys("Space")
    run.wait_text("HI-SCORE")
    harness.wait_first_piece(run, False)

    run.tmux("resize-window", "-t", "0", "-x", "60", "-y", "20")
    run.wait_text("ochimono needs 80x24, this is 60x20")
    check(not run.screen_has("HI-SCORE"), "the play screen shows in a terminal too small for it")

    # 100 x 30: the 80 x 25 screen with 10 columns and 2 rows to spare above and left.
    run.tmux("resize-window", "-t", "0", "-x", "100", "-y", "30")
    harness.wait_check(lambda ls: harness.check_play_screen(ls, False), lambda: shifted(run.lines(), 2, 10))
    check(all(l.strip() == "" for l in run.lines()[:2]), "rows above the centred screen are not blank")

    run.tmux("resize-window", "-t", "0", "-x", "80", "-y", "24")
    harness.wait_check(lambda ls: harness.check_play_screen(ls, False), run.lines)

    run.keys("q")
    run.wait_text("to quit.")
    run.keys("q")
    run.check_restored(0)
    run.close()


def main():
    harness.require_tmux()
    program = harness.program_path()
    run_cases([("too small, larger, back to 80x24", lambda: follows_the_size(program))])


if __name__ == "__main__":
    main()
