"""The web page's figures in headless Chromium: the page weight (every file,
gzip), a first visit's bytes on the wire and its first frame on slow links
(first_visit.py), the time from navigation to the first title frame, the CPU of the
browser's renderer processes and the page's wake-ups while the title waits
(with no pad, and with a pad connected and idle) and while a piece falls at
level 0, beside the renderer's CPU on an idle page with no timer; and on an
emulated phone, the time from a touch on a control to the canvas updated.

No pad can be attached here: the connected pad is a stand-in for
navigator.getGamepads, injected before the page loads, as in the tests.

Run by bench.py with Debian's Python (it needs python3-selenium):
web_bench.py PAGE_DIR [--runs N] [--window S]; prints the rows as JSON.
"""

import argparse
import collections
import gzip
import json
import os
import sys
import time

from stats import percentile

import browser  # noqa: E402
import first_visit  # noqa: E402

BLANK_PAGE = "data:text/html,<!doctype html><title>blank</title><p>blank"
# Pages that do nothing but wake: 100 times a second, and once a second.
LOOP_PAGE = "data:text/html,<!doctype html><title>loop</title><script>setInterval(function () {}, 10)</script>"
SECOND_PAGE = "data:text/html,<!doctype html><title>second</title><script>setInterval(function () {}, 1000)</script>"

WARM_UP_S = 30

# A stand-in for navigator.getGamepads: one idle pad of the standard layout.
STAND_IN_PAD = """
window.standInPads = [null, null, null, null];
navigator.getGamepads = () => window.standInPads;
window.connectStandInPad = () => {
  standInPads[0] = {id: 'stand-in pad', index: 0, connected: true, mapping: 'standard', timestamp: 0,
                    axes: [0, 0, 0, 0], buttons: Array.from({length: 17}, () => ({pressed: false, value: 0}))};
  dispatchEvent(new Event('gamepadconnected'));
};
"""

# When each touch on a control began, and each time the canvas was drawn, in
# the page's performance.now() time.
TOUCH_TIMES = """
window.touchTimes = [];
window.drawTimes = [];
addEventListener('pointerdown', e => touchTimes.push(e.timeStamp), true);
const put = CanvasRenderingContext2D.prototype.putImageData;
CanvasRenderingContext2D.prototype.putImageData = function () {
  put.apply(this, arguments);
  drawTimes.push(performance.now());
};
"""


def page_weight(page_dir):
    total = 0
    for name in sorted(os.listdir(page_dir)):
        if name.endswith(".gz"):
            continue  # the build's own gzip of a file counted here
        with open(os.path.join(page_dir, name), "rb") as f:
            total += len(gzip.compress(f.read(), 9))
    return total / 1024


def process_cpu_ns(page):
    """CPU ns so far of each of the browser's processes, by pid, with its
    kind: a process's CPU clock counts all its threads, ended ones too."""
    found = {}
    for pid, kind in page.processes().items():
        try:
            found[pid] = (kind, time.clock_gettime_ns(((~pid) << 3) | 2))  # CPUCLOCK_SCHED of the process
        except OSError:
            continue  # gone
    return found


# The renderer's main thread's own account (DevTools' Performance domain),
# in seconds: its tasks, their scripts, style and layout.
METRICS = ("TaskDuration", "ScriptDuration", "RecalcStyleDuration", "LayoutDuration")


def main_thread_metrics(page):
    got = page.driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    return {m["name"]: m["value"] for m in got}


def window(page, seconds, stats=True):
    """CPU in % of a core over the window, of all the browser's processes
    ("all") and of each kind of process, those there at both ends: one begun
    in the window is most often the spare renderer the browser starts after
    a navigation, whose start would count as a page's cost. With stats, the
    page's wake-ups and frames per second and the main thread's own account
    (METRICS, in ms per second)."""
    if stats:
        page.driver.execute_cdp_cmd("Performance.enable", {"timeDomain": "threadTicks"})
        metrics0 = main_thread_metrics(page)
        page0 = page.stats()
    cpu0 = process_cpu_ns(page)
    began = time.monotonic()
    time.sleep(seconds)
    cpu1 = process_cpu_ns(page)
    elapsed = time.monotonic() - began
    result = collections.Counter()
    for pid, (kind, ns) in cpu1.items():
        if pid not in cpu0:
            continue
        spent = ns - cpu0[pid][1]
        result[kind] += 100.0 * spent / 1e9 / elapsed
        result["all"] += 100.0 * spent / 1e9 / elapsed
    if stats:
        metrics1 = main_thread_metrics(page)
        page1 = page.stats()
        for name in METRICS:
            result[name] = 1000.0 * (metrics1.get(name, 0) - metrics0.get(name, 0)) / elapsed
        result["wakeups"] = (page1["wakeups"] - page0["wakeups"]) / elapsed
        result["frames"] = (page1["frames"] - page0["frames"]) / elapsed
    return result


