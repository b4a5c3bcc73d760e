#!/usr/bin/env python3
"""The page's offers after a game, in headless Chromium with mobile
emulation: at GAME OVER and in a replay, on phones upright and on their
side, a tablet on its side and the smallest phone, every offer is wholly in
the viewport, at least 48x48 CSS px, with its whole label, over neither the
screen nor the controls, folded behind More… where the bar has no room, and an offer taken from
there closes the sheet;
Share hands the system's share sheet (a stand-in for navigator.share) the
link and a line that says the game, and copies the link where there is
none; messages wrap and are announced; the focus stays on a button once
used, and the game's keys never press it; the screen says the score at a
game's end; in a game the screen's blank border is cut where room is short.

OCHIMONO_SCREENSHOTS=DIR keeps a screenshot of each viewport and state in DIR.

test_offers.py PAGE_DIR (the folder scripts/web builds)
"""

import os
import re
import time

from cases import check, Failure, wait_until

from selenium.webdriver.common.keys import Keys

import browser
from browser import hold
from page_play import CALENDAR_MS, is_play_screen, is_prompt, is_title, whole_piece
from test_touch import emulate, inside, overlap

# (width, height, pixel ratio): phones upright, a phone on its side, a
# tablet on its side, the smallest phone.
VIEWPORTS = [(360, 740, 4), (390, 844, 3), (844, 390, 3), (1024, 768, 2), (320, 480, 2)]

AT_GAME_OVER = ["share", "download", "watch", "open"]
IN_A_REPLAY = ["speed:1", "speed:2", "speed:4", "speed:8", "speed:end"]

# A short recording: a game started, a piece moved, the game ended with Q;
# it replays for some seconds at 1x.
FIXTURE = """recording 1 ochimono 1.0.0
time 3
at 1500 down space
at 1550 up space
at 3000 down left
at 3060 up left
at 9000 down q
at 9050 up q
at 12000 end
"""

OFFERS = """
const rect = e => { const r = e.getBoundingClientRect(); return {x: r.left, y: r.top, w: r.width, h: r.height}; };
const bar = document.getElementById('bar');
const offers = [...bar.children].filter(e => !e.hidden && e.type !== 'file').map(e => ({
  action: e.dataset.action + (e.dataset.speed ? ':' + e.dataset.speed : ''), label: e.textContent.trim(),
  shown: e.getClientRects().length > 0, r: rect(e),
  cut: e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1}));
return {
  offers: offers, folded: bar.classList.contains('folded'), open: bar.classList.contains('open'),
  frame: rect(document.getElementById('frame')),
  keys: [...document.querySelectorAll('.keys button')].filter(e => e.getClientRects().length).map(rect),
  vw: innerWidth, vh: innerHeight,
  scroll: [scrollX, scrollY, document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight],
};
"""

# A stand-in for the Web Share API: it keeps what it was given.
STAND_IN_SHARE = """
window.standInShared = [];
navigator.share = function standInShare(data) { window.standInShared.push(data); return Promise.resolve(); };
"""


def drop(page, text, name):
    page.script("""
        const transfer = new DataTransfer();
        transfer.items.add(new File([arguments[0]], arguments[1], { type: 'text/plain' }));
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    """, text, name)


def line_text(page):
    return page.script("return document.getElementById('line').textContent")


