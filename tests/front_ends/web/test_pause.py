#!/usr/bin/env python3
"""The page's pause, in headless Chromium: a pause in the middle of a fall
holds the piece on its row with the page asleep and the screen untouched
under the PAUSED words, and the fall goes on at the same tick once resumed;
P, Esc and the Pause key toggle it and the six keys never end it; a blur
and a hidden tab each pause and let go of a held key, and coming back does
not resume; a page frozen for seconds pauses as well, the freeze costing
the game no time; on a phone the ‖ control toggles it.

test_pause.py PAGE_DIR (the folder scripts/web builds)
"""

import os
import signal
import statistics
import time

from cases import check, Failure, wait_until

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import browser
import pace
from test_pace import fetch_text
from page_play import (CALENDAR_MS, is_play_screen, is_prompt, is_title, piece_bottom, piece_cells, piece_left,
                       settle, tap, whole_piece)
from test_touch import emulate

# Before the page's own script: the calendar that makes the first piece
# known; the blurs and visibility changes, each with the screen's cells as
# the page is told of it (before the page's own handler runs); and a log of
# every frame the page draws with the lowest well row then lit, on
# performance.now(). With no piece landed yet, that row is the falling
# piece's bottom.
HOOKS = """
Date.now = () => %d;
window.frames_drawn = [];
window.seen = [];
window.seen_cells = [];
function saw(what) {
  seen.push(what);
  seen_cells.push(cellsNow());
}
addEventListener('blur', () => saw('blur'));
document.addEventListener('visibilitychange', () => saw(document.hidden ? 'hidden' : 'shown'));
const put = CanvasRenderingContext2D.prototype.putImageData;
CanvasRenderingContext2D.prototype.putImageData = function () {
  put.apply(this, arguments);
  const data = this.getImageData(256, 48, 160, 320).data;
  let bottom = -1;
  for (let y = 319; y >= 0 && bottom < 0; y--)
    for (let x = 0; x < 160; x++) {
      const i = (y * 160 + x) * 4;
      if (data[i] || data[i + 1] || data[i + 2]) { bottom = Math.floor(y / 16); break; }
    }
  frames_drawn.push([performance.now(), bottom]);
};
""" % CALENDAR_MS + browser.CELLS_NOW

# The whole canvas, pixel for pixel, as one number.
CANVAS_HASH = """
const data = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 400).data;
let h = 0;
for (let i = 0; i < data.length; i++) h = (h * 31 + data[i]) | 0;
return h;
"""

OVERLAY = """
const box = document.getElementById('paused');
const r = box.getBoundingClientRect(), c = document.getElementById('screen').getBoundingClientRect();
return {shown: !box.hidden && r.width > 0, text: box.textContent,
        inside: r.left >= c.left && r.top >= c.top && r.right <= c.right && r.bottom <= c.bottom};
"""

# The pause is to come in the middle of a fall step, which must be long
# enough for that to mean something.
SHORTEST_STEP_MS = 125
# Longer than the second past which the machine takes a stop for a pause.
FROZEN_S = 2.5