def wait_first_frame(page):
    deadline = time.monotonic() + 10
    while page.stats().get("firstFrameMs") is None:
        if time.monotonic() > deadline:
            raise RuntimeError("no title frame in 10 s")
        time.sleep(0.05)
    return page.stats()["firstFrameMs"]


def one_run(page_dir, seconds, cpu_only=False):
    """One browser's windows: the title (with no pad and with one), a
    level-0 fall, and the three pages that only wait: blank, a 100 Hz loop
    and a once-a-second timer."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    page = browser.Page(page_dir)
    try:
        page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": STAND_IN_PAD})
        run = {}
        # A new browser works for a while on its own (its profile, its
        # components): it settles on a blank page before anything is measured,
        # and the blank page is measured before the game and after the others.
        page.driver.get(BLANK_PAGE)
        time.sleep(WARM_UP_S)
        blank = window(page, seconds, stats=False)
        page.open()
        run["first"] = wait_first_frame(page)
        if not cpu_only:
            time.sleep(1)
            run["title"] = window(page, seconds)
            page.script("connectStandInPad();")
            time.sleep(1)
            run["pad"] = window(page, seconds)
            page.open()  # no pad again
            wait_first_frame(page)
        time.sleep(1)
        ActionChains(page.driver).key_down(Keys.SPACE).pause(0.05).key_up(Keys.SPACE).perform()
        time.sleep(2.5)  # the curtain opens and the first piece comes in
        run["fall"] = window(page, seconds)
        for name, address in (("loop", LOOP_PAGE), ("second", SECOND_PAGE), ("blank", BLANK_PAGE)):
            page.driver.get(address)  # an address of its own, not one of the page server
            time.sleep(5)  # the navigation's own work done
            run[name] = window(page, seconds, stats=False)
        run["blank"] = {kind: (blank[kind] + run["blank"][kind]) / 2 for kind in set(blank) | set(run["blank"])}
        return run
    finally:
        page.close()


def touch_to_canvas(page_dir, touches):
    """ms from each touch on Left or Right (in turn, so the piece stays
    clear of the walls) to the next drawing of the canvas, on an emulated
    phone in a game at level 0."""
    page = browser.Page(page_dir)
    try:
        driver = page.driver
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True})
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": TOUCH_TIMES})
        page.open()
        wait_first_frame(page)
        time.sleep(1)

        def centre(key):
            return page.script("const r = document.querySelector('[data-key=' + arguments[0] + ']')"
                               ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];", key)

        def tap(key, hold=0.05):
            x, y = centre(key)
            driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                   {"type": "touchStart", "touchPoints": [{"x": x, "y": y, "id": 0}]})
            time.sleep(hold)
            driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

        tap("space")
        time.sleep(3)  # the curtain opens and the first piece comes in
        page.script("touchTimes.length = 0; drawTimes.length = 0;")
        for i in range(touches):
            tap("left" if i % 2 else "right")
            time.sleep(0.25)
        touched, drawn = page.script("return [touchTimes, drawTimes];")
        latencies = []
        for at in touched:
            after = [t for t in drawn if t >= at]
            if after:
                latencies.append(after[0] - at)
        return latencies
    finally:
        page.close()


def cpu_rows(runs, cores):
    """The fall's CPU beside the pages that only wait, and its ratio to a
    100 Hz loop, both above a blank page, for all the browser's processes
    and for the renderer alone; the fall's share of each kind of process
    and the renderer main thread's own account."""
    v = "browser"
    pinned = "cores %s" % ",".join(map(str, sorted(cores)))

    def samples(part, key="all"):
        return [r[part][key] for r in runs]

    def ratio(key):
        return [(r["fall"][key] - r["blank"][key]) / max(r["loop"][key] - r["blank"][key], 1e-9) for r in runs]

    rows = [
        {"name": "6. CPU in a level-0 fall, all the browser's processes", "variant": v, "unit": "% of a core",
         "samples": samples("fall"), "note": pinned},
        {"name": "   a blank page", "variant": v, "unit": "% of a core", "samples": samples("blank"),
         "note": "the browser's cost of an open page"},
        {"name": "   a page with a 100 Hz timer loop", "variant": v, "unit": "% of a core", "samples": samples("loop")},
        {"name": "   a page that wakes once a second", "variant": v, "unit": "% of a core",
         "samples": samples("second")},
        {"name": "6. a level-0 fall above a blank page, over a 100 Hz loop's", "variant": v, "unit": "x",
         "samples": ratio("all"), "target": "<= 0.15", "ok": median(ratio("all")) <= 0.15},
        {"name": "   a once-a-second page above a blank page, over a 100 Hz loop's", "variant": v, "unit": "x",
         "samples": ratio_of("second", runs)},
        {"name": "   the same, the renderer alone", "variant": "renderer", "unit": "x", "samples": ratio("renderer")},
    ]
    kinds = sorted({k for r in runs for k in r["fall"] if k in ("browser", "renderer", "gpu-process", "utility",
                                                                   "zygote")})
    for kind in kinds:
        rows.append({"name": "   a level-0 fall, %s" % kind, "variant": v, "unit": "% of a core",
                     "samples": [r["fall"][kind] for r in runs],
                     "note": "blank page %.3f" % median([r["blank"][kind] for r in runs])})
    for name in METRICS:
        rows.append({"name": "   a level-0 fall, the renderer's main thread: %s" % name, "variant": "DevTools",
                     "unit": "ms per s", "samples": samples("fall", name)})
    rows.append({"name": "   frames drawn in a level-0 fall", "variant": v, "unit": "per s",
                 "samples": samples("fall", "frames")})
    return rows


