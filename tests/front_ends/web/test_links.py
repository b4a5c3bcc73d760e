#!/usr/bin/env python3
"""Links that cannot hurt, in headless Chromium: deflate bombs (100 MiB and
1 GiB, with the right CRC-32 and a wrong one), an empty link, one of spaces
only, one cut short (in its data or in its check), one of 2.2 M characters,
a script with no `end` that would run for an hour, and recordings that
would replay but for a check that is not their text's or a text that is not
UTF-8 each give their own line, and the page plays at once after it with no
reload; a link's text is refused once it passes 4 MiB, as it inflates;
leaving a replay for a link that holds no recording, and playing after a
replay, leave the console clean.

test_links.py PAGE_DIR OCHIMONO_SIM
"""

import base64
import os
import re
import subprocess
import sys
import tempfile
import zlib

from cases import check, Failure, run_cases, wait_until

from selenium.webdriver.common.keys import Keys

import browser
from browser import hold
from page_play import is_play_screen, is_title

MIB = 1 << 20

# A game started and a piece moved, then nothing: no `end`, and no
# `recording` line, so nothing stops it but the runaway hour.
NO_END = """time 3
at 1500 down space
at 1550 up space
at 3000 down left
at 3060 up left
"""

# Replays for a few seconds, to its end.
FIXTURE = """recording 1 ochimono 1.0.0
time 3
at 1500 down space
at 1550 up space
at 6000 end
"""


def deflated(data):
    squeezer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return squeezer.compress(data) + squeezer.flush()


def fragment_of(data, crc=None):
    """The fragment of a link to data (bytes, already raw deflate), with the CRC given or data's own."""
    return "#rec=%s.%08x" % (base64.urlsafe_b64encode(data).decode().rstrip("="), crc)


def link_to(text):
    data = text if isinstance(text, bytes) else text.encode()
    return fragment_of(deflated(data), zlib.crc32(data))


