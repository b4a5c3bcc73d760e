#!/usr/bin/env python3
"""Gamepads in the web page, in headless Chromium. No pad can be attached
here, so the test plays one: a stand-in for navigator.getGamepads, injected
before the page loads, that returns a pad of the standard layout whose
buttons and axes the test sets. With it: no reading at all while no pad is
connected, Start starting a game, the d-pad and the left stick moving, A
and B turning, a pad and the keyboard held together, a pad that goes away
releasing its keys and no longer read, the d-pad and the stick pushing
down, Back ending the game,
and the Start that plays again not held into the new run; and a page that
has seen no pad not listening for one (nor asking for the pads) in a game
in play, where a listening page makes the browser poll the system's pads.

test_gamepad.py PAGE_DIR (the folder scripts/web builds)
"""

import time

from cases import check, Failure, wait_until

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import browser
from page_play import (CALENDAR_MS, WELL_COLUMNS, check_stopped, is_game_over, is_play_screen,
                       is_prompt, is_title, piece_cells, piece_left, settle, shape, wait_pushed_down,
                       whole_piece)

# The stand-in pad: not a browser's Gamepad, but what the page reads of one.
STAND_IN = """
Date.now = () => %d;
window.standIn = {
  pads: [null, null, null, null],
  pad: null,
  connect() {
    this.pad = {id: 'stand-in pad', index: 0, connected: true, mapping: 'standard', timestamp: 0,
                axes: [0, 0, 0, 0], buttons: Array.from({length: 17}, () => ({pressed: false, value: 0}))};
    this.pads[0] = this.pad;
    const event = new Event('gamepadconnected');
    event.gamepad = this.pad;
    dispatchEvent(event);
  },
  disconnect() {
    this.pad.connected = false;
    this.pads[0] = null;
    const event = new Event('gamepaddisconnected');
    event.gamepad = this.pad;
    dispatchEvent(event);
  },
  button(i, pressed) { this.pad.buttons[i] = {pressed: pressed, value: pressed ? 1 : 0}; },
  axis(i, value) { this.pad.axes[i] = value; },
};
navigator.getGamepads = () => { window.standIn.asked++; return window.standIn.pads; };
window.standIn.asked = 0;
// The page's listeners for a pad's coming, counted.
window.padListeners = 0;
const add = window.addEventListener, remove = window.removeEventListener;
window.addEventListener = function (type) {
  if (type === 'gamepadconnected') padListeners++;
  return add.apply(this, arguments);
};
window.removeEventListener = function (type) {
  if (type === 'gamepadconnected') padListeners--;
  return remove.apply(this, arguments);
};
""" % CALENDAR_MS

LEFT, RIGHT, DOWN = 14, 15, 13
A, B, BACK, START = 0, 1, 8, 9


