#!/usr/bin/env python3
"""The keypad in ochimono-window on a real X server: 4, 6, 8 and 2 are
Left, Right, Up and Down, by the keypad's digits and by its arrows (the
same keys with Num Lock off). Read from a recording: it holds the key
changes as the game saw them, at the title."""

import re
import time

import window_harness as wh
from window_harness import check

KEYPAD = [
    ("KP_4", "left"), ("KP_6", "right"), ("KP_8", "up"), ("KP_2", "down"),
    ("KP_Left", "left"), ("KP_Right", "right"), ("KP_Up", "up"), ("KP_Down", "down"),
]


def the_keypad_plays(program, glyphs):
    with wh.recording_window(program, glyphs) as (server, run, path):
        run.wait_text("遊びかた")
        run.focus()
        for key, _ in KEYPAD:
            run.key_down(key)
            time.sleep(0.1)
            run.key_up(key)
            time.sleep(0.1)
        run.tap("q")
        status = run.wait_exit()
        check(status == 0, "status %d, stderr %r" % (status, run.stderr()))
        with open(path, encoding="utf-8") as f:
            seen = re.findall(r"^at \d+ (down|up) (\w+)", f.read(), re.MULTILINE)
    expected = [change for _, name in KEYPAD for change in (("down", name), ("up", name))]
    check(seen[:len(expected)] == expected, "the keypad gave %s\nnot %s" % (seen, expected))


if __name__ == "__main__":
    wh.run_cases([("the keypad's 4, 6, 8, 2 and its arrows", the_keypad_plays)])
