#!/usr/bin/env python3
"""The page offline and its updates, in headless Chromium: after one visit
the page starts with the network off and its server stopped, keeping only
its own files in one cache; a server half way through an update (a new
service worker beside an old file) changes nothing; a whole new build
replaces the old one on the next visit and its cache the old cache, but
waits while another tab is in a game, and takes over once that game ends
without reloading that tab.

test_offline.py PAGE_DIR (the folder scripts/web builds)
"""

import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
from cases import check, wait_until

import browser
from browser import hold
from page_play import is_play_screen, is_prompt, is_title, whole_piece

from selenium.webdriver.common.keys import Keys

WEB = os.path.join(HERE, "..", "..", "..", "src", "front_ends", "web")

CACHES = """
const done = arguments[arguments.length - 1];
(async () => {
  const found = {};
  for (const name of await caches.keys()) {
    found[name] = (await (await caches.open(name)).keys()).map(r => r.url);
  }
  done(found);
})();
"""

WORKERS = """
const done = arguments[arguments.length - 1];
navigator.serviceWorker.getRegistration().then(r => done(r ? {
  installing: !!r.installing, waiting: !!r.waiting, active: !!r.active,
  controlled: !!navigator.serviceWorker.controller} : null));
"""


def build_of(folder):
    with open(os.path.join(folder, "sw.js"), encoding="utf-8") as f:
        source = f.read()
    start = source.index("const BUILD = ") + len("const BUILD = ")
    return json.JSONDecoder().raw_decode(source[start:])[0]


def stamp(folder):
    """Writes the folder's sw.js again for the files as they are now, as the build does."""
    build = build_of(folder)
    program_version = build["version"].rsplit("-", 1)[0]
    subprocess.run([sys.executable, os.path.join(WEB, "stamp_worker.py"), os.path.join(WEB, "sw.js.in"),
                    os.path.join(folder, "sw.js"), program_version] + sorted(build["files"]), check=True)
    return build_of(folder)["version"]


