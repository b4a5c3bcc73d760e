#!/usr/bin/env python3
"""The window's game clock is the wall clock's while keys come and go:
ochimono-window --record on a real X server, Left and Right tapped at several
rates and Left held for 8 s; every key is in the recording when it was
sent, the rows the piece falls at every mark are the runner's on the
recording at that game time, and the recording's time from the Space to the
Q is the wall clock's within 1 % (tests/front_ends/terminal/pace.py)."""

import window_harness as wh
import pace

KEY_NAMES = {"left": "Left", "right": "Right", "up": "Up", "down": "Down", "space": "space", "q": "q"}


class WindowSession(pace.Session):
    """ochimono-window --record on an Xvfb server of its own; keys through
    XTEST, logged once the X server has them: within 40 ms of that the
    window's game sees them."""

    ambiguous_wide = True
    delivery_ms = 40

    def __init__(self, program, glyphs):
        pace.Session.__init__(self, program)
        self.server = wh.Xvfb()
        try:
            self.run = wh.WindowRun(program, self.server, glyphs, args=["--record", self.path])
        except Exception:
            self.close()
            raise

    def close(self):
        pace.Session.close(self)
        self.server.close()

    def write(self, key, event):
        # A held key is down until its release: X sends no repeats here.
        if event == pace.PRESS:
            self.run.key_down(KEY_NAMES[key])
        elif event == pace.RELEASE:
            self.run.key_up(KEY_NAMES[key])

    def start(self):
        self.run.wait_text("遊びかた")
        self.run.focus()
        return pace.Session.start(self)


def fall_pace(keys, label):
    def case(program, glyphs):
        pace.play(WindowSession(program, glyphs), keys, pace.rows_fallen(label))
    return case


def main():
    cases = [("taps every %.3g s: the fall keeps its pace" % period, fall_pace(pace.taps(period), "at %.3g s" % period))
             for period in (0.185, 0.3, 0.5)]
    cases.append(("a key held: the fall keeps its pace", fall_pace(pace.held, "with Left held")))
    wh.run_cases(cases)


if __name__ == "__main__":
    main()
