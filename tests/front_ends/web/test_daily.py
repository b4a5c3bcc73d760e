#!/usr/bin/env python3
"""Today's pieces on the page, in headless Chromium: #daily=DATE plays that
day's pieces, one game, whose recording has the very `time` line that
`ochimono --daily DATE` records in the terminal, and which ochimono-sim
replays to the page's own last screen; the title's "Today's pieces" plays
today's as `ochimono --daily` does; an address with a date that is not one
says so and plays a game of its own. With a board: its page at 360 px
wide shows Today, with yesterday's winner, above all time, and the page
served by it says the day's best beside the day's pieces.

usage: test_daily.py PAGE_DIR OCHIMONO_SIM OCHIMONO [OCHIMONO_BOARD]"""
import calendar
import os
import subprocess
import sys
import tempfile
import time

import board
import browser
import harness
import recordings
import vt
from browser import fetch_text, hold, line_text
from cases import check, run_cases, wait_until
from page_play import is_game_over, is_play_screen, is_prompt, is_title, whole_piece
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys


def time_line(text):
    lines = [line for line in text.split("\n") if line.startswith("time ")]
    check(len(lines) == 1, "the recording's time lines: %r" % lines)
    return int(lines[0].split()[1])


def terminal_time(program, args):
    """The `time` line of ochimono ARGS --record, quit at its title."""
    folder = tempfile.mkdtemp(prefix="ochimono-daily-")
    path = os.path.join(folder, "terminal.txt")
    run = harness.PtyRun(program, vt.Screen(), args=list(args) + ["--record", path], stderr=subprocess.DEVNULL)
    try:
        run.wait_text("遊びかた")
        run.send(b"q")
        check(run.wait_exit() == 0, "ochimono %s did not end at Q" % " ".join(args))
    finally:
        run.close()
    with open(path) as f:
        return time_line(f.read())


def fresh(page, path):
    """The page loaded anew at path (not a change of the fragment alone)."""
    page.driver.get("about:blank")
    page.open(path)


def daily_words(page):
    return (page.stats().get("daily") or {}).get("line")


def ended_recording(page):
    """The recording the page offers once its run has ended."""
    wait_until(lambda: page.stats()["state"] == "ended", what="the run's end", shows=lambda: line_text(page))
    offer = wait_until(lambda: page.stats()["offer"], what="the recording offered after the end")
    return fetch_text(page, offer["download"])


