#!/usr/bin/env python3
"""The keys of ochimono-window on a real X server: every window row of the
key table (src/shared/key_bindings.h) holds its key, and the keypad's 4, 6,
8 and 2 are Left, Right, Up and Down by its digits and by its arrows (the
same keys with Num Lock off). Read from a recording: it holds the key
changes as the game saw them, at the title."""

import re
import time

import key_table
import window_harness as wh
from window_harness import check

KEYPAD = [
    ("KP_4", "left"), ("KP_6", "right"), ("KP_8", "up"), ("KP_2", "down"),
    ("KP_Left", "left"), ("KP_Right", "right"), ("KP_Up", "up"), ("KP_Down", "down"),
]


def x_key(sdl_name):
    """The X keysym xdotool presses for the key SDL names so."""
    keypad = re.fullmatch(r"Keypad (\d)", sdl_name)
    if keypad:
        return "KP_" + keypad.group(1)
    if sdl_name in ("Left", "Right", "Up", "Down"):
        return sdl_name
    if sdl_name == "Space" or re.fullmatch(r"[A-Z]", sdl_name):
        return sdl_name.lower()
    raise AssertionError("no X key known here for SDL's %r: add it to x_key" % sdl_name)


def key_changes(path):
    with open(path, encoding="utf-8") as f:
        return re.findall(r"^at \d+ (down|up) (\w+)", f.read(), re.MULTILINE)


def check_seen_at_title(program, glyphs, presses, what):
    """Each (X key, name in a script) of presses pressed at the title, 100 ms
    each, then Q: the recording holds their changes in that order."""
    with wh.recording_window(program, glyphs) as (server, run, path):
        run.wait_text("遊びかた")
        run.focus()
        for x, _ in presses:
            run.key_down(x)
            time.sleep(0.1)
            run.key_up(x)
            time.sleep(0.1)
        run.tap("q")
        status = run.wait_exit()
        check(status == 0, "status %d, stderr %r" % (status, run.stderr()))
        seen = key_changes(path)
    expected = [change for _, name in presses for change in (("down", name), ("up", name))]
    check(seen[:len(expected)] == expected, "%s gave %s\nnot %s" % (what, seen, expected))


def every_table_row_plays(program, glyphs):
    rows = key_table.bindings("window")
    # At the title the arrows' keys do nothing but are seen; Space starts a
    # game and Q ends the program there, so each of those has a run of its own.
    moves = [(key, name) for key, name in rows if key not in ("space", "q")]
    check_seen_at_title(program, glyphs, [(x_key(name), key) for key, name in moves], "the table's rows %s" % moves)
    for key, name in rows:
        if (key, name) in moves:
            continue
        with wh.recording_window(program, glyphs) as (server, run, path):
            run.wait_text("遊びかた")
            run.focus()
            run.tap(x_key(name))
            if key == "space":
                run.wait_text("HI-SCORE")
                wh.harness.wait_first_piece(run, True)  # Q is seen from then on
                wh.quit_with_q(run)
            status = run.wait_exit()
            check(status == 0, "%s: status %d, stderr %r" % (name, status, run.stderr()))
            seen = key_changes(path)
        check(seen[:1] == [("down", key)], "%s at the title gave %s, not %s down first" % (name, seen, key))


def the_keypad_plays(program, glyphs):
    check_seen_at_title(program, glyphs, KEYPAD, "the keypad")


if __name__ == "__main__":
    wh.run_cases([
        ("every window row of the key table", every_table_row_plays),
        ("the keypad's 4, 6, 8, 2 and its arrows", the_keypad_plays),
    ])
