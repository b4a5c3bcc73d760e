#!/usr/bin/env python3
"""The window's pause on a real X server (Xvfb): P, Esc and the Pause key
toggle it; while paused the window shows PAUSED over the picture, the game
keys do nothing and the game stands still; on resume the picture is the
game's again, exactly. Losing the focus pauses and lets go of a held key,
and coming back does not resume. A recording of a game with two pauses
replays through ochimono-sim to the live last screen, and its clock did not
move while paused."""

import random
import time

from cases import seed
import pace
import window_harness as wh
from window_harness import check, wait_until

PAUSED, HOW = "PAUSED", "P or Esc: resume"


def shows_pause(lines):
    return any(PAUSED in l for l in lines) and any(HOW in l for l in lines)


def paused_lines(run):
    lines = run.lines()
    return lines if shows_pause(lines) else None


def pause(run, key="p"):
    """Taps key and returns the screen once it shows the pause."""
    run.tap(key)
    return wait_until(lambda: paused_lines(run), timeout=3, what="PAUSED after %s" % key)


def still_paused(run, seconds):
    """The picture stays as the pause first showed it, byte for byte, for seconds."""
    first = run.picture().raw
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(0.2)
        picture = run.picture()
        check(picture.raw == first, "the paused picture changed:\n" + "\n".join(picture.lines(run.glyphs)))
    check(shows_pause(run.picture().lines(run.glyphs)), "PAUSED is gone")


def the_picture_comes_back(program, glyphs):
    """At the title, which stands still: each pause key pauses and resumes,
    the game keys neither resume nor reach the game, and the picture after
    the resume is the one before the pause."""
    with wh.window(program, glyphs) as (server, run):
        run.wait_text("遊びかた")
        run.focus()
        title = run.picture().raw
        for key in ("p", "Escape", "Pause"):
            pause(run, key)
            check(run.picture().raw != title, "%s: the picture did not change" % key)
            for game_key in ("space", "Left", "Up", "q"):
                run.tap(game_key)
            still_paused(run, 0.5)
            run.tap(key)
            # Space or Q would have started a game or quit.
            wait_until(lambda: run.picture().raw == title or None, timeout=3,
                       what="the title exactly as before the pause (%s)" % key)
            time.sleep(0.3)
            check(run.process.poll() is None and run.picture().raw == title,
                  "%s: a game key pressed in the pause did something after it" % key)


def top_row(lines):
    cells = wh.harness.piece_cells(lines, True)
    return min(r for r, _ in cells) if cells else None


def logged_keys(run):
    """Logs every xdotool call of run with the moments just before and just
    after it: the X server had its keys in between."""
    sent = []
    xdotool = run.xdotool

    def logged(*args):
        before = time.monotonic()
        xdotool(*args)
        sent.append((before, time.monotonic(), args))

    run.xdotool = logged
    return sent


def a_game_with_two_pauses(program, glyphs):
    """The piece stands on its row for the 3 s of a pause and falls on after
    it; a second pause with Left held. The recording replays to the live
    screen, and its clock from the Space to the Q that ends the program is
    the wall clock's within 1 %, less the pauses and the ticks it says it
    dropped (pace.py's rule: each of the six keys that bound them may be
    seen up to a tick early or a tick and its delivery late)."""
    with wh.recording_window(program, glyphs) as (server, run, path):
        run.wait_text("遊びかた")
        run.focus()
        sent = logged_keys(run)
        run.tap("space")
        run.wait_text("HI-SCORE")
        lines = wh.harness.wait_first_piece(run, True)
        wh.harness.wait_piece_falls(run, lines, True)
        lines = pause(run)
        row = top_row(lines)
        check(row is not None and row < 9, "the piece is not above the pause's box: row %s" % row)
        still_paused(run, 3)
        check(top_row(run.lines()) == row, "the piece left row %d in the pause" % row)
        run.tap("p")
        wait_until(lambda: not shows_pause(run.lines()) or None, timeout=3, what="the resume", shows=run.lines)
        wh.harness.wait_piece_falls(run, run.lines(), True)
        wh.random_keys(run, random.Random(seed(20)), 1.5)

        run.key_down("Left")
        time.sleep(0.2)
        pause(run, "Escape")
        time.sleep(1)
        run.key_up("Left")
        run.tap("Escape")
        wh.random_keys(run, random.Random(seed(21)), 1.5)
        wh.quit_with_q(run)
        status = run.wait_exit()
        check(status == 0, "status %d, stderr %r" % (status, run.stderr()))
        wh.check_replays(program, path, "timer free")

        def taps(key):
            return [(before, after) for before, after, args in sent if args == ("key", key)]

        pauses = [taps("p"), taps("Escape")]
        with open(path, encoding="utf-8") as f:
            pace.check_clock(f.read().split("\n"), taps("space")[0], taps("q")[-1], *pace.paused_ms(pauses),
                             pairs=1 + len(pauses))


def losing_the_focus_pauses(program, glyphs):
    """Focus lost with Left held: paused, and Left let go; the focus back
    does not resume, and after the resume the still held Left does not take
    the piece on to the wall."""
    with wh.window(program, glyphs) as (server, run):
        run.wait_text("遊びかた")
        run.focus()
        run.tap("space")
        wh.harness.wait_first_piece(run, True)
        # Room for Left to go on after the pause: the piece taken two cells
        # right first, and the focus taken once Left has moved it, however
        # late a loaded machine lets the harness see that.
        def piece_column():
            return wh.piece_left(run.lines())

        start = wait_until(piece_column, timeout=3, what="the first piece", shows=run.lines)
        run.key_down("Right")
        right = wait_until(lambda: (lambda c: c if c is not None and c >= start + 4 else None)(piece_column()),
                           timeout=3, what="Right to take the piece two cells right", shows=run.lines)
        run.key_up("Right")
        run.key_down("Left")
        wait_until(lambda: (lambda c: c is not None and c < right)(piece_column()), timeout=3,
                   what="Left to move the piece back", shows=run.lines)
        server.x.take_focus_away()
        lines = wait_until(lambda: paused_lines(run), timeout=3, what="PAUSED after the focus went")
        column = wh.piece_left(lines)
        check(column is not None and column - 2 > wh.harness.WELL_LEFT, "the piece is too near the wall for the check")
        run.focus()
        still_paused(run, 1)
        run.tap("p")
        wait_until(lambda: not shows_pause(run.lines()) or None, timeout=3, what="the resume", shows=run.lines)
        # Held 1 s, Left would take the piece to the wall; a move the game
        # had begun before the pause may still end after it.
        time.sleep(1)
        after = wh.piece_left(run.lines())
        check(after is not None and after >= column - 2,
              "Left, held across the pause, moved the piece from column %d to %s" % (column, after))
        run.key_up("Left")


if __name__ == "__main__":
    wh.run_cases([
        ("P, Esc and Pause toggle; the picture comes back exactly", the_picture_comes_back),
        ("losing the focus pauses and lets go; coming back does not resume", losing_the_focus_pauses),
        ("a game with two pauses: still in the pause, replays, clock stopped", a_game_with_two_pauses),
    ])
