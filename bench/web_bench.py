"""The web page's figures in headless Chromium: the page weight (every file,
gzip), the time from navigation to the first title frame, the CPU of the
browser's renderer processes and the page's wake-ups while the title waits
and while a piece falls at level 0, beside the renderer's CPU on an idle page
with no timer.

Run by bench.py with Debian's Python (it needs python3-selenium):
web_bench.py PAGE_DIR [--runs N] [--window S]; prints the rows as JSON.
"""

import argparse
import gzip
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import browser  # noqa: E402

IDLE_PAGE = "data:text/html,<!doctype html><title>idle</title><p>idle"


def page_weight(page_dir):
    total = 0
    for name in sorted(os.listdir(page_dir)):
        with open(os.path.join(page_dir, name), "rb") as f:
            total += len(gzip.compress(f.read(), 9))
    return total / 1024


def renderer_cpu_s(profile):
    """CPU seconds so far of the renderer processes of the browser that runs
    with this profile."""
    total = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            # Chromium's children rewrite their command line as one string.
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                command = f.read()
            if b"--type=renderer" not in command or b"--user-data-dir=" + profile.encode() not in command:
                continue
            with open("/proc/%s/schedstat" % pid) as f:
                total += int(f.read().split()[0])  # ns on a CPU
        except OSError:
            continue
    return total / 1e9


def window(page, seconds, stats=True):
    """Renderer CPU in % of a core over the window, and the page's wake-ups per second."""
    cpu0 = renderer_cpu_s(page.profile)
    woken0 = page.stats()["wakeups"] if stats else 0
    began = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - began
    cpu = 100.0 * (renderer_cpu_s(page.profile) - cpu0) / elapsed
    woken = (page.stats()["wakeups"] - woken0) / elapsed if stats else None
    return cpu, woken


def one_run(page_dir, seconds):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    page = browser.Page(page_dir)
    try:
        page.open()
        deadline = time.monotonic() + 10
        while page.stats().get("firstFrameMs") is None:
            if time.monotonic() > deadline:
                raise RuntimeError("no title frame in 10 s")
            time.sleep(0.05)
        first = page.stats()["firstFrameMs"]
        time.sleep(1)
        title_cpu, title_woken = window(page, seconds)
        ActionChains(page.driver).key_down(Keys.SPACE).pause(0.05).key_up(Keys.SPACE).perform()
        time.sleep(2.5)  # the curtain opens and the first piece comes in
        fall_cpu, fall_woken = window(page, seconds)
        page.open(IDLE_PAGE)
        time.sleep(1)
        idle_cpu, _ = window(page, seconds, stats=False)
        return {"first": first, "title_cpu": title_cpu, "title_woken": title_woken,
                "fall_cpu": fall_cpu, "fall_woken": fall_woken, "idle_cpu": idle_cpu}
    finally:
        page.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("page_dir")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--window", type=float, default=8.0, help="seconds of each measurement")
    args = ap.parse_args()
    runs = []
    for i in range(args.runs):
        print("web run %d/%d" % (i + 1, args.runs), file=sys.stderr)
        runs.append(one_run(args.page_dir, args.window))

    def samples(key):
        return [r[key] for r in runs]

    def median(values):
        return sorted(values)[len(values) // 2]

    weight = page_weight(args.page_dir)
    v = "browser"
    rows = [
        {"name": "6. page weight, every file gzipped", "variant": v, "unit": "KiB", "samples": [weight],
         "target": "<= 300", "ok": weight <= 300},
        {"name": "6. navigation to the title frame", "variant": v, "unit": "ms", "samples": samples("first")},
        {"name": "6. renderer CPU at the title", "variant": v, "unit": "% of a core", "samples": samples("title_cpu")},
        {"name": "6. renderer CPU in a level-0 fall", "variant": v, "unit": "% of a core",
         "samples": samples("fall_cpu")},
        {"name": "   an idle page with no timer", "variant": v, "unit": "% of a core", "samples": samples("idle_cpu"),
         "note": "the renderer's cost of an open page"},
        {"name": "6. wake-ups at the title", "variant": v, "unit": "per s", "samples": samples("title_woken"),
         "target": "<= 3", "ok": median(samples("title_woken")) <= 3},
        {"name": "6. wake-ups in a level-0 fall", "variant": v, "unit": "per s", "samples": samples("fall_woken"),
         "target": "<= 4", "ok": median(samples("fall_woken")) <= 4},
    ]
    json.dump(rows, sys.stdout)


if __name__ == "__main__":
    main()