class Run:
    def __init__(self, page_dir):
        self.folder = tempfile.mkdtemp(prefix="ochimono-page-")
        shutil.copytree(page_dir, self.folder, dirs_exist_ok=True)
        self.page = browser.Page(self.folder)

    def visit(self):
        page = self.page
        page.open()
        wait_until(lambda: is_title(page.cells()), what="the title", shows=page.cells)
        wait_until(lambda: page.stats().get("offline") == "ready", timeout=15, what="the offline copy")

    def caches(self):
        return self.page.driver.execute_async_script(CACHES)

    def check_one_cache(self, version):
        found = self.caches()
        check(list(found) == ["ochimono-" + version], "the caches are %s, not the one of %s" % (list(found), version))
        urls = sorted(found["ochimono-" + version])
        expected = sorted(self.page.url + name for name in build_of(self.folder)["files"])
        check(urls == expected, "the cache holds %s" % urls)

    def starts_offline(self):
        page = self.page
        self.visit()
        self.check_one_cache(build_of(self.folder)["version"])
        page.driver.execute_cdp_cmd("Network.enable", {})
        page.driver.execute_cdp_cmd("Network.emulateNetworkConditions",
                                    {"offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        port = page.server.server_address[1]
        page.server.shutdown()
        page.server.server_close()
        page.server = None
        page.driver.refresh()
        wait_until(lambda: is_title(page.cells()), what="the title with no network", shows=page.cells)
        check(page.stats()["state"] == "running", "offline: %s" % page.stats())
        check(page.driver.execute_async_script(WORKERS)["controlled"], "the page is not served by its worker")
        page.driver.execute_cdp_cmd("Network.emulateNetworkConditions",
                                    {"offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        # The same address again, for the updates.
        self.serve(port)

    def serve(self, port):
        handler = functools.partial(browser.QuietHandler, directory=self.folder)
        self.page.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        threading.Thread(target=self.page.server.serve_forever, daemon=True).start()

    def half_update_changes_nothing(self):
        page = self.page
        old = build_of(self.folder)["version"]
        path = os.path.join(self.folder, "page.js")
        with open(path, encoding="utf-8") as f:
            original = f.read()
        with open(path, "a", encoding="utf-8") as f:
            f.write("\nwindow.ochimonoBuild = 'B';\n")
        stamp(self.folder)
        with open(path, "w", encoding="utf-8") as f:
            f.write(original)  # the new worker is up, the old page.js not yet replaced
        self.visit()
        # The update asked for now, once the new worker's script is in: then
        # its install runs, and ends one way or the other.
        page.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            navigator.serviceWorker.getRegistration().then(r => r.update()).then(() => done(), () => done());""")
        wait_until(lambda: not page.driver.execute_async_script(WORKERS)["installing"], timeout=15,
                   what="the new worker's install to end")
        workers = page.driver.execute_async_script(WORKERS)
        check(not workers["waiting"], "a worker with a file of another build was installed: %s" % workers)
        check(page.script("return window.ochimonoBuild;") is None, "the page runs the half-updated page.js")
        self.check_one_cache(old)

    def new_build_on_next_visit(self):
        page = self.page
        with open(os.path.join(self.folder, "page.js"), "a", encoding="utf-8") as f:
            f.write("\nwindow.ochimonoBuild = 'B';\n")
        new = stamp(self.folder)
        self.visit()
        wait_until(lambda: page.script("return window.ochimonoBuild;") == "B", timeout=15,
                   what="the new build to take over")
        wait_until(lambda: is_title(page.cells()), what="the title of the new build", shows=page.cells)
        wait_until(lambda: list(self.caches()) == ["ochimono-" + new], timeout=5, what="the old cache to go")
        self.check_one_cache(new)

    def new_build_waits_for_a_game(self):
        page = self.page
        driver = page.driver
        self.visit()
        game_tab = driver.current_window_handle
        old = page.script("return window.ochimonoBuild;")
        hold(page, Keys.SPACE, 0.05)
        wait_until(lambda: is_play_screen(page.cells()), what="the play screen")
        wait_until(lambda: whole_piece(page.cells()), timeout=15, what="the first piece, whole, in the open well")
        hold(page, Keys.LEFT, 0.05)
        with open(os.path.join(self.folder, "page.js"), "a", encoding="utf-8") as f:
            f.write("\nwindow.ochimonoBuild = 'C';\n")
        new = stamp(self.folder)
        # A second tab finds the new build while the first is in a game.
        driver.switch_to.new_window("tab")
        self.visit()
        driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            navigator.serviceWorker.getRegistration().then(r => r.update()).then(() => done(), () => done());""")
        wait_until(lambda: driver.execute_async_script(WORKERS)["waiting"], timeout=15, what="the new build installed")
        wait_until(lambda: page.stats()["answered"], timeout=5, what="the worker to ask the second tab")
        driver.switch_to.window(game_tab)
        answered = wait_until(lambda: page.stats()["answered"], timeout=5, what="the worker to ask the tab in a game")
        check(answered == ["busy"], "the tab in a game answered %s" % answered)
        check(driver.execute_async_script(WORKERS)["waiting"], "the new build took over during a game")
        check(page.script("return window.ochimonoBuild;") == old and page.stats()["state"] == "running",
              "the game's tab was reloaded: %s" % page.stats())
        # The game ends: the new build takes over, and the tab keeps its last screen.
        runs = page.stats()["runs"]
        hold(page, "p", 0.05)
        wait_until(lambda: not page.stats()["paused"], what="the game resumed")
        hold(page, "q", 0.05)
        wait_until(lambda: is_prompt(page.cells()), timeout=15, what="the GAME OVER prompt")
        hold(page, "q", 0.05)
        wait_until(lambda: page.stats()["state"] == "ended", what="the end of the game")
        wait_until(lambda: list(self.caches()) == ["ochimono-" + new], timeout=15,
                   what="the new build to take over once the game ended")
        check(page.stats()["state"] == "ended" and page.stats()["runs"] == runs
              and page.script("return window.ochimonoBuild;") == old,
              "the tab whose game ended was reloaded: %s" % page.stats())
        for handle in driver.window_handles:
            if handle != game_tab:
                driver.switch_to.window(handle)
                wait_until(lambda: page.script("return window.ochimonoBuild;") == "C", timeout=15,
                           what="the idle tab reloaded into the new build")
                driver.close()
        driver.switch_to.window(game_tab)
        errors = [e for e in page.console() if e.get("level") == "SEVERE"]
        check(not errors, "errors in the browser console: %s" % errors)

    def close(self):
        self.page.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def main():
    browser.run_page_cases(Run, lambda run: [
        ("after one visit the page starts with no network and no server", run.starts_offline),
        ("a new worker beside an old file installs nothing", run.half_update_changes_nothing),
        ("a new build replaces the old one on the next visit", run.new_build_on_next_visit),
        ("a new build found by a second tab waits for the first tab's game to end", run.new_build_waits_for_a_game),
    ])


if __name__ == "__main__":
    main()
