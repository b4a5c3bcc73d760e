#!/usr/bin/env python3
"""The page's game clock is the wall clock's while keys come and go: the
page in headless Chromium, Left and Right tapped at several rates and Left
held for 8 s; every key is in the page's recording when it was sent, the
rows the piece falls at every mark are the runner's on the recording at that
game time, and the recording's time from the Space to the Q is the wall
clock's within 1 % (tests/front_ends/terminal/pace.py).

test_pace.py PAGE_DIR OCHIMONO_SIM
"""

import os
import re
import sys

import harness
import pace
from cases import check, Failure, run_cases, wait_until

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import browser
from page_play import is_play_screen, is_prompt

KEYS = {"left": Keys.LEFT, "right": Keys.RIGHT, "up": Keys.UP, "down": Keys.DOWN, "space": Keys.SPACE, "q": "q"}


def fetch_text(page, url):
    """The text at url, fetched by the page (a recording's blob: address)."""
    return page.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "fetch(arguments[0]).then(r => r.text()).then(done, e => done('fetch failed: ' + e));", url)


def shown_as_lines(cells):
    """The page's lit cells as the screen lines the sessions read: in the
    well, its gap and the NEXT box a lit cell is a square (two columns),
    elsewhere '#'."""
    def square_at(row, column):
        in_well = 3 <= row <= 22 and 32 <= column <= 51
        in_gap = row == 2 and 38 <= column <= 45
        in_box = 4 <= row <= 7 and 58 <= column <= 69
        return (in_well or in_gap or in_box) and column % 2 == 0

    lines = []
    for row, text in enumerate(cells):
        line, column = "", 0
        while column < len(text):
            if square_at(row, column):
                line += harness.SQUARE if text[column] == "#" else "  "
                column += 2
            else:
                line += text[column]
                column += 1
        lines.append(line)
    return lines


class PageRun:
    """The page in its own browser, read as lines."""

    def __init__(self, page_dir):
        self.page = browser.Page(page_dir)

    def lines(self):
        return shown_as_lines(self.page.cells())

    def close(self):
        self.page.close()


class PageSession(pace.Session):
    """The page played in Chromium; its recording fetched once it has ended.
    A key goes out in a WebDriver round trip, which the page has ended by
    the time it returns: within 40 ms of that the page's game sees it."""

    ambiguous_wide = True
    delivery_ms = 40

    def __init__(self, sim, page_dir):
        pace.Session.__init__(self, sim)
        self.run = PageRun(page_dir)
        self.page = self.run.page
        self.text = None

    def write(self, key, event):
        if event == pace.PRESS:
            ActionChains(self.page.driver).key_down(KEYS[key]).perform()
        elif event == pace.RELEASE:
            ActionChains(self.page.driver).key_up(KEYS[key]).perform()

    def start(self):
        self.page.open()
        wait_until(lambda: self.page.stats()["frames"] > 0, what="the title")
        self.space()
        wait_until(lambda: is_play_screen(self.page.cells()), what="the play screen")
        # The page had the Space somewhere in the round trip that sent it,
        # which a loaded machine stretches, and the runner's first piece may
        # come that much later than the page's: the first mark waits for the
        # page's piece to fall a row.
        harness.wait_piece_falls(self.run, harness.wait_first_piece(self.run, True), True)
        return self.mark()

    def finish(self):
        for _ in range(20):
            self.tap("q")
            try:
                wait_until(lambda: harness.well_closing(self.run.lines(), True), timeout=0.6, what="the well to close")
                break
            except Failure:
                pass
        else:
            raise Failure("Q did not end the game")
        wait_until(lambda: is_prompt(self.page.cells()), timeout=20, what="the GAME OVER prompt")
        self.quit()
        wait_until(lambda: self.page.stats()["state"] == "ended", what="the end after Q Q")
        def whole():
            offer = self.page.stats().get("offer")
            text = fetch_text(self.page, offer["download"]) if offer and offer.get("share") else ""
            return text if re.search(r"\nat \d+ end\n", text) else None
        self.text = wait_until(whole, what="the whole recording offered")
        check(self.text.startswith("recording 1 "), "not a recording: %r" % self.text[:60])
        with open(self.path, "w", encoding="utf-8") as f:
            f.write(self.text)


def fall_pace(keys, label):
    def case(page_dir, sim):
        pace.play(PageSession(sim, page_dir), keys, pace.rows_fallen(label))
    return case


def main():
    check(len(sys.argv) == 3, "usage: %s PAGE_DIR OCHIMONO_SIM" % sys.argv[0])
    page_dir, sim = sys.argv[1], os.path.abspath(sys.argv[2])
    cases = [("taps every %.3g s: the fall keeps its pace" % period, fall_pace(pace.taps(period), "at %.3g s" % period))
             for period in (0.185, 0.3, 0.5)]
    cases.append(("a key held: the fall keeps its pace", fall_pace(pace.held, "with Left held")))
    run_cases([(name, lambda case=case: case(page_dir, sim)) for name, case in cases])


if __name__ == "__main__":
    main()
