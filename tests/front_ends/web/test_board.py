#!/usr/bin/env python3
"""Submit to the board, in headless Chromium, from the page served by a real
ochimono-board on an SQLite file: a game played to its end is offered, sent
under the name typed, and ranked, and the board holds the game offered,
which its Watch link replays; the name is remembered; the board's reason
for a refusal is shown;
with the board gone the submission waits, says so, and goes once it is back;
a page served elsewhere that names the board submits to it across origins.

usage: test_board.py PAGE_DIR BOARD"""
import os
import shutil
import socket
import sys
import tempfile

import board
import browser
from browser import fetch_text, hold, line_text
from cases import check, run_cases, wait_until
from page_play import is_play_screen, is_prompt, whole_piece
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

NAME = "Tester <b>&"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Run:
    def __init__(self, page_dir, program):
        self.folder = tempfile.mkdtemp(prefix="board-page-")
        self.page_dir = page_dir
        self.port = free_port()
        # A port of its own, given again when the board starts again.
        self.args = (program, os.path.join(self.folder, "board.sqlite"), "--listen", "127.0.0.1:%d" % self.port,
                     "--site", page_dir, "--submissions-per-minute", "2")
        self.board = board.Board(*self.args)
        self.page = browser.Page(page_dir, url="http://127.0.0.1:%d/game/" % self.port)
        self.offered = None

    def close(self):
        self.page.close()
        if self.board.process.poll() is None:
            self.board.stop()

    def state(self):
        return (self.page.stats().get("board") or {}).get("state")

    def submit(self, name=None):
        page = self.page
        field = page.driver.find_element(By.CSS_SELECTOR, "#board input")
        if name is not None:
            field.clear()
            field.send_keys(name)
        page.driver.find_element(By.CSS_SELECTOR, "#board button").click()

    def play_to_the_prompt(self, page):
        """A game played from the title to the GAME OVER prompt, scoring."""
        page.open()
        wait_until(lambda: page.stats()["frames"] > 0, what="the title")
        check(not page.driver.find_element(By.ID, "board").is_displayed(), "Submit offered at the title")
        hold(page, Keys.SPACE, 0.05)
        wait_until(lambda: is_play_screen(page.cells()), what="the play screen", shows=page.cells)
        wait_until(lambda: whole_piece(page.cells()), timeout=15, what="the first piece", shows=page.cells)
        hold(page, Keys.DOWN, 2.5)  # a point a row pushed down: the game scores
        ActionChains(page.driver).key_down("q").perform()
        wait_until(lambda: is_prompt(page.cells()), timeout=20, what="the GAME OVER prompt", shows=page.cells)
        ActionChains(page.driver).key_up("q").perform()
        return wait_until(lambda: page.stats()["offer"], what="the recording offered")

    def case_game_ranked(self):
        page = self.page
        offer = self.play_to_the_prompt(page)
        self.played_screen = page.cells()
        form = page.driver.find_element(By.ID, "board")
        wait_until(lambda: form.is_displayed(), what="Submit to the board beside Download")
        check("Submit to the board" in form.text, "the offer says %r" % form.text)
        self.offered = fetch_text(page, offer["download"])
        self.submit(NAME)
        wait_until(lambda: self.state() in ("ranked", "refused"), timeout=30, what="the board's answer")
        b = page.stats()["board"]
        check(b["state"] == "ranked" and b["rank"] == 1, "the answer: %r" % b)
        check("rank 1" in line_text(page), "the page says %r" % line_text(page))
        status, top = self.board.get_json("/api/top")
        check(status == 200 and len(top) == 1 and top[0]["name"] == NAME and top[0]["score"] == b["score"] > 0,
              "the board holds %r" % top)
        # The board keeps the game's canonical recording: the same time line, and
        # the same closing screen, but for the time it ends at.
        status, _, text = self.board.request("GET", "/api/games/%d/recording" % top[0]["id"])
        kept = lambda t: [l for l in t.splitlines() if l.startswith("time ") or  # noqa: E731
                          (l.startswith("# ") and not l.startswith("# @ ") and "recording:" not in l)]
        check(status == 200 and kept(text.decode()) == kept(self.offered),
              "the board holds another game than the one offered")

    def case_watch_replays_the_game(self):
        """The board's Watch link opens the page on the canonical recording it
        keeps, which replays to the screen the game was played to."""
        page = self.page
        game = self.board.get_json("/api/top")[1][0]
        page.driver.get("http://127.0.0.1:%d/watch/%d" % (self.port, game["id"]))
        wait_until(lambda: (page.stats()["replay"] or {}).get("state") in ("playing", "ended"), what="the replay")
        page.script("document.querySelector('[data-action=speed][data-speed=end]').click()")
        wait_until(lambda: (page.stats()["replay"] or {}).get("state") == "ended", timeout=30, what="the replay's end")
        check(is_prompt(self.played_screen) and page.cells() == self.played_screen,
              "the replay ends on another screen than the game was played to")
        hold(page, Keys.SPACE, 0.05)

    def case_name_remembered(self):
        page = self.page
        page.open()
        wait_until(lambda: page.stats()["frames"] > 0, what="the title")
        value = page.script("return document.querySelector('#board input').value")
        check(value == NAME, "the name field holds %r after a reload" % value)

    def offer_again(self):
        """The recording played, offered again: dropped on the page and replayed to its end."""
        page = self.page
        page.script("""
            const file = new File([arguments[0]], 'game.txt', { type: 'text/plain' });
            const data = new DataTransfer();
            data.items.add(file);
            document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));""", self.offered)
        wait_until(lambda: (page.stats().get("replay") or {}).get("state") == "playing", what="the replay")
        page.driver.find_element(By.CSS_SELECTOR, "[data-action=speed][data-speed=end]").click()
        wait_until(lambda: page.driver.find_element(By.ID, "board").is_displayed(), timeout=30,
                   what="Submit offered after the replay")

    def case_refusal_shown(self):
        self.offer_again()
        self.submit()
        wait_until(lambda: self.state() in ("ranked", "refused"), timeout=30, what="the board's answer")
        check(self.page.stats()["board"]["rank"] == 1, "the same game again: %r" % self.page.stats()["board"])
        self.submit()  # the third in a minute from this address
        wait_until(lambda: self.state() == "refused", timeout=30, what="the refusal")
        words = line_text(self.page)
        check("The board refused this game: too many submissions from this address" in words, "the page says %r" % words)

    def case_offline_waits(self):
        self.board.stop()
        self.submit()
        wait_until(lambda: self.state() == "waiting", timeout=30, what="the submission waiting")
        words = line_text(self.page)
        check(words.startswith("Offline: the game waits"), "the page says %r" % words)
        self.board = board.Board(*self.args)
        wait_until(lambda: self.state() == "ranked", timeout=30, what="the submission sent once the board is back")
        check(len(self.board.get_json("/api/top")[1]) == 1, "one game on the board")


    def case_page_names_its_board(self):
        """A page served elsewhere, built with the board's address: Submit goes across origins."""
        self.board.stop()
        self.board = board.Board(*self.args)  # its rate of submissions afresh
        copy = tempfile.mkdtemp(dir=self.folder)
        shutil.copytree(self.page_dir, copy, dirs_exist_ok=True)
        index = os.path.join(copy, "index.html")
        with open(index) as f:
            html = f.read()
        tag = '<meta name="ochimono-board" content="">'
        check(tag in html, "the page has no board meta to fill")
        with open(index, "w") as f:
            f.write(html.replace(tag, tag.replace('""', '"http://127.0.0.1:%d/"' % self.port)))
        page = browser.Page(copy)
        try:
            self.play_to_the_prompt(page)
            wait_until(lambda: page.driver.find_element(By.ID, "board").is_displayed(), what="Submit offered")
            page.driver.find_element(By.CSS_SELECTOR, "#board button").click()  # a fresh profile: no name yet
            wait_until(lambda: (page.stats().get("board") or {}).get("state") == "refused", what="no name refused")
            field = page.driver.find_element(By.CSS_SELECTOR, "#board input")
            field.send_keys("elsewhere")
            page.driver.find_element(By.CSS_SELECTOR, "#board button").click()
            wait_until(lambda: (page.stats().get("board") or {}).get("state") == "ranked", timeout=30,
                       what="the game ranked by the board at another origin", shows=lambda: str(page.stats().get("board")))
            names = [g["name"] for g in self.board.get_json("/api/top")[1]]
            check("elsewhere" in names, "the board holds %r" % names)
        finally:
            page.close()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    run = Run(sys.argv[1], sys.argv[2])
    try:
        run_cases([
            ("a game is submitted and ranked", run.case_game_ranked),
            ("the Watch link replays the game", run.case_watch_replays_the_game),
            ("the name is remembered", run.case_name_remembered),
            ("the board's refusal is shown", run.case_refusal_shown),
            ("offline the submission waits", run.case_offline_waits),
            ("a page built with the board's address", run.case_page_names_its_board),
        ])
    finally:
        run.close()


main()