class Run:
    def __init__(self, page_dir, sim, program, board_program=None):
        self.page = browser.Page(page_dir)
        self.page_dir, self.sim, self.program, self.board_program = page_dir, sim, program, board_program

    def close(self):
        self.page.close()

    def case_a_date_in_the_address(self):
        page = self.page
        date = "2027-01-05"
        fresh(page, "#daily=" + date)
        wait_until(lambda: daily_words(page) == "The pieces of " + date, what="the daily run",
                   shows=lambda: line_text(page))
        check(line_text(page).startswith("The pieces of %s · " % date), "the line: %r" % line_text(page))
        hold(page, Keys.SPACE, 0.05)
        wait_until(lambda: is_play_screen(page.cells()), what="the play screen", shows=page.cells)
        wait_until(lambda: whole_piece(page.cells()), timeout=15, what="the first piece", shows=page.cells)
        # Q held until GAME OVER shows, which is before the prompt: a Q held
        # into the prompt would end the run there.
        ActionChains(page.driver).key_down("q").perform()
        wait_until(lambda: is_game_over(page.cells()), timeout=20, what="GAME OVER", shows=page.cells)
        ActionChains(page.driver).key_up("q").perform()
        wait_until(lambda: is_prompt(page.cells()), what="the GAME OVER prompt", shows=page.cells)
        wait_until(lambda: daily_words(page) == "The pieces of %s - one game: Q ends" % date,
                   what="the daily line at the prompt", shows=lambda: line_text(page))
        check(line_text(page).endswith(daily_words(page)), "the line at the prompt: %r" % line_text(page))
        hold(page, "q", 0.05)
        text = ended_recording(page)
        check(time_line(text) == terminal_time(self.program, ["--daily", date]),
              "the page's time %d is not the terminal's for %s" % (time_line(text), date))
        # The runner replays the page's game to the screen the page ended on
        # (the recording's closing comment), and one game only.
        replayed = subprocess.run([self.sim, "-"], input=text, capture_output=True, text=True, timeout=60)
        check(replayed.returncode == 0, "ochimono-sim: status %d: %s" % (replayed.returncode, replayed.stderr))
        closing = text.split("# ochimono-sim ends this recording with:\n", 1)[1]
        check(replayed.stdout == "".join(line[2:] + "\n" for line in closing.splitlines()),
              "the runner's screen is not the page's last one")
        check(replayed.stdout.count("GAME  OVER") == 1, "the runner's last screen shows no GAME OVER")
        check(page.driver.find_element(By.CSS_SELECTOR, "[data-action=daily]").is_displayed(),
              "Today's pieces is not offered after the end")

    def case_the_titles_offer(self):
        page = self.page
        fresh(page, "")
        wait_until(lambda: is_title(page.cells()), what="the title", shows=page.cells)
        offer = page.driver.find_element(By.CSS_SELECTOR, "[data-action=daily]")
        wait_until(offer.is_displayed, what="Today's pieces offered at the title")
        before = time.time()
        offer.click()
        wait_until(lambda: (daily_words(page) or "").startswith("Today's pieces, "), what="today's run",
                   shows=lambda: line_text(page))
        check(not offer.is_displayed(), "Today's pieces still offered in today's run")
        hold(page, "q", 0.05)
        text = ended_recording(page)
        terminal = terminal_time(self.program, ["--daily"])
        days = {time.strftime("%Y-%m-%d", time.gmtime(t)) for t in (before, time.time())}
        check(time_line(text) == terminal or len(days) > 1,
              "the page's today is %d, the terminal's %d" % (time_line(text), terminal))
        check(offer.is_displayed(), "Today's pieces is not offered after the end")

    def case_a_date_that_is_not_one(self):
        page = self.page
        fresh(page, "#daily=2027-02-29")
        wait_until(lambda: "not a date" in line_text(page), what="the page to say the date is not one",
                   shows=lambda: line_text(page))
        check(page.stats()["state"] == "running" and daily_words(page) is None,
              "a run that is not a daily one should play: %r" % page.stats().get("daily"))


    def case_the_boards_day(self):
        today = "2027-01-06"
        day = calendar.timegm(time.strptime(today, "%Y-%m-%d"))
        folder = tempfile.mkdtemp(prefix="board-daily-page-")
        os.environ["OCHIMONO_BOARD_TEST_NOW"] = str(day + 12 * 3600)
        try:
            b = board.Board(self.board_program, os.path.join(folder, "board.sqlite"), "--site", self.page_dir)
        finally:
            del os.environ["OCHIMONO_BOARD_TEST_NOW"]
        narrow = None
        try:
            scores = {}
            for seed, downs, name in ((day, [2500], "Ann"), (day, [1200], "Cy"),
                                      (day - 86400, [2000], "Yesterday's best"), (day + 7, [3000], "All time")):
                status, a = b.submit(recordings.games_on(self.sim, seed, downs), name)
                check(status == 201, "%s: %d %r" % (name, status, a))
                scores[name] = a["score"]
            check(scores["Ann"] != scores["Cy"], "today's two games score alike: %r" % scores)
            first = max(("Ann", "Cy"), key=scores.get)
            status, best = b.get_json("/api/daily?date=%s&limit=1" % today)
            check(status == 200 and [g["name"] for g in best] == [first], "today's best: %r, of %r" % (best, scores))

            narrow = browser.Page(self.page_dir, url="http://127.0.0.1:%d/" % b.port)
            # A phone's screen: Chromium's window is no narrower than 500 px.
            narrow.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                          {"width": 360, "height": 800, "deviceScaleFactor": 3, "mobile": True})
            narrow.open()
            seen = narrow.script("""
                const at = t => [...document.querySelectorAll('h2')].find(h => h.textContent.startsWith(t));
                const today = document.getElementById('today');
                const box = today ? today.getBoundingClientRect() : null;
                return { today: at('Today') && at('Today').getBoundingClientRect().top,
                         allTime: at('All time') && at('All time').getBoundingClientRect().top,
                         title: at('Today') && at('Today').textContent, width: innerWidth,
                         right: box && box.right, rows: today ? today.children.length : 0,
                         font: today ? parseFloat(getComputedStyle(today).fontSize) : 0,
                         text: document.body.innerText };""")
            check(seen["width"] == 360, "the page is %d px wide, not a phone's 360" % seen["width"])
            check(seen["title"] == "Today, " + today, "Today's heading: %r" % seen["title"])
            check(seen["today"] is not None and seen["allTime"] is not None and seen["today"] < seen["allTime"],
                  "Today is not above All time: %r" % seen)
            check(seen["rows"] == 2 and seen["right"] <= seen["width"] and seen["font"] >= 12,
                  "Today's table at %d px: %d rows, its right edge at %s, %s px text" %
                  (seen["width"], seen["rows"], seen["right"], seen["font"]))
            check("Yesterday's winner: Yesterday's best" in seen["text"], "no yesterday's winner: %r" % seen["text"])

            narrow.open("game/#daily=" + today)
            wait_until(lambda: "best so far %d (%s)" % (scores[first], first) in line_text(narrow),
                       what="the day's best beside the day's pieces", shows=lambda: line_text(narrow))
        finally:
            if narrow:
                narrow.close()
            b.stop()


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__.rsplit("\n", 2)[-2])
    run = Run(*sys.argv[1:])
    cases = []
    if run.board_program:
        cases.append(("the board's page at 360 px: Today above all time; the page says the day's best",
                      run.case_the_boards_day))
    try:
        run_cases(cases + [
            ("#daily=DATE: one game of that day's pieces, the terminal's", run.case_a_date_in_the_address),
            ("the title's Today's pieces: today's, the terminal's", run.case_the_titles_offer),
            ("#daily= a date that is not one: said, and a game of its own", run.case_a_date_that_is_not_one),
        ])
    finally:
        run.close()


if __name__ == "__main__":
    main()
