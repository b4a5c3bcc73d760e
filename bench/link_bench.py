#!/usr/bin/env python3
"""What a hostile link costs the page, in headless Chromium: for a link to
a short recording and for deflate bombs of 100 MiB and 1 GiB (with the
right CRC-32 and a wrong one), the time from navigation to the page's line
about the link, and the peak resident memory of the tab's renderer (VmHWM),
each in a fresh browser.

link_bench.py PAGE_DIR [--runs N]; prints one row a link, and the rows as JSON.
"""

import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import browser  # noqa: E402
from cases import wait_until  # noqa: E402
from test_links import FIXTURE, MIB, bomb, fragment_of, link_to  # noqa: E402

# The moment, on performance.now() from navigation, that the line first
# said something of a recording or a link, and the moment the document's
# first script ran: before it, the time is the browser's taking in the
# address; after it, the page's.
WATCH_LINE = """
window.lineSaidAt = null;
window.scriptsAt = performance.now();
document.addEventListener('DOMContentLoaded', () => {
  const line = document.getElementById('line');
  new MutationObserver(() => {
    if (window.lineSaidAt === null && /link|Replay/.test(line.textContent)) window.lineSaidAt = performance.now();
  }).observe(line, { childList: true, characterData: true, subtree: true });
});
"""


def renderer_peak_kib(page):
    peak = 0
    for pid in page.renderer_pids():
        try:
            with open("/proc/%s/status" % pid) as f:
                for row in f:
                    if row.startswith("VmHWM:"):
                        peak = max(peak, int(row.split()[1]))
        except OSError:
            continue
    return peak


def measure(page_dir, fragment):
    page = browser.Page(page_dir)
    try:
        page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH_LINE})
        page.open(fragment)
        said = wait_until(lambda: page.script("return window.lineSaidAt"), timeout=120, what="the line")
        words = page.script("return document.getElementById('line').textContent")
        return said, renderer_peak_kib(page), words, said - page.script("return window.scriptsAt")
    finally:
        page.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page_dir")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    big, big_crc = bomb(100 * MIB)
    huge, huge_crc = bomb(1024 * MIB)
    links = [("a short recording", link_to(FIXTURE)), ("a bomb of 100 MiB", fragment_of(big, big_crc)),
             ("a bomb of 1 GiB", fragment_of(huge, huge_crc)),
             ("a bomb of 1 GiB, wrong CRC", fragment_of(huge, huge_crc ^ 1))]
    rows = []
    for name, fragment in links:
        samples = [measure(args.page_dir, fragment) for _ in range(args.runs)]
        ms = sorted(s[0] for s in samples)
        kib = sorted(s[1] for s in samples)
        own = sorted(s[3] for s in samples)
        row = {"link": name, "characters": len(fragment), "line_ms_median": ms[len(ms) // 2], "line_ms_max": ms[-1],
               "renderer_peak_mib_median": kib[len(kib) // 2] / 1024, "renderer_peak_mib_max": kib[-1] / 1024,
               "page_ms_median": own[len(own) // 2], "line": samples[0][2]}
        rows.append(row)
        print("%-28s %8d chars  line %6.0f ms after navigation (max %6.0f), %5.0f ms of it the page's;"
              "  renderer peak %5.0f MiB (max %5.0f)  %s"
              % (name, row["characters"], row["line_ms_median"], row["line_ms_max"], row["page_ms_median"],
                 row["renderer_peak_mib_median"], row["renderer_peak_mib_max"], row["line"][:40]))
    print(json.dumps(rows, indent=1))


if __name__ == "__main__":
    main()
