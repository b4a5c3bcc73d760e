#!/usr/bin/env python3
"""The screen follows the terminal's size: centred in a larger one, a short
message in one too small until it is large enough, and whole again after
every change; and a game that ends in a terminal too small for it leaves
nothing of the screen the player could not see behind it."""


import harness
import vt
from cases import check, press_until, run_cases, wait_until

LEAVE = b"\x1b[?1049l"  # the alternate screen goes: the terminal is given back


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

    run.keys("p")  # the shrink paused the game
    wait_until(lambda: not run.screen_has("PAUSED"), timeout=3, what="P to resume", shows=run.lines)
    run.keys("q")
    run.wait_text("to quit.")
    run.keys("q")
    run.check_restored(0)
    run.close()


def ends_small(program, in_play):
    """Q (and Q) in a 40x10 terminal, at the title or after shrinking in play
    (which pauses: P first): the game ends with status 0 and writes nothing
    once the terminal is back."""
    run = harness.PtyRun(program, vt.Screen(), rows=25 if in_play else 10, columns=80 if in_play else 40)
    try:
        if in_play:
            run.wait_text("遊びかた")
            run.send(b" ")
            harness.wait_first_piece(run, False)
            run.resize(10, 40)
        run.wait_text("ochimono needs 80x24, this is 40x10")
        if in_play:  # shrunk, the game paused: P resumes it, small as it is
            run.wait_text("PAUSED")
            run.send(b"p")
            wait_until(lambda: not run.screen_has("PAUSED"), timeout=3, what="P to resume", shows=run.lines)
        press_until(lambda: run.send(b"q"), lambda: run.process.poll() is not None, "the program to end after Q",
                    shows=run.lines)
        check(run.wait_exit() == 0, "the program did not end with status 0")
        log = run.log()
        check(LEAVE in log, "the terminal was not given back")
        after = log[log.rindex(LEAVE) + len(LEAVE):]
        check(after == b"", "written once the terminal was back: %r" % after[:300])
    finally:
        run.close()


def main():
    harness.require_tmux()
    program = harness.program_path()
    run_cases([("too small, larger, back to 80x24", lambda: follows_the_size(program)),
               ("Q at the title in a terminal too small", lambda: ends_small(program, False)),
               ("P, then Q Q after shrinking in play", lambda: ends_small(program, True))])


if __name__ == "__main__":
    main()