class Run:
    def __init__(self, page_dir):
        self.page = browser.Page(page_dir)
        self.page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                         {"source": "Date.now = () => %d;" % CALENDAR_MS})
        self.shots = os.environ.get("OCHIMONO_SCREENSHOTS")

    def screenshot(self, name):
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            self.page.driver.save_screenshot(os.path.join(self.shots, name + ".png"))

    def tap_at(self, x, y):
        self.page.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                         {"type": "touchStart", "touchPoints": [{"x": x, "y": y, "id": 0}]})
        time.sleep(0.05)
        self.page.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def tap(self, selector):
        r = self.page.script("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                             "return [r.left + r.width / 2, r.top + r.height / 2];", selector)
        self.tap_at(*r)

    def load(self, width, height, ratio):
        emulate(self.page, width, height, ratio, True)
        self.page.open()
        wait_until(lambda: is_title(self.page.cells()), what="the title")

    def to_game_over(self):
        page = self.page
        self.tap("[data-key=space]")
        wait_until(lambda: is_play_screen(page.cells()), what="the play screen after a tap of Space")
        wait_until(lambda: whole_piece(page.cells()), timeout=15, what="the first piece, whole, in the open well")
        self.tap("[data-key=q]")
        wait_until(lambda: is_prompt(page.cells()), timeout=15, what="the GAME OVER prompt after a tap of Q")
        wait_until(lambda: (page.stats()["offer"] or {}).get("share"), what="the recording offered with its link")

    def check_offers(self, what, expected):
        """Every offer expected is there, and each one shown (in the bar, or
        in the sheet behind More…) is whole, thumb-sized and in view."""
        g = self.page.script(OFFERS)
        present = [o["action"] for o in g["offers"]]
        for action in expected:
            check(action in present, "%s: no %s among the offers %s" % (what, action, present))
        check(g["scroll"] == [0, 0, g["vw"], g["vh"]], "%s: the page scrolls: %s" % (what, g["scroll"]))

        def whole(o, where):
            check(o["shown"] and inside(o["r"], g), "%s: %s (%s) is not wholly in the %dx%d viewport: %s"
                  % (what, o["label"], where, g["vw"], g["vh"], o["r"]))
            check(o["r"]["w"] >= 48 and o["r"]["h"] >= 48, "%s: %s (%s) is %.0fx%.0f CSS px"
                  % (what, o["label"], where, o["r"]["w"], o["r"]["h"]))
            check(not o["cut"], "%s: the label %r (%s) is cut" % (what, o["label"], where))

        in_bar = [o for o in g["offers"] if o["shown"]]
        check(g["folded"] == any(not o["shown"] for o in g["offers"] if o["action"] != "more"),
              "%s: folded is %s, the offers %s" % (what, g["folded"], g["offers"]))
        for o in in_bar:
            whole(o, "in the bar")
            for other in [g["frame"]] + g["keys"]:
                check(not overlap(o["r"], other), "%s: %s lies over %s" % (what, o["label"], other))
        for i, a in enumerate(in_bar):
            for b in in_bar[i + 1:]:
                check(not overlap(a["r"], b["r"]), "%s: %s overlaps %s" % (what, a["label"], b["label"]))
        if not g["folded"]:
            return [o["action"] for o in in_bar]
        self.tap("[data-action=more]")
        sheet = wait_until(lambda: (lambda s: s if s["open"] else None)(self.page.script(OFFERS)),
                           what="%s: the sheet behind More…" % what)
        self.screenshot(what.replace(" ", "-") + "-sheet")
        for o in sheet["offers"]:
            whole(o, "in the sheet")
        for i, a in enumerate(sheet["offers"]):
            for b in sheet["offers"][i + 1:]:
                check(not overlap(a["r"], b["r"]), "%s: %s overlaps %s in the sheet" % (what, a["label"], b["label"]))
        self.tap("[data-action=more]")
        wait_until(lambda: not self.page.script(OFFERS)["open"], what="%s: the sheet to close" % what)
        return [o["action"] for o in in_bar]

    # ---- Cases ------------------------------------------------------------------------

    def offers_fit(self):
        page = self.page
        for width, height, ratio in VIEWPORTS:
            what = "%dx%d@%d" % (width, height, ratio)
            self.load(width, height, ratio)
            self.to_game_over()
            self.screenshot(what + "-game-over")
            in_bar = self.check_offers(what + " at GAME OVER", AT_GAME_OVER)
            print("%s at GAME OVER: %s in the bar" % (what, ", ".join(in_bar)))
            drop(page, FIXTURE, "fixture.txt")
            wait_until(lambda: (page.stats()["replay"] or {}).get("state") == "playing" and
                       page.script("return !document.querySelector('[data-action=speed]').hidden"),
                       what="%s: the replay with its speeds" % what)
            self.screenshot(what + "-replay")
            self.check_offers(what + " in a replay", IN_A_REPLAY)
            check((page.stats()["replay"] or {}).get("state") == "playing",
                  "%s: the replay was over before its offers were seen; it is %s" % (what, page.stats()["replay"]))
            self.tap("[data-key=q]")
            wait_until(lambda: page.stats()["replay"]["state"] == "stopped", what="%s: Q stopping the replay" % what)
        errors = [e for e in page.console() if e.get("level") == "SEVERE"]
        check(not errors, "errors in the browser console: %s" % errors)

    def offer_from_the_sheet(self):
        """An offer taken from the sheet behind More… closes the sheet, and
        the focus goes back to More…."""
        page = self.page
        for width, height, ratio in sorted(VIEWPORTS, key=lambda v: v[0] * v[1]):
            self.load(width, height, ratio)
            self.to_game_over()
            if page.script(OFFERS)["folded"]:
                break
        else:
            check(False, "no viewport folds the offers at GAME OVER")
        self.tap("[data-action=more]")
        wait_until(lambda: page.script(OFFERS)["open"], what="the sheet behind More…")
        away = page.script("return [...document.querySelectorAll('#bar .away')].filter(e => !e.hidden)"
                           ".map(e => e.dataset.action);")
        taken = next((a for a in ("fit", "watch", "download", "fullscreen") if a in away), None)
        check(taken, "none of the offers in the sheet, %s, can be taken here" % away)
        self.tap("#bar [data-action=%s]" % taken)
        try:
            wait_until(lambda: not page.script(OFFERS)["open"], timeout=3)
        except Failure:
            raise Failure("%s taken from the sheet left the sheet open over the game" % taken)
        check(page.script("return document.activeElement === document.querySelector('[data-action=more]')"),
              "after %s from the sheet the focus is on %s, not on More…" % (
                  taken, page.script("return document.activeElement.outerHTML")))

    def share(self):
        page = self.page
        page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": STAND_IN_SHARE})
        self.load(390, 844, 3)
        self.to_game_over()
        offer = page.stats()["offer"]
        check(page.script("return document.querySelector('[data-action=share]').textContent") == "Share",
              "with a share sheet, the button says %r" %
              page.script("return document.querySelector('[data-action=share]').textContent"))
        self.tap("[data-action=share]")
        shared = wait_until(lambda: page.script("return window.standInShared"), what="the stand-in share sheet")
        check(len(shared) == 1, "one tap shared %d times: %s" % (len(shared), shared))
        check(shared[0]["url"] == offer["share"] and shared[0]["url"].startswith(page.url + "#rec="),
              "the share sheet was given %r, the link is %r" % (shared[0].get("url"), offer["share"][:80]))
        title = shared[0].get("title", "")
        check(re.fullmatch(r"ochimono: score \d+, lines \d+, level \d+", title) and "\n" not in title,
              "the share's title: %r" % title)
        check(is_prompt(page.cells()) and page.stats()["replay"] is None, "Share replayed the game in place")

    def copy_without_share(self):
        page = self.page
        emulate(page, 1100, 800, 1, False)
        page.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": page.url.rstrip("/"), "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        page.open()
        page.script("delete Navigator.prototype.share; delete navigator.share;")
        wait_until(lambda: is_title(page.cells()), what="the title")
        hold(page, Keys.SPACE, 0.05)
        wait_until(lambda: is_play_screen(page.cells()), what="the play screen")
        wait_until(lambda: whole_piece(page.cells()), timeout=15, what="the first piece, whole, in the open well")
        hold(page, "q", 0.05)
        wait_until(lambda: is_prompt(page.cells()), timeout=15, what="the GAME OVER prompt")
        link = wait_until(lambda: (page.stats()["offer"] or {}).get("share"), what="the link")
        button = page.driver.find_element("css selector", "[data-action=share]")
        check(button.text == "Copy link", "with no share sheet the button says %r" % button.text)
        check(not page.driver.find_element("css selector", "[data-action=copy]").is_displayed(),
              "two buttons copy the link")
        button.click()
        wait_until(lambda: line_text(page) == "The link is copied.", what="the line to say the link is copied")
        copied = page.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "navigator.clipboard.readText().then(done, e => done('no clipboard: ' + e));")
        check(copied == link, "the clipboard holds %r, not the link" % copied[:80])

    def words_and_focus(self):
        page = self.page
        emulate(page, 320, 480, 2, True)
        page.open("#rec=" + "A" * 200)  # no check at its end: a link cut short
        said = wait_until(lambda: "cut short" in line_text(page) and line_text(page), what="the cut link's line")
        g = page.script("const l = document.getElementById('line'), r = l.getBoundingClientRect();"
                        "return {live: l.getAttribute('aria-live'), fits: l.scrollWidth <= l.clientWidth,"
                        " r: {x: r.left, y: r.top, w: r.width, h: r.height}, vw: innerWidth, vh: innerHeight};")
        check(g["live"] == "polite", "the line's aria-live is %r" % g["live"])
        check(g["fits"] and g["r"]["h"] >= 40 and inside(g["r"], g),
              "the message %r does not wrap whole into view: %s" % (said, g))
        # Accessible names are the labels.
        names = page.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        buttons = {n["name"]["value"] for n in names if n.get("role", {}).get("value") == "button" and n.get("name")}
        labels = page.script("return [...document.querySelectorAll('#bar button')]"
                             ".filter(b => b.getClientRects().length).map(b => b.textContent.trim())")
        for label in labels:
            check(label in buttons, "the button %r has no accessible name of its label; the names: %s" % (label, buttons))
        # The focus stays on a button used with Enter; Space is then the game's.
        emulate(page, 1500, 1100, 1, False)
        page.open()
        wait_until(lambda: is_title(page.cells()), what="the title")
        fit = page.driver.find_element("css selector", "[data-action=fit]")
        before = fit.text
        page.script("arguments[0].focus()", fit)
        fit.send_keys(Keys.ENTER)
        wait_until(lambda: fit.text != before, what="Enter on %r" % before)
        check(page.script("return document.activeElement === arguments[0]", fit),
              "the focus left the button for %s" % page.script("return document.activeElement.outerHTML"))
        after = fit.text
        hold(page, Keys.SPACE, 0.05)
        wait_until(lambda: is_play_screen(page.cells()), what="the play screen after Space on a focused button")
        check(fit.text == after, "Space pressed the focused button")
        # The screen says what it is, and at a game's end the score.
        wait_until(lambda: whole_piece(page.cells()), timeout=15, what="the first piece, whole, in the open well")
        hold(page, "q", 0.05)
        wait_until(lambda: is_prompt(page.cells()), timeout=15, what="the GAME OVER prompt")
        label = wait_until(lambda: re.search(r"score \d+, lines \d+, level \d+",
                                             page.script("return document.getElementById('screen').ariaLabel || ''"))
                           and page.script("return document.getElementById('screen').ariaLabel"),
                           what="the screen's text alternative to say the score")
        check(page.script("return document.getElementById('screen').getAttribute('role')") == "img"
              and label.startswith("The game's screen"), "the screen's text alternative: %r" % label)
        errors = [e for e in page.console() if e.get("level") == "SEVERE"]
        check(not errors, "errors in the browser console: %s" % errors)

    def column_width(self):
        return self.page.script("return document.getElementById('screen').getBoundingClientRect().width") / 80

    def border_cut(self):
        """Upright phones, in each size mode: a column of the screen at the
        title and in a game; in a game only the part inside the border shows."""
        page = self.page
        for width, height, ratio in [(360, 740, 4), (390, 844, 3), (412, 915, 2.625)]:
            for mode in ("whole", "fill"):
                what = "%dx%d@%s, %s" % (width, height, ratio, mode)
                emulate(page, width, height, ratio, True)
                page.open()
                page.script("localStorage.setItem('ochimono.fit', arguments[0])", mode)
                page.open()
                wait_until(lambda: is_title(page.cells()), what="the title")
                title = self.column_width()
                self.tap("[data-key=space]")
                wait_until(lambda: is_play_screen(page.cells()), what="%s: the play screen" % what)
                wait_until(lambda: page.script("return document.getElementById('frame').getBoundingClientRect().width")
                           < 80 * self.column_width() - 1, timeout=3, what="%s: the border cut" % what)
                game = self.column_width()
                frame = page.script("const r = document.getElementById('frame').getBoundingClientRect();"
                                    "return {x: r.left, y: r.top, w: r.width, h: r.height, vw: innerWidth, vh: innerHeight};")
                check(inside(frame, frame), "%s: the screen spills out of the viewport: %s" % (what, frame))
                # What shows is the game's part, whole: 64 columns, 22 rows.
                check(abs(frame["w"] - 64 * game) < 1 and abs(frame["h"] - 22 * 2 * game) < 1,
                      "%s: %.1fx%.1f CSS px shown of a screen of %.2f px a column" % (what, frame["w"], frame["h"], game))
                check(game > title if mode == "fill" else game >= title,
                      "%s: a column is %.2f CSS px at the title and %.2f in a game" % (what, title, game))
                self.screenshot("%dx%d-%s-game" % (width, height, mode))
                print("figure: %s: a column of the screen is %.2f CSS px at the title, %.2f in a game"
                      " (a cell of the well %.2f)" % (what, title, game, 2 * game))
            page.script("localStorage.clear()")


def main():
    browser.run_page_cases(Run, lambda run: [
        ("the offers at GAME OVER and in a replay: in view, thumb-sized, whole, folding where they must",
         run.offers_fit),
        ("an offer taken from the sheet closes it, the focus back on More…", run.offer_from_the_sheet),
        ("Share hands the share sheet the link and a line of the game", run.share),
        ("with no share sheet Share copies the link and says so", run.copy_without_share),
        ("messages wrap and are announced; names follow labels; focus stays; the screen says the score",
         run.words_and_focus),
        ("in a game on a phone the blank border is cut and the screen is larger", run.border_cut),
    ])


if __name__ == "__main__":
    main()