class Run:
    def __init__(self, page_dir):
        self.page_dir = page_dir
        self.page = browser.Page(page_dir)
        self.page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": STAND_IN})
        self.page.open()

    def button(self, i, pressed):
        self.page.script("standIn.button(arguments[0], arguments[1]);", i, pressed)

    def axis(self, i, value):
        self.page.script("standIn.axis(arguments[0], arguments[1]);", i, value)

    def held(self, press, release, ms):
        """press, then release once ms have passed on the page's own clock
        and the page has read its pads at least once since the press (both
        scripts of the page), and return once it has read them again since
        the release: a pad is read once a frame, and a loaded machine's
        frames can be further apart than a short press, which a real pad
        would then lose too, or than the time from a release to the next
        press, which it would take for a button held throughout (A and B
        are both a turn)."""
        self.page.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "%s; let polls = window.ochimono.padPolls, start = performance.now(), released = false;"
            "(function later() {"
            "  if (released && window.ochimono.padPolls > polls) return done();"
            "  if (!released && window.ochimono.padPolls > polls && performance.now() - start >= %d) {"
            "    %s; released = true; polls = window.ochimono.padPolls;"
            "  }"
            "  setTimeout(later, 2);"
            "})();" % (press, ms, release))

    def tap(self, i):
        self.held("standIn.button(%d, true)" % i, "standIn.button(%d, false)" % i, 60)

    def polls(self):
        return self.page.stats()["padPolls"]

    def no_pad_no_reading(self):
        page = self.page
        wait_until(lambda: is_title(page.cells()), what="the title", shows=page.cells)
        time.sleep(1)
        check(self.polls() == 0, "the page read pads %d times with none connected" % self.polls())

    def start_and_moves(self):
        page = self.page
        page.script("standIn.connect();")
        wait_until(lambda: self.polls() > 0, timeout=3, what="the page to read the pad")
        check("Start: start" in page.script("return document.getElementById('line').textContent;"),
              "the line does not say how to start with a pad")
        self.tap(START)
        wait_until(lambda: is_play_screen(page.cells()), what="the play screen after Start", shows=page.cells)
        wait_until(lambda: whole_piece(page.cells()), timeout=15, what="the first piece, whole, in the open well",
                   shows=page.cells)
        before = piece_left(page)
        self.tap(LEFT)
        time.sleep(0.2)
        check_stopped(page, before, -1, "a tap of the d-pad's left")
        self.axis(0, 0.9)
        time.sleep(0.45)
        self.axis(0, 0.1)  # inside the dead zone
        try:
            wait_until(lambda: max(c for _, c in piece_cells(page.cells())) == WELL_COLUMNS - 1, timeout=2,
                       what="the piece at the right wall")
        except Failure:
            raise Failure("the stick held right left the piece at %s" % piece_cells(page.cells()))
        for name, i in (("A", A), ("B", B)):
            before = shape(page.cells())
            self.tap(i)
            wait_until(lambda: shape(page.cells()) != before, timeout=2, what="%s to turn the piece" % name,
                       shows=page.cells)

    def down_pushes(self):
        # Last with this piece: pushed down, it may land.
        page = self.page
        page.script("standIn.connect();")
        wait_until(lambda: whole_piece(page.cells()), timeout=5, what="a whole piece", shows=page.cells)
        for name, press, release in (("the d-pad's down", "standIn.button(%d, true)" % DOWN,
                                      "standIn.button(%d, false)" % DOWN),
                                     ("the stick down", "standIn.axis(1, 1.0)", "standIn.axis(1, 0.0)")):
            wait_pushed_down(page, lambda: self.held(press, release, 60), name)

    def pad_and_keyboard_together(self):
        # Each device lets go of its own key only: the keyboard's Left stays held.
        page = self.page
        settle()
        ActionChains(page.driver).key_down(Keys.ARROW_LEFT).perform()
        self.button(LEFT, True)
        time.sleep(0.05)
        self.button(LEFT, False)
        time.sleep(0.45)
        check(piece_left(page) == 0, "Left held on the keyboard stopped with the pad's: %s" % piece_cells(page.cells()))
        ActionChains(page.driver).key_up(Keys.ARROW_LEFT).perform()

    def gone_pad_releases(self):
        page = self.page
        before = piece_left(page)
        self.button(RIGHT, True)
        # Gone once the game has seen Right held; from then on the piece stands.
        wait_until(lambda: piece_left(page) != before, timeout=3, what="Right held on the pad to move the piece",
                   shows=page.cells)
        at_gone = min(c for _, c in piece_cells(page.script(
            browser.CELLS_NOW + "const cells = cellsNow(); standIn.disconnect(); return cells;")))
        check(at_gone - before >= 1, "Right held on a pad moved the piece from %d to %d" % (before, at_gone))
        settle()
        check(piece_left(page) == at_gone, "Right held on a pad that went away moved the piece on from %d to %d"
              % (at_gone, piece_left(page)))
        polls = self.polls()
        time.sleep(0.5)
        check(self.polls() - polls <= 1, "the page went on reading a pad that went away")

    def back_ends_and_start_again(self):
        page = self.page
        page.script("standIn.connect();")
        self.button(BACK, True)
        wait_until(lambda: is_game_over(page.cells()), what="Back to end the game", shows=page.cells)
        self.button(BACK, False)
        wait_until(lambda: is_prompt(page.cells()), what="the GAME OVER prompt", shows=page.cells)
        self.tap(BACK)
        wait_until(lambda: page.stats()["state"] == "ended", what="the program to end")
        self.button(START, True)
        wait_until(lambda: is_title(page.cells()), what="the title of the second run", shows=page.cells)
        time.sleep(1)
        check(is_title(page.cells()), "the Start that played again was held into the new run")
        self.button(START, False)
        time.sleep(0.1)
        self.tap(START)
        wait_until(lambda: is_play_screen(page.cells()), what="a second Start to start the game", shows=page.cells)


def no_pad_seen_no_listening(page_dir):
    """A page that has seen no pad listens for one at the title, not in a
    game in play (nor asks for the pads there), and again at GAME OVER."""
    page = browser.Page(page_dir)
    try:
        page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": STAND_IN})
        page.open()
        wait_until(lambda: is_title(page.cells()), what="the title", shows=page.cells)
        listening = lambda: page.script("return window.padListeners")
        check(listening() == 1, "at the title the page has %d listeners for a pad" % listening())
        browser.hold(page, Keys.SPACE, 0.05)
        wait_until(lambda: whole_piece(page.cells()), timeout=15, what="the first piece after Space",
                   shows=page.cells)
        asked = page.script("return standIn.asked")
        time.sleep(1)
        check(listening() == 0, "in a game with no pad seen the page has %d listeners for a pad" % listening())
        check(page.script("return standIn.asked") == asked, "in a game with no pad seen the page asked for the pads")
        page.driver.execute_script("window.focus()")
        ActionChains(page.driver).key_down("q").perform()
        wait_until(lambda: is_game_over(page.cells()), what="Q to end the game", shows=page.cells)
        ActionChains(page.driver).key_up("q").perform()
        wait_until(lambda: listening() == 1, what="the page listening for a pad again at GAME OVER",
                   shows=page.cells)
    finally:
        page.close()


def main():
    browser.run_page_cases(Run, lambda run: [
        ("no pad connected: the page never reads pads", run.no_pad_no_reading),
        ("Start starts; the d-pad and the stick move, A and B turn", run.start_and_moves),
        ("a pad and the keyboard held together", run.pad_and_keyboard_together),
        ("a pad that goes away releases its keys and is no longer read", run.gone_pad_releases),
        ("the d-pad's and the stick's down push the piece down", run.down_pushes),
        ("Back ends the game and the program; the Start that plays again is not held", run.back_ends_and_start_again),
        ("no pad seen: no listening for one in a game in play, again at GAME OVER",
         lambda: no_pad_seen_no_listening(run.page_dir)),
    ])


if __name__ == "__main__":
    main()
