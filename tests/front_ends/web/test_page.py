#!/usr/bin/env python3
"""The web page played in headless Chromium: the title and Space starting a
game, a held key moving the piece and its release stopping it, a blur and a
hidden tab releasing every key, the host's key repeat not counting, play
going on once resumed after the tab is shown again, Down and the turns, the keypad's
arrows, the game's keys kept from the browser, Q then Q ending the program with
its last screen kept and Space playing again, nothing loaded from elsewhere,
and a clean browser console.

test_page.py PAGE_DIR (the folder scripts/web builds)
"""

import time

from cases import check, Failure, wait_until

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import browser
from browser import hold

from page_play import (CALENDAR_MS, WELL_COLUMNS, check_stopped, is_game_over, is_play_screen, is_prompt, is_title,
                       piece_bottom, piece_cells, piece_left, settle, shape, tap, wait_pushed_down, whole_piece)


class Run:
    def __init__(self, page_dir):
        self.page = browser.Page(page_dir)
        self.page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                         {"source": "Date.now = () => %d;" % CALENDAR_MS})
        self.page.open()
        self.page.script("""
            window.seen = [];
            addEventListener('blur', () => seen.push('blur'));
            document.addEventListener('visibilitychange', () => seen.push(document.hidden ? 'hidden' : 'shown'));
        """)

    def seen(self):
        return self.page.script("const s = window.seen; window.seen = []; return s;")

    def title_and_space(self):
        page = self.page
        wait_until(lambda: is_title(page.cells()), what="the title", shows=page.cells)
        time.sleep(0.3)
        check(is_title(page.cells()), "the title did not wait for Space")
        tap(page, Keys.SPACE)
        wait_until(lambda: is_play_screen(page.cells()), what="the play screen after Space", shows=page.cells)
        # Once the curtain has opened, the only cells lit in the well are the
        # piece's. Moves are measured once all four are below the top border,
        # which hides row -1 outside its gap.
        wait_until(lambda: whole_piece(page.cells()), timeout=15, what="the first piece, whole, in the open well",
                   shows=page.cells)

    def down_and_turns(self):
        page = self.page
        wait_pushed_down(page, lambda: hold(page, Keys.ARROW_DOWN, 0.06), "Down held 60 ms")
        for key, name in ((Keys.ARROW_UP, "Up"), (Keys.SPACE, "Space")):
            before = shape(page.cells())
            tap(page, key)
            wait_until(lambda: whole_piece(page.cells()) and shape(page.cells()) != before, timeout=2,
                       what="%s to turn the piece" % name, shows=page.cells)

    def held_right_and_release(self):
        page = self.page
        before = piece_left(page)
        hold(page, Keys.ARROW_RIGHT, 0.45)
        # What the 450 ms did, once the screen shows it.
        wait_until(lambda: max(c for _, c in piece_cells(page.cells())) == WELL_COLUMNS - 1, timeout=2,
                   what="Right held 450 ms to take the piece to the wall", shows=page.cells)
        moved = piece_left(page)
        check(moved - before >= 2, "Right held 450 ms moved the piece from column %d to %d" % (before, moved))
        cells = piece_cells(page.cells())
        check(max(c for _, c in cells) == WELL_COLUMNS - 1, "Right held 450 ms left the piece at %s" % cells)
        # Were Right still held, it would pull the piece back to the wall.
        tap(page, Keys.ARROW_LEFT)
        time.sleep(0.25)
        check_stopped(page, moved, -1, "a tap of Left after Right's release")

    def blur_releases(self):
        # Focus moving into a frame of its own blurs the page's window, as
        # focus leaving for another window does; the key's release then goes
        # to the frame, never to the page.
        page = self.page
        before = piece_left(page)
        page.script("""
            const frame = document.createElement('iframe');
            frame.id = 'elsewhere';
            frame.srcdoc = '<p>elsewhere</p>';
            document.body.appendChild(frame);
        """)
        wait_until(lambda: page.script("return document.getElementById('elsewhere').contentDocument.readyState;")
                   == "complete", what="the frame")
        ActionChains(page.driver).key_down(Keys.ARROW_LEFT).perform()
        page.script("document.getElementById('elsewhere').contentWindow.focus();")
        wait_until(lambda: "blur" in self.seen(), timeout=3, what="the page to see the blur")
        page.script("document.getElementById('elsewhere').remove(); window.focus();")
        # The blur paused the game (test_pause.py); P resumes it.
        tap(page, "p")
        check_stopped(page, before, -1, "Left held over a blur")
        ActionChains(page.driver).key_up(Keys.ARROW_LEFT).perform()

    def repeats_do_not_count(self):
        # WebDriver sends no repeats of its own: the host's repeat is made here.
        page = self.page
        before = piece_left(page)
        page.script("""
            for (let i = 0; i < 3; i++)
              document.body.dispatchEvent(new KeyboardEvent('keydown',
                  {code: 'ArrowRight', key: 'ArrowRight', repeat: true, bubbles: true, cancelable: true}));
        """)
        settle()
        page.script("""document.body.dispatchEvent(new KeyboardEvent('keyup',
                        {code: 'ArrowRight', key: 'ArrowRight', bubbles: true, cancelable: true}));""")
        now = piece_left(page)
        check(now == before, "repeated keydown events moved the piece from %d to %d" % (before, now))

    def hidden_tab(self):
        page = self.page
        before = piece_left(page)
        home = page.driver.current_window_handle
        ActionChains(page.driver).key_down(Keys.ARROW_LEFT).perform()
        page.driver.switch_to.new_window("tab")
        time.sleep(1.5)
        page.driver.close()
        page.driver.switch_to.window(home)
        seen = self.seen()
        check("hidden" in seen, "the tab was never hidden: %s" % seen)
        # Left moved the piece until the tab was hidden (on a loaded machine
        # the new tab may take long enough for its repeat to come in); from
        # the hiding on it is let go, and the resume does not hold it again.
        at_return = piece_left(page)
        check(at_return < before, "Left held did not move the piece")
        tap(page, "p")
        settle()
        check(piece_left(page) == at_return, "Left held into a hidden tab moved the piece on after the resume, "
              "from column %d to %d" % (at_return, piece_left(page)))
        ActionChains(page.driver).key_up(Keys.ARROW_LEFT).perform()
        row = piece_bottom(page)
        wait_until(lambda: piece_bottom(page) > row, timeout=3, what="the piece to fall once the tab is shown")

    def keys_are_the_games(self):
        # The page cannot scroll at all; what matters is that the browser
        # does nothing of its own with the game's keys, and still does with
        # the others. The page's handler runs before this one, added later.
        page = self.page
        page.script("""
            window.prevented = {};
            addEventListener('keydown', e => { prevented[e.code] = e.defaultPrevented; });
        """)
        for key in (Keys.ARROW_DOWN, Keys.SPACE, Keys.ARROW_UP, Keys.ARROW_RIGHT, Keys.ARROW_LEFT, Keys.PAGE_DOWN):
            tap(page, key)
        prevented = page.script("return window.prevented;")
        games = {code: prevented.get(code) for code in ("ArrowDown", "Space", "ArrowUp", "ArrowRight", "ArrowLeft")}
        check(all(games.values()), "the browser keeps some of the game's keys: %s" % games)
        check(prevented.get("PageDown") is False, "Page Down was kept from the browser: %s" % prevented)

    def keypad(self):
        # The keypad's 4, 6, 2 and 8 are the arrows, with Num Lock on or off;
        # an arrow and its keypad twin held together release only with both.
        page = self.page

        def key(kind, code):
            page.script("document.body.dispatchEvent(new KeyboardEvent(arguments[0],"
                        " {code: arguments[1], bubbles: true, cancelable: true}));", kind, code)

        # Right first: an earlier case may have left the piece at the left wall.
        before = piece_left(page)
        key("keydown", "Numpad6")
        key("keydown", "ArrowRight")
        key("keyup", "Numpad6")
        time.sleep(0.45)
        moved = piece_left(page)
        check(moved - before >= 2, "Right held with its keypad twin let go moved the piece from %d to %d" % (before, moved))
        key("keyup", "ArrowRight")
        time.sleep(0.1)
        now = piece_left(page)
        settle()
        check(piece_left(page) == now, "both released, the piece still went on from column %d" % now)
        before = piece_left(page)
        key("keydown", "Numpad4")
        key("keyup", "Numpad4")
        time.sleep(0.2)
        check_stopped(page, before, -1, "a tap of the keypad's 4")
        shape_before = shape(page.cells())
        key("keydown", "Numpad8")
        key("keyup", "Numpad8")
        wait_until(lambda: shape(page.cells()) != shape_before, timeout=2, what="the keypad's 8 to turn the piece",
                   shows=page.cells)

        def push():
            key("keydown", "Numpad2")
            time.sleep(0.06)
            key("keyup", "Numpad2")
        wait_pushed_down(page, push, "the keypad's 2")

    def q_q_and_again(self):
        page = self.page
        # Held until the game is over: a tap could fall into the pause before
        # the next piece, which no key cuts short.
        ActionChains(page.driver).key_down("q").perform()
        wait_until(lambda: is_game_over(page.cells()), what="Q to end the game", shows=page.cells)
        ActionChains(page.driver).key_up("q").perform()
        wait_until(lambda: is_prompt(page.cells()), what="the GAME OVER prompt", shows=page.cells)
        tap(page, "q")
        wait_until(lambda: page.stats()["state"] != "running", what="the program to end")
        stats = page.stats()
        check(stats["state"] == "ended" and stats["exitStatus"] == 0, "the end: %s" % stats)
        line = page.script("return document.getElementById('line').textContent;")
        check("Space plays again" in line, "the line under the screen says %r" % line)
        time.sleep(0.3)
        check(is_prompt(page.cells()), "the last screen did not stay")

        tap(page, Keys.SPACE)
        wait_until(lambda: is_title(page.cells()), what="the title of the second run", shows=page.cells)
        check(page.stats()["runs"] == 2, "Space did not start a second run")
        # The Space that started it does not start a game.
        woken = page.stats()["wakeups"]
        time.sleep(2)
        check(is_title(page.cells()), "the second run's title did not wait for Space")
        # One poll a second; an idle that spun would wake 100 times.
        woken = page.stats()["wakeups"] - woken
        check(woken <= 20, "the title woke the page %d times in 2 s" % woken)

        tap(page, "q")
        wait_until(lambda: page.stats()["state"] != "running", what="Q at the title to end the program")
        stats = page.stats()
        check(stats["state"] == "ended" and stats["exitStatus"] == 0, "the end at the title: %s" % stats)
        check(is_title(page.cells()), "the title did not stay after Q")

    def clean_console(self):
        outside = self.page.script("""
            return performance.getEntriesByType('resource').map(e => e.name)
                .filter(name => !name.startsWith(location.origin + '/'));
        """)
        check(not outside, "the page loaded from elsewhere: %s" % outside)
        entries = self.page.console()
        errors = [e for e in entries if e.get("level") == "SEVERE"]
        for e in entries:
            if e not in errors:
                print("console: %s %s" % (e.get("level"), e.get("message")))
        check(not errors, "errors in the browser console: %s" % errors)


def main():
    browser.run_page_cases(Run, lambda run: [
        ("the title, and Space starting a game", run.title_and_space),
        ("Right held 450 ms moves the piece, its release stops it", run.held_right_and_release),
        ("a blur releases a held key", run.blur_releases),
        ("the host's key repeat does not count", run.repeats_do_not_count),
        ("a hidden tab releases the keys, and play goes on when shown and resumed", run.hidden_tab),
        ("Down pushes the piece down, Up and Space turn it", run.down_and_turns),
        ("the keypad's 4, 6, 8 and 2 are the arrows", run.keypad),
        ("the browser does nothing with the game's keys, and still does with others", run.keys_are_the_games),
        ("Q then Q ends the program, Space plays again, Q at the title ends it", run.q_q_and_again),
        ("nothing loaded from elsewhere, no error in the browser console", run.clean_console),
    ])


if __name__ == "__main__":
    main()
