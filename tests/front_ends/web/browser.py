"""The web page in headless Chromium for the tests and benchmarks: the page's
folder served from 127.0.0.1 by a server in this process (the page's own
serve.py, compressed as a board sends it), Chromium driven
through WebDriver (Debian's chromium, chromium-driver and python3-selenium),
and the page's screen read back from its canvas.

Chromium and ChromeDriver are found on PATH. Everything started here is ended
by close(), and by the exit of the process whatever happens.
"""

import atexit
import os
import re
import shutil
import sys
import tempfile
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "src", "front_ends", "web"))
import serve  # noqa: E402

QuietHandler = serve.PageHandler  # for a test that serves a folder of its own

# The screen as 25 strings of 80 characters: '#' for a cell with any pixel
# that is not black, ' ' for a black one.
READ_CELLS = """
const data = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 400).data;
const rows = [];
for (let r = 0; r < 25; r++) {
  let line = '';
  for (let c = 0; c < 80; c++) {
    let lit = false;
    for (let y = r * 16; y < r * 16 + 16 && !lit; y++)
      for (let x = c * 8; x < c * 8 + 8; x++) {
        const i = (y * 640 + x) * 4;
        if (data[i] || data[i + 1] || data[i + 2]) { lit = true; break; }
      }
    line += lit ? '#' : ' ';
  }
  rows.push(line);
}
return rows;
"""

# READ_CELLS as a function of the page, cellsNow(), for hooks that take the
# screen as the page is told of an event, before its own handlers run.
CELLS_NOW = "function cellsNow() {" + READ_CELLS + "}\n"


def hold(page, key, seconds):
    """Holds a key down for the time given."""
    ActionChains(page.driver).key_down(key).pause(seconds).key_up(key).perform()


def line_text(page):
    """The line of words under the screen."""
    return page.script("return document.getElementById('line').textContent")


def fetch_text(page, url):
    """The text at url as the page fetches it (a blob: of its own, too)."""
    return page.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "fetch(arguments[0]).then(r => r.text()).then(done, e => done('fetch failed: ' + e));", url)


def find(*names):
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    raise RuntimeError("none of %s on PATH" % ", ".join(names))


class Page:
    """The page in its own server and its own fresh browser profile; or,
    given url, the page as a server of its own serves it there."""

    def __init__(self, page_dir, width=1100, height=800, url=None):
        self.server, self.url = None, url
        if url is None:
            self.server = serve.server(page_dir)
            threading.Thread(target=self.server.serve_forever, daemon=True).start()
            self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.profile = tempfile.mkdtemp(prefix="ochimono-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = find("chromium", "chromium-browser")
        flags = ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-default-apps",
                 "--window-size=%d,%d" % (width, height), "--user-data-dir=" + self.profile]
        # Chromium refuses to start as root with its sandbox on.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")
        for flag in flags:
            options.add_argument(flag)
        # ChromeDriver turns off the throttling of a hidden tab's timers;
        # the page must live with it, as it does in a player's browser.
        options.add_experimental_option("excludeSwitches", ["disable-background-timer-throttling"])
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = None
        atexit.register(self.close)
        self.driver = webdriver.Chrome(service=Service(find("chromedriver")), options=options)

    def open(self, path=""):
        self.driver.get(self.url + path)

    def script(self, source, *args):
        return self.driver.execute_script(source, *args)

    def stats(self):
        """The page's window.ochimono."""
        return self.script("return Object.assign({}, window.ochimono);")

    def cells(self):
        return self.script(READ_CELLS)

    def renderer_pids(self):
        """The process ids of this browser's renderers (its tabs' processes)."""
        return [pid for pid, kind in self.processes().items() if kind == "renderer"]

    def processes(self):
        """Every process of this browser, each with its kind: 'browser' for
        the first, else its --type (renderer, gpu-process, utility, zygote)."""
        found = {}
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    command = f.read()
            except OSError:
                continue
            if b"--user-data-dir=" + self.profile.encode() not in command:
                continue
            kind = re.search(rb"--type=([a-z-]+)", command)
            found[int(pid)] = kind.group(1).decode() if kind else "browser"
        return found

    def console(self):
        """The browser console's entries since the last call."""
        return self.driver.get_log("browser")

    def close(self):
        if self.driver is not None:
            try:
                self.driver.quit()
            except Exception:
                pass
            self.driver = None
        if self.server is not None:
            self.server.shutdown()
            self.server.server_close()
            self.server = None
        shutil.rmtree(self.profile, ignore_errors=True)


def run_page_cases(make_run, cases_of):
    """The main of a page test: PAGE_DIR from the command line, one run made
    from it, its cases run and reported (tests/support/cases.py's run_cases),
    and the browser closed however they end."""
    import sys
    from cases import run_cases
    if len(sys.argv) != 2:
        sys.exit("usage: %s PAGE_DIR" % sys.argv[0])
    run = make_run(sys.argv[1])
    try:
        run_cases(cases_of(run))
    finally:
        (run.close if hasattr(run, "close") else run.page.close)()