def ratio_of(part, runs):
    return [(r[part]["all"] - r["blank"]["all"]) / max(r["loop"]["all"] - r["blank"]["all"], 1e-9) for r in runs]


def median(values):
    return sorted(values)[len(values) // 2]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("page_dir")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--window", type=float, default=15.0, help="seconds of each measurement")
    ap.add_argument("--cpu-only", action="store_true", help="only the fall's CPU beside the pages that only wait")
    args = ap.parse_args()
    cores = os.sched_getaffinity(0)
    runs = []
    for i in range(args.runs):
        print("web run %d/%d" % (i + 1, args.runs), file=sys.stderr)
        runs.append(one_run(args.page_dir, args.window, args.cpu_only))
    rows = cpu_rows(runs, cores)
    if args.cpu_only:
        json.dump(rows, sys.stdout)
        return

    def samples(part, key="all"):
        return [r[part][key] for r in runs]

    print("web touches", file=sys.stderr)
    latencies = touch_to_canvas(args.page_dir, 60)

    print("web first visit", file=sys.stderr)
    visit = first_visit.rows(args.page_dir)

    weight = page_weight(args.page_dir)
    v = "browser"
    rows = [
        {"name": "6. page weight, every file gzipped", "variant": v, "unit": "KiB", "samples": [weight],
         "target": "<= 300", "ok": weight <= 300},
        {"name": "6. navigation to the title frame", "variant": v, "unit": "ms", "samples": [r["first"] for r in runs]},
        {"name": "6. CPU at the title, all the browser's processes", "variant": v, "unit": "% of a core",
         "samples": samples("title")},
        {"name": "6. CPU at the title, a pad connected and idle", "variant": v, "unit": "% of a core",
         "samples": samples("pad"), "note": "a stand-in for navigator.getGamepads"},
    ] + rows + [
        {"name": "6. wake-ups at the title", "variant": v, "unit": "per s", "samples": samples("title", "wakeups"),
         "target": "<= 3", "ok": median(samples("title", "wakeups")) <= 3},
        {"name": "6. wake-ups at the title, a pad connected and idle", "variant": v, "unit": "per s",
         "samples": samples("pad", "wakeups"), "target": "<= 3", "ok": median(samples("pad", "wakeups")) <= 3,
         "note": "a stand-in for navigator.getGamepads"},
        {"name": "6. wake-ups in a level-0 fall", "variant": v, "unit": "per s", "samples": samples("fall", "wakeups"),
         "target": "<= 4", "ok": median(samples("fall", "wakeups")) <= 4},
        {"name": "6. touch to canvas, p50", "variant": "phone emulation", "unit": "ms",
         "samples": [percentile(latencies, 50)], "note": "%d touches" % len(latencies)},
        {"name": "6. touch to canvas, p99", "variant": "phone emulation", "unit": "ms",
         "samples": [percentile(latencies, 99)]},
    ] + visit
    json.dump(rows, sys.stdout)


if __name__ == "__main__":
    main()
