#!/usr/bin/env python3
"""The web page on phones, tablets and small windows, in headless Chromium
with mobile emulation and touches sent through the DevTools protocol: the
screen and the controls inside the viewport without overlap or scrolling at
each size, the screen's size (whole device pixels, or fill) the same on
every load and the choice remembered, the English line fitting, a tap of
Space starting a game, a held control moving the piece to the wall and a
tap moving it once, two fingers at once, a slide moving the hold and
leaving the controls releasing it, a cancel releasing, a pressed control
looking pressed, and a desktop seeing the controls only once touched.

test_touch.py PAGE_DIR (the folder scripts/web builds)
"""

import time

from cases import check, Failure, wait_until

import browser
from page_play import (CALENDAR_MS, WELL_COLUMNS, is_play_screen, is_title, piece_cells, piece_left,
                       settle, shape, whole_piece)

# (width, height, pixel ratio, touch, the screen's size): "fill", or the whole
# multiple of 640x400 device pixels that the room takes.
VIEWPORTS = [
    (390, 844, 3, True, "fill"),    # a phone upright: 1x would leave most of the width empty
    (844, 390, 3, True, 2),         # the phone on its side
    (820, 1180, 2, True, 2),        # a tablet
    (320, 480, 2, True, 1),         # the smallest phone: exactly its width
    (500, 400, 1, True, "fill"),    # no whole multiple fits
    (1280, 657, 1, True, "fill"),   # a laptop's touch screen
    (1500, 1100, 1, False, 2),      # a desktop with a mouse: no controls
    (1100, 800, 1, False, "fill"),
    # 1x where fill would be larger: 640x400 leaves less than half of it empty.
    (900, 640, 1, False, 1),
    (820, 560, 1, False, 1),
]

GEOMETRY = """
const rect = e => { const r = e.getBoundingClientRect();
                    return {x: r.left, y: r.top, w: r.width, h: r.height, shown: r.width > 0 && r.height > 0}; };
const line = document.getElementById('line');
return {
  canvas: rect(document.getElementById('screen')),
  backing: [document.getElementById('screen').width, document.getElementById('screen').height,
            getComputedStyle(document.getElementById('screen')).imageRendering],
  keys: Object.fromEntries([...document.querySelectorAll('button[data-key]')].map(b => [b.dataset.key, rect(b)])),
  bar: [...document.querySelectorAll('#bar > *, button[data-action]')].filter(b => b.getClientRects().length).map(rect),
  line: rect(line), lineFits: line.scrollWidth <= line.clientWidth, words: line.textContent,
  vw: innerWidth, vh: innerHeight, ratio: devicePixelRatio,
  scroll: [scrollX, scrollY, document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight],
  zoom: visualViewport.scale,
};
"""


def emulate(page, width, height, ratio, touch):
    page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": width, "height": height, "deviceScaleFactor": ratio, "mobile": touch})
    page.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": touch, "maxTouchPoints": 5})


def inside(r, g):
    return r["x"] >= 0 and r["y"] >= 0 and r["x"] + r["w"] <= g["vw"] + 0.01 and r["y"] + r["h"] <= g["vh"] + 0.01


def overlap(a, b):
    return a["x"] < b["x"] + b["w"] and b["x"] < a["x"] + a["w"] and a["y"] < b["y"] + b["h"] and b["y"] < a["y"] + a["h"]


def check_screen_size(g, expected, what):
    w, h = g["canvas"]["w"] * g["ratio"], g["canvas"]["h"] * g["ratio"]
    if expected == "fill":
        # The largest 16:10 that fits: it meets the room's sides or its top and bottom.
        check(abs(w * 400 - h * 640) <= 640, "%s: the screen is %.1fx%.1f device pixels, not 16:10" % (what, w, h))
        check(w % 640 > 0.5 or w > 640 * 8, "%s: fill took a whole multiple, %.1f" % (what, w))
    else:
        check(abs(w - 640 * expected) < 0.1 and abs(h - 400 * expected) < 0.1,
              "%s: the screen is %.2fx%.2f device pixels, not %dx" % (what, w, h, expected))