class Run:
    def __init__(self, page_dir):
        self.page = browser.Page(page_dir)
        self.page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": HOOKS})

    def load(self):
        self.page.open()
        wait_until(lambda: is_title(self.page.cells()), what="the title", shows=self.page.cells)

    def start_game(self):
        page = self.page
        tap(page, Keys.SPACE)
        wait_until(lambda: is_play_screen(page.cells()), what="the play screen after Space", shows=page.cells)
        wait_until(lambda: whole_piece(page.cells()), timeout=15, what="the first piece, whole, in the open well",
                   shows=page.cells)

    def paused(self):
        return self.page.stats()["paused"]

    def overlay(self):
        return self.page.script(OVERLAY)

    def falls(self):
        """(time, row) of each frame at which the piece's bottom row moved one
        row down inside the well (not the curtain, nor the entry)."""
        found, last = [], None
        for t, bottom in self.page.script("return frames_drawn;"):
            if last is not None and last >= 0 and bottom == last + 1:
                found.append((t, bottom))
            last = bottom
        return found

    def key(self, key):
        ActionChains(self.page.driver).key_down(key).key_up(key).perform()

    def check_paused(self, what):
        check(self.paused(), "%s did not pause" % what)
        o = self.overlay()
        check(o["shown"] and "PAUSED" in o["text"] and "resume" in o["text"], "%s: the overlay is %s" % (what, o))
        check(o["inside"], "%s: the PAUSED words are not over the screen" % what)

    def check_resumed(self, what):
        check(not self.paused(), "%s did not resume" % what)
        check(not self.overlay()["shown"], "%s: the PAUSED words stayed" % what)

    def timed_key(self, key):
        """A tap, and the moments just before and just after it went out."""
        return self.timed(lambda: self.key(key))

    def three_steps_after_space(self):
        """A fresh page, Space, and the first piece three fall steps down
        unpaused, which give the fall's pace: the moments of the Space, and
        the steps."""
        page = self.page
        self.load()
        space = self.timed_key(Keys.SPACE)
        wait_until(lambda: is_play_screen(page.cells()), what="the play screen after Space", shows=page.cells)
        wait_until(lambda: whole_piece(page.cells()), timeout=15, what="the first piece, whole, in the open well",
                   shows=page.cells)
        wait_until(lambda: len(self.falls()) >= 3, timeout=5, what="three fall steps")
        return space, self.falls()

    def holds_the_fall(self):
        page = self.page
        space, steps = self.three_steps_after_space()
        step_ms = statistics.median(b[0] - a[0] for a, b in zip(steps, steps[1:]))
        check(step_ms > SHORTEST_STEP_MS, "the piece falls a row every %.0f ms: too fast to measure" % step_ms)
        # Pause in the middle of a step.
        count = len(self.falls())
        wait_until(lambda: len(self.falls()) > count, timeout=5, what="a fall step")
        last_step = self.falls()[-1][0]
        time.sleep(step_ms / 2000)
        paused = self.timed_key("p")
        self.check_paused("P")
        cells, picture, woken = page.cells(), page.script(CANVAS_HASH), page.stats()["wakeups"]
        drawn = len(page.script("return frames_drawn;"))
        for _ in range(6):
            time.sleep(0.5)
            check(page.cells() == cells, "the piece moved while paused: %s" % piece_cells(page.cells()))
        check(page.script(CANVAS_HASH) == picture, "the screen under the PAUSED words changed")
        check(page.stats()["wakeups"] == woken, "the paused page woke %d times in 3 s" % (page.stats()["wakeups"] - woken))
        check(len(page.script("return frames_drawn;")) == drawn, "the paused page drew frames")
        resumed = self.timed_key("p")
        self.check_resumed("P")
        wait_until(lambda: self.falls()[-1][0] > last_step, timeout=3, what="the fall to go on")
        wait_until(lambda: len(self.falls()) >= count + 3, timeout=3, what="a second step after the pause")
        # The game's own clock, its recording's, from the Space to the Q that
        # ended the program, is the wall clock's within 1 % less the pause and
        # the ticks it says it dropped (pace.py's rule: each of the four keys
        # that bound them may be seen a tick early or a tick and its delivery
        # late). A pause that cost the game time, or ticks piled up after it,
        # would be the difference.
        quit_ = self.end_game()
        lines = fetch_text(page, self.offered()["download"]).split("\n")
        pace.check_clock(lines, space, quit_, *pace.paused_ms([(paused, resumed)]), pairs=2)
        # The next cases play on in a game of their own: Space starts the program again.
        tap(page, Keys.SPACE)
        wait_until(lambda: page.stats()["state"] == "running" and is_title(page.cells()), what="the title again",
                   shows=page.cells)
        self.start_game()

    def frozen_pauses(self):
        """The page stopped for longer than a second (its renderers stopped
        with SIGSTOP, as a frozen tab or a suspended machine stops it: no task
        of the page runs while its clock goes on, and it is neither hidden
        nor blurred, as DevTools' frozen lifecycle state would make it)
        pauses as a lost focus does, and nothing of the stop or of the pause
        reaches the game's time; P resumes."""
        page = self.page
        space, steps = self.three_steps_after_space()
        step_ms = max(b[0] - a[0] for a, b in zip(steps, steps[1:]))
        page.script("seen.length = 0;")
        renderers = [int(pid) for pid in page.renderer_pids()]
        check(renderers, "no renderer of the page's browser found")
        frozen = self.timed(lambda: [os.kill(pid, signal.SIGSTOP) for pid in renderers])
        try:
            time.sleep(FROZEN_S)
        finally:
            for pid in renderers:
                os.kill(pid, signal.SIGCONT)
        wait_until(self.paused, timeout=3, what="PAUSED after the page was frozen %.1f s" % FROZEN_S,
                   shows=self.overlay)
        self.check_paused("a freeze of %.1f s" % FROZEN_S)
        check(not page.script("return seen;"), "the frozen page saw %s: away, not stopped" % page.script("return seen;"))
        cells, woken = page.cells(), page.stats()["wakeups"]
        time.sleep(0.5)
        check(page.cells() == cells and page.stats()["wakeups"] == woken, "the page paused after a freeze went on")
        resumed = self.timed_key("p")
        self.check_resumed("P after a freeze")
        count = len(self.falls())
        wait_until(lambda: len(self.falls()) > count, timeout=3, what="the fall to go on after P")
        quit_ = self.end_game()
        lines = fetch_text(page, self.offered()["download"]).split("\n")
        # The game's time stands still from the moment its sleep was due to
        # end, which is at most a fall step after the freeze began, until P.
        least = (resumed[0] - frozen[1]) * 1000 - step_ms - pace.TICK_MS
        most = (resumed[1] - frozen[0]) * 1000
        pace.check_clock(lines, space, quit_, least, most, pairs=2)

    def timed(self, act):
        before = time.monotonic()
        act()
        return before, time.monotonic()

    def end_game(self):
        """Q until the GAME OVER prompt, and Q there: the moments of the last."""
        page = self.page
        for _ in range(20):
            self.key("q")
            try:
                wait_until(lambda: is_prompt(page.cells()), timeout=1, what="the GAME OVER prompt")
                break
            except Failure:
                pass
        else:
            raise Failure("Q did not end the game")
        quit_ = self.timed_key("q")
        wait_until(lambda: page.stats()["state"] == "ended", what="the end after Q Q")
        return quit_

    def offered(self):
        return wait_until(lambda: (lambda o: o if o and o.get("download") else None)(self.page.stats().get("offer")),
                          what="the recording offered")

    def keys_toggle(self):
        # An arrow held as the pause begins is let go. The six keys, pressed
        # and let go while paused, never reach the game: no wake-up, no move,
        # no turn, and Q does not end the game.
        page = self.page
        six = (Keys.ARROW_LEFT, Keys.ARROW_RIGHT, Keys.ARROW_UP, Keys.ARROW_DOWN, Keys.SPACE, "q")
        for pause, resume, arrow in (("p", Keys.ESCAPE, Keys.ARROW_LEFT), (Keys.ESCAPE, Keys.PAUSE, Keys.ARROW_RIGHT),
                                     (Keys.PAUSE, "p", Keys.ARROW_LEFT)):
            what = "%r then %r" % (pause, resume)
            ActionChains(page.driver).key_down(arrow).perform()
            self.key(pause)
            self.check_paused(what)
            cells, woken, left = page.cells(), page.stats()["wakeups"], piece_left(page)
            for key in six:
                if key != arrow:  # held on throughout
                    tap(page, key)
            time.sleep(0.3)
            check(self.paused(), "%s: one of the six keys ended the pause" % what)
            check(page.stats()["wakeups"] == woken, "%s: the six keys woke the paused program" % what)
            check(page.cells() == cells, "%s: the screen changed while paused" % what)
            self.key(resume)
            self.check_resumed(what)
            settle()
            ActionChains(page.driver).key_up(arrow).perform()
            check(is_play_screen(page.cells()) and whole_piece(page.cells()) and piece_left(page) == left,
                  "%s: a key pressed while paused reached the game, or the held arrow was not let go: %s"
                  % (what, piece_cells(page.cells())))

    def away_pauses(self):
        # A real blur, with focus moving into a frame of the page's own, and
        # a real hidden tab, behind a new one. Each lets go of an arrow held,
        # and coming back does not resume.
        page = self.page
        page.script("""
            const frame = document.createElement('iframe');
            frame.id = 'elsewhere';
            frame.srcdoc = '<p>elsewhere</p>';
            frame.style = 'position: fixed; top: 0; left: 0; width: 10px; height: 10px';
            document.body.appendChild(frame);
        """)
        wait_until(lambda: page.script("return document.getElementById('elsewhere').contentDocument.readyState;")
                   == "complete", what="the frame")

        def blur():
            page.script("document.getElementById('elsewhere').contentWindow.focus();")
            time.sleep(0.5)

        def back_from_blur():
            page.script("window.focus();")

        def hide():
            self.home = page.driver.current_window_handle
            page.driver.switch_to.new_window("tab")
            time.sleep(1.5)

        def back_from_hiding():
            page.driver.close()
            page.driver.switch_to.window(self.home)

        # A real tab switch blurs the page as well. Hidden alone, with no
        # blur, cannot be had headless (focus emulation hides no tab either):
        # there document.hidden is made true and visibilitychange sent.
        def hide_only():
            page.script("Object.defineProperty(document, 'hidden', {get: () => true, configurable: true});"
                        "document.dispatchEvent(new Event('visibilitychange'));")
            time.sleep(0.5)

        def back_from_hiding_only():
            page.script("delete document.hidden; document.dispatchEvent(new Event('visibilitychange'));")

        # The pause comes while the page is away, not on its coming back: where
        # the page can be read while away (all but the real new tab, which
        # would come to the front), it is paused then.
        for what, event, leave, come_back, arrow, step, readable_away in (
                ("a blur", "blur", blur, back_from_blur, Keys.ARROW_LEFT, -1, True),
                ("a hidden tab", "hidden", hide, back_from_hiding, Keys.ARROW_RIGHT, 1, False),
                ("a hidden page with no blur", "hidden", hide_only, back_from_hiding_only, Keys.ARROW_LEFT, -1, True)):
            page.script("seen.length = 0; seen_cells.length = 0;")
            before = piece_left(page)
            ActionChains(page.driver).key_down(arrow).perform()
            # The arrow has moved the piece: the game saw it held.
            wait_until(lambda: piece_left(page) != before, timeout=3, what="the held arrow to move the piece",
                       shows=page.cells)
            leave()
            if readable_away:
                check(self.paused(), "%s: not paused while still away (the page saw %s)"
                      % (what, page.script("return seen;")))
            come_back()
            seen = page.script("return seen;")
            check(event in seen, "%s: the page saw only %s" % (what, seen))
            # Movement counts from the moment the page was told it lost the
            # keys, however long the leaving took on a loaded machine.
            at_leave = min(c for _, c in piece_cells(page.script("return seen_cells[0];")))
            check(leave != hide_only or "blur" not in seen, "%s: the page saw %s" % (what, seen))
            self.check_paused(what)
            cells = page.cells()
            time.sleep(0.5)
            check(self.paused() and page.cells() == cells, "%s: coming back resumed the game" % what)
            tap(page, "p")
            self.check_resumed("P after %s" % what)
            settle()
            now = piece_left(page)
            check((at_leave - before) * step >= 1, "the arrow held into %s had not moved the piece from %d"
                  % (what, before))
            check(now == at_leave, "an arrow held into %s moved the piece on from %d, where it stood at the %s, to %d"
                  % (what, at_leave, seen[0], now))
            settle()
            check(piece_left(page) == now, "after %s the held arrow went on" % what)
            ActionChains(page.driver).key_up(arrow).perform()
            row = piece_bottom(page)
            wait_until(lambda: piece_bottom(page) > row, timeout=3, what="the piece to fall once resumed")
        page.script("document.getElementById('elsewhere').remove(); window.focus();")

    def touch_control(self):
        page = self.page
        emulate(page, 390, 844, 3, True)
        self.load()

        def rect(selector):
            return page.script("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                               "return [r.left + r.width / 2, r.top + r.height / 2, r.width, r.height];", selector)

        def touch(selector):
            x, y, _, _ = rect(selector)
            page.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                        {"type": "touchStart", "touchPoints": [{"x": x, "y": y, "id": 0}]})
            time.sleep(0.05)
            page.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
            time.sleep(0.1)

        touch("[data-key=space]")
        wait_until(lambda: whole_piece(page.cells()), timeout=15, what="the first piece, whole, in the open well",
                   shows=page.cells)
        _, _, w, h = rect("[data-action=pause]")
        check(w >= 48 and h >= 48, "the ‖ control is %.0fx%.0f" % (w, h))
        touch("[data-action=pause]")
        self.check_paused("the ‖ control")
        check("‖" in self.overlay()["text"], "the words do not say ‖ resumes: %r" % self.overlay()["text"])
        cells = page.cells()
        for key in ("left", "right", "down", "space", "q"):
            touch("[data-key=%s]" % key)
        check(self.paused() and page.cells() == cells, "a touch control ended the pause")
        touch("[data-action=pause]")
        self.check_resumed("the ‖ control")
        row = piece_bottom(page)
        wait_until(lambda: piece_bottom(page) > row, timeout=3, what="the piece to fall once resumed")


def main():
    browser.run_page_cases(Run, lambda run: [
        ("a pause holds the fall still and asleep, and it goes on at the same tick", run.holds_the_fall),
        ("P, Esc and Pause toggle; the six keys never end a pause nor reach the game", run.keys_toggle),
        ("a blur and a hidden tab pause and let go of a held key; coming back does not resume",
         run.away_pauses),
        ("a page frozen for seconds pauses, the freeze costs the game no time, and P resumes",
         run.frozen_pauses),
        ("the ‖ control toggles on a phone; the touch controls never end a pause", run.touch_control),
    ])


if __name__ == "__main__":
    main()