def bomb(size):
    """(raw deflate of size bytes of one letter, the CRC-32 of those bytes)."""
    squeezer = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = b"a" * MIB
    parts, crc = [], 0
    for _ in range(size // MIB):
        parts.append(squeezer.compress(piece))
        crc = zlib.crc32(piece, crc)
    parts.append(squeezer.flush())
    return b"".join(parts), crc


# Counts the compressed bytes the page feeds its inflater, in front of the
# browser's own DecompressionStream, before the page's scripts run.
COUNT_FED = """
const Real = DecompressionStream;
window.ochimonoFed = 0;
window.DecompressionStream = function (format) {
  const real = new Real(format);
  const counter = new TransformStream({ transform(chunk, control) {
    window.ochimonoFed += chunk.length;
    control.enqueue(chunk);
  } });
  counter.readable.pipeTo(real.writable).catch(function () {});
  return { writable: counter.writable, readable: real.readable };
};
"""


def line_text(page):
    return page.script("return document.getElementById('line').textContent")


class Run:
    def __init__(self, page_dir, program):
        self.page = browser.Page(page_dir)
        self.program = program

    def runner_says(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(text)
        try:
            done = subprocess.run([self.program, f.name], capture_output=True, text=True, timeout=120)
        finally:
            os.unlink(f.name)
        return done.returncode, done.stderr.strip().split(": ", 1)[-1]

    def plays_after(self, what):
        page = self.page
        wait_until(lambda: page.stats()["state"] == "running" and is_title(page.cells()),
                   what="the title after %s (the page is %s)" % (what, page.stats()))
        hold(page, Keys.SPACE, 0.05)
        wait_until(lambda: is_play_screen(page.cells()), what="a game after %s" % what)

    def hostile(self):
        page = self.page
        big, big_crc = bomb(100 * MIB)
        huge, huge_crc = bomb(1024 * MIB)
        whole = link_to(FIXTURE)
        status, runaway = self.runner_says(NO_END)
        check(status == 3 and "an hour after" in runaway, "the runner says %d, %r of a script with no end"
              % (status, runaway))
        too_big = r"This link is too big: its recording would be larger than 4 MiB"
        cases = [
            # what, the fragment, how it reaches the page, the line it gives
            ("a bomb of 100 MiB", fragment_of(big, big_crc), "open", too_big),
            ("a bomb of 1 GiB", fragment_of(huge, huge_crc), "open", too_big),
            ("a bomb of 1 GiB with a wrong CRC", fragment_of(huge, huge_crc ^ 1), "open", too_big),
            ("an empty link", "#rec=", "open", re.escape("This link is empty: it holds no recording.")),
            ("a link of spaces only", "#rec=%20%20%20", "open", re.escape("This link is empty")),
            ("a link cut short", whole[:len(whole) // 2], "open", r"This link is cut short: its end is missing"),
            ("a link cut inside its check", whole[:-3], "open", r"This link is cut short: its end is missing"),
            ("a link of 2.2 M characters", "#rec=" + "A" * 2200000 + ".00000000", "hash",
             r"This link is too long: .* Download it, then Open… it\."),
            ("a script with no end", link_to(NO_END), "open",
             re.escape("Cannot replay this link: %s." % runaway)),
            # Each would replay, as a recording the runner reads, were its flaw let through.
            ("a link whose check is not its text's", fragment_of(deflated(FIXTURE.encode()),
                                                                 zlib.crc32(FIXTURE.encode()) ^ 1), "open",
             re.escape("This link is damaged: its recording cannot be read (its check does not match).")),
            ("a link whose text is not UTF-8",
             link_to(FIXTURE.encode().replace(b"time 3\n", b"# \xff\ntime 3\n")), "open",
             re.escape("This link is damaged: its recording cannot be read (its text is not UTF-8).")),
        ]
        for what, fragment, how, words in cases:
            page.driver.get("about:blank")
            if how == "open":
                page.open(fragment)
            else:
                # Chromium opens no address of more than 2 MiB; such a link
                # reaches the page only from inside it.
                page.open()
                wait_until(lambda: page.stats()["frames"] > 0, what="the page")
                page.script("location.hash = arguments[0]", fragment)
            try:
                said = wait_until(lambda: re.search(words, line_text(page)) and line_text(page), timeout=30)
            except Failure:
                raise Failure("for %s the line says %r; the page is %s" % (what, line_text(page), page.stats()))
            check(page.stats()["replay"] is None, "%s replays: %s" % (what, page.stats()["replay"]))
            self.plays_after(what)
            print("%s: %s" % (what, said))
        errors = [e for e in page.console() if e.get("level") == "SEVERE"]
        check(not errors, "errors in the browser console: %s" % errors)

    def capped_as_it_inflates(self):
        """A text of 4 MiB is read and one byte more is not; a bomb is
        refused once its text passes 4 MiB, not after inflating it whole."""
        page = self.page
        huge, huge_crc = bomb(1024 * MIB)
        # The compressed bytes that inflate to just past the limit, and the
        # base64 pieces (3 KiB each) that may be on their way when it passes.
        enough = (4 * MIB * len(huge)) // (1024 * MIB) + 1 + 4 * 3072
        too_big = "This link is too big: its recording would be larger than 4 MiB"
        added = page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": COUNT_FED})
        try:
            wrong = []
            for what, fragment, refused in [
                ("a text of 4 MiB", link_to("a" * (4 * MIB)), False),
                ("a text of 4 MiB and a byte", link_to("a" * (4 * MIB + 1)), True),
                ("a bomb of 1 GiB", fragment_of(huge, huge_crc), True),
            ]:
                page.driver.get("about:blank")
                page.open(fragment)
                said = wait_until(lambda: line_text(page), timeout=30, what="the line for %s" % what)
                if (too_big in said) != refused:
                    wrong.append("%s: the line says %r" % (what, said))
                fed = page.script("return window.ochimonoFed;")
                if refused and fed > enough:
                    wrong.append("%s: the page inflated %d compressed bytes before refusing it, where %d inflate"
                                 " past 4 MiB: a link can take the browser's memory before it is refused"
                                 % (what, fed, enough))
                self.plays_after(what)
            check(not wrong, "; ".join(wrong))
        finally:
            page.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": added["identifier"]})

    def leaving_a_replay(self):
        page = self.page
        page.driver.get("about:blank")
        page.open(link_to(FIXTURE))
        wait_until(lambda: (page.stats()["replay"] or {}).get("state") == "playing", what="the replay")
        page.script("location.hash = '#rec='")
        wait_until(lambda: "This link is empty" in line_text(page), what="the empty link's line during a replay")
        page.script("document.querySelector('[data-action=speed][data-speed=end]').click()")
        wait_until(lambda: (page.stats()["replay"] or {}).get("state") == "ended", what="the replay's end")
        hold(page, Keys.SPACE, 0.05)
        wait_until(lambda: page.stats()["replay"] is None and is_title(page.cells()), what="the title after the replay")
        page.script("location.hash = '#nothing'")
        hold(page, Keys.SPACE, 0.05)
        wait_until(lambda: is_play_screen(page.cells()), what="a game after the replay")
        errors = [e for e in page.console() if e.get("level") == "SEVERE"]
        check(not errors, "errors in the browser console: %s" % errors)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: %s PAGE_DIR OCHIMONO_SIM" % sys.argv[0])
    run = Run(*sys.argv[1:])
    try:
        run_cases([
            ("bombs, empty, cut, too long and runaway links: each its line, and the page plays on", run.hostile),
            ("a link's text is capped at 4 MiB as it inflates", run.capped_as_it_inflates),
            ("leaving a replay for a link with no recording, then playing: no error", run.leaving_a_replay),
        ])
    finally:
        run.page.close()


if __name__ == "__main__":
    main()