# Before the page's own script: the calendar that makes the first piece
# known, and the screen's cells at every touch event as the page is told of
# it (a listener on the window's capture phase runs before the controls').
HOOKS = """
Date.now = () => %d;
window.touch_cells = [];
window.touch_times = [];
for (const kind of ['touchmove', 'touchend', 'touchcancel'])
  addEventListener(kind, () => touch_cells.push([kind, cellsNow()]), true);
for (const kind of ['touchstart', 'touchend'])
  addEventListener(kind, () => touch_times.push(performance.now()), true);
""" % CALENDAR_MS + browser.CELLS_NOW


class Run:
    def __init__(self, page_dir):
        self.page = browser.Page(page_dir)
        self.page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": HOOKS})

    def load(self, *viewport):
        emulate(self.page, *viewport)
        self.page.open()
        wait_until(lambda: is_title(self.page.cells()), what="the title", shows=self.page.cells)

    def geometry(self):
        return self.page.script(GEOMETRY)

    # ---- Touch ------------------------------------------------------------------------

    def centre(self, key):
        r = self.geometry()["keys"][key]
        return r["x"] + r["w"] / 2, r["y"] + r["h"] / 2

    def touches(self, kind, fingers):
        """Sends a touch event; fingers maps each finger it names to its (x, y)."""
        points = [{"x": x, "y": y, "id": i} for i, (x, y) in sorted(fingers.items())]
        self.page.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})

    def hold(self, key, seconds, finger=0, others=None):
        """Holds a control with one finger while the others stay down."""
        fingers = dict(others or {})
        fingers[finger] = self.centre(key)
        self.touches("touchStart", fingers)
        time.sleep(seconds)
        # A touchEnd lifts the fingers it names, or every one when it names none.
        self.touches("touchEnd", {finger: fingers[finger]})

    def start_game(self):
        page = self.page
        self.hold("space", 0.05)
        wait_until(lambda: is_play_screen(page.cells()), what="the play screen after a tap of Space", shows=page.cells)
        wait_until(lambda: whole_piece(page.cells()), timeout=15, what="the first piece, whole, in the open well",
                   shows=page.cells)

    # ---- Cases ------------------------------------------------------------------------

    def fits_every_screen(self):
        for width, height, ratio, touch, expected in VIEWPORTS:
            what = "%dx%d @%d%s" % (width, height, ratio, " touch" if touch else "")
            sizes = set()
            for _ in range(2):
                self.load(width, height, ratio, touch)
                g = self.geometry()
                sizes.add((g["canvas"]["x"], g["canvas"]["y"], g["canvas"]["w"], g["canvas"]["h"]))
            check(len(sizes) == 1, "%s: the screen changed from load to load: %s" % (what, sizes))
            check((g["vw"], g["vh"], g["ratio"]) == (width, height, ratio), "%s: the page saw %s" % (what, g))
            check_screen_size(g, expected, what)
            check(g["backing"] == [640, 400, "pixelated"], "%s: the canvas is %s" % (what, g["backing"]))
            shown = [g["canvas"], g["line"]] + g["bar"]
            if touch:
                for key, r in g["keys"].items():
                    check(r["shown"], "%s: no %s control" % (what, key))
                    check(r["w"] >= 48 and r["h"] >= 48, "%s: the %s control is %.0fx%.0f" % (what, key, r["w"], r["h"]))
                shown += list(g["keys"].values())
            else:
                check(not any(r["shown"] for r in g["keys"].values()), "%s: controls shown to a mouse" % what)
            for r in shown:
                check(inside(r, g), "%s: %s lies outside the %dx%d viewport" % (what, r, width, height))
            for i, a in enumerate(shown):
                for b in shown[i + 1:]:
                    check(not overlap(a, b), "%s: %s overlaps %s" % (what, a, b))
            check(g["scroll"] == [0, 0, width, height], "%s: the page scrolls: %s" % (what, g["scroll"]))
            check(g["lineFits"] and "start" in g["words"], "%s: the line %r does not fit" % (what, g["words"]))
            check(("Space: start" in g["words"]), "%s: the line says %r" % (what, g["words"]))
            # The bar's buttons are thumb-sized too.
            if touch:
                check(all(r["h"] >= 48 and r["w"] >= 48 for r in g["bar"]), "%s: the bar's buttons are %s" % (what, g["bar"]))
            if touch:
                self.start_game()

    def fill_is_remembered(self):
        page = self.page
        self.load(844, 390, 3, True)
        before = self.geometry()
        check_screen_size(before, 2, "whole pixels")
        fit = page.script("const r = document.querySelector('[data-action=fit]').getBoundingClientRect();"
                          "return [r.left + r.width / 2, r.top + r.height / 2];")
        self.touches("touchStart", {0: fit})
        self.touches("touchEnd", {})
        wait_until(lambda: self.geometry()["canvas"]["w"] > before["canvas"]["w"], timeout=3, what="fill")
        check_screen_size(self.geometry(), "fill", "fill")
        self.load(844, 390, 3, True)
        check_screen_size(self.geometry(), "fill", "fill after a reload")
        self.touches("touchStart", {0: fit})
        self.touches("touchEnd", {})
        wait_until(lambda: self.geometry()["canvas"]["w"] == before["canvas"]["w"], timeout=3,
                   what="whole pixels again")

    def held_and_tapped(self):
        page = self.page
        self.load(390, 844, 3, True)
        self.start_game()
        self.touches("touchStart", {0: self.centre("left")})
        time.sleep(0.1)
        held_look, still_look = page.script("""
            const style = k => getComputedStyle(document.querySelector('[data-key=' + k + ']')).backgroundColor;
            return [style('left'), style('right')];""")
        check(held_look != still_look, "a held control looks like any other: %s" % held_look)
        time.sleep(0.35)
        self.touches("touchEnd", {})
        try:
            wait_until(lambda: piece_left(page) == 0, timeout=2, what="the piece at the wall")
        except Failure:
            raise Failure("left held 450 ms left the piece at %s" % piece_cells(page.cells()))
        settle()
        check(piece_left(page) == 0, "the piece left the wall after the release")
        # A tap, as the page was told of it: a finger down no longer than the
        # game's repeat delay (170 ms), which a loaded machine can stretch a
        # 40 ms hold past; then it is tapped again from where it is.
        for attempt in range(5):
            if attempt:  # back to the wall, as above
                self.hold("left", 0.45)
                wait_until(lambda: piece_left(page) == 0, timeout=3, what="the piece back at the wall",
                           shows=page.cells)
                settle()
            page.script("touch_times.length = 0;")
            self.hold("right", 0.04)
            down, up = page.script("return touch_times;")
            wait_until(lambda: piece_left(page) != 0, timeout=2, what="a tap of right to move the piece",
                       shows=page.cells)
            settle()
            if up - down < 150:
                break
        check(up - down < 150, "no tap of right in 5 was shorter than 150 ms")
        check(piece_left(page) == 1, "a tap of right took the piece from column 0 to %d" % piece_left(page))

    def two_fingers(self):
        page = self.page
        before = shape(page.cells())
        self.touches("touchStart", {0: self.centre("right")})
        time.sleep(0.1)
        self.hold("space", 0.05, finger=1, others={0: self.centre("right")})
        check(page.script("return document.querySelectorAll('[data-key=space].held').length") == 0,
              "Space is still held after its finger was lifted")
        # A turn starts the repeat of the held move again.
        time.sleep(0.6)
        self.touches("touchEnd", {})
        cells = page.cells()
        check(shape(cells) != before, "Space tapped while right was held did not turn the piece")
        right = max(c for _, c in piece_cells(cells))
        check(right == WELL_COLUMNS - 1, "right held beside a tap of Space left the piece at %s" % piece_cells(cells))

    def slide_moves_the_hold(self):
        page = self.page
        self.touches("touchStart", {0: self.centre("right")})
        time.sleep(0.05)
        self.touches("touchMove", {0: self.centre("down")})
        self.touches("touchMove", {0: self.centre("left")})
        try:
            wait_until(lambda: piece_left(page) == 0, timeout=3, what="the piece at the left wall")
        except Failure:
            raise Failure("a slide onto left left the piece at %s" % piece_cells(page.cells()))
        # Off the controls onto the screen: released, though the finger is still down.
        g = self.geometry()["canvas"]
        self.touches("touchMove", {0: (g["x"] + g["w"] / 2, g["y"] + g["h"] / 2)})
        self.touches("touchMove", {0: self.centre("right")})
        # Once the game has seen the finger on right, off it again; from the
        # moment the page is told, the piece stands.
        wait_until(lambda: piece_left(page) != 0, timeout=3, what="the finger on right to move the piece",
                   shows=page.cells)
        page.script("touch_cells.length = 0;")
        self.touches("touchMove", {0: (g["x"] + g["w"] / 2, g["y"] + g["h"] / 2)})
        at_off = min(c for _, c in piece_cells(page.script("return touch_cells[0][1];")))
        settle()
        now = piece_left(page)
        check(at_off >= 1, "a moment on right moved the piece from 0 to %d" % at_off)
        check(now == at_off, "the finger left the controls, yet the piece went on from %d to %d" % (at_off, now))
        self.touches("touchEnd", {})

    def cancel_releases(self):
        page = self.page
        before = piece_left(page)
        self.touches("touchStart", {0: self.centre("right")})
        # Cancelled once the game has seen the finger down; from the moment
        # the page is told, the piece stands.
        wait_until(lambda: piece_left(page) != before, timeout=3, what="the finger on right to move the piece",
                   shows=page.cells)
        page.script("touch_cells.length = 0;")
        self.touches("touchCancel", {})
        at_cancel = min(c for _, c in piece_cells(page.script("return touch_cells[0][1];")))
        check(at_cancel - before >= 1, "a cancelled touch moved the piece from %d to %d" % (before, at_cancel))
        settle()
        check(piece_left(page) == at_cancel, "after a cancel the piece went on from %d to %d"
              % (at_cancel, piece_left(page)))
        g = self.geometry()
        check(g["scroll"][:2] == [0, 0] and g["zoom"] == 1, "the touches scrolled or zoomed: %s" % g)

    def desktop_until_touched(self):
        page = self.page
        self.load(1280, 657, 1, False)
        check(not any(r["shown"] for r in self.geometry()["keys"].values()), "a desktop sees the controls")
        page.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        self.touches("touchStart", {0: (640, 200)})
        self.touches("touchEnd", {})
        wait_until(lambda: all(r["shown"] for r in self.geometry()["keys"].values()), timeout=3,
                   what="the controls after a first touch")
        check("Space: start" in self.geometry()["words"], "the line does not say how to start")


def main():
    browser.run_page_cases(Run, lambda run: [
        ("every screen: inside the viewport, no overlap, no scroll, a steady size, a tap of Space starts",
         run.fits_every_screen),
        ("fill and whole pixels, remembered over a reload", run.fill_is_remembered),
        ("left held 450 ms goes to the wall, looking pressed; a tap moves once", run.held_and_tapped),
        ("two fingers at once: right held while Space is tapped", run.two_fingers),
        ("a slide moves the hold, leaving the controls releases it", run.slide_moves_the_hold),
        ("a touchcancel releases; nothing scrolled or zoomed", run.cancel_releases),
        ("a desktop shows the controls only once touched", run.desktop_until_touched),
    ])


if __name__ == "__main__":
    main()
