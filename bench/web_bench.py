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
import gzip
import json
import os
import sys
import time

from stats import percentile

import browser  # noqa: E402
import first_visit  # noqa: E402

IDLE_PAGE = "data:text/html,<!doctype html><title>idle</title><p>idle"
# Pages that do nothing but wake: 100 times a second, and once a second.
LOOP_PAGE = "data:text/html,<!doctype html><title>loop</title><script>setInterval(function () {}, 10)</script>"
SECOND_PAGE = "data:text/html,<!doctype html><title>second</title><script>setInterval(function () {}, 1000)</script>"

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


def renderer_cpu_s(page):
    """CPU seconds so far of the page's browser's renderer processes."""
    total = 0
    for pid in page.renderer_pids():
        try:
            with open("/proc/%s/schedstat" % pid) as f:
                total += int(f.read().split()[0])  # ns on a CPU
        except OSError:
            continue
    return total / 1e9


def window(page, seconds, stats=True):
    """Renderer CPU in % of a core over the window, and the page's wake-ups per second."""
    cpu0 = renderer_cpu_s(page)
    woken0 = page.stats()["wakeups"] if stats else 0
    began = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - began
    cpu = 100.0 * (renderer_cpu_s(page) - cpu0) / elapsed
    woken = (page.stats()["wakeups"] - woken0) / elapsed if stats else None
    return cpu, woken


def wait_first_frame(page):
    deadline = time.monotonic() + 10
    while page.stats().get("firstFrameMs") is None:
        if time.monotonic() > deadline:
            raise RuntimeError("no title frame in 10 s")
        time.sleep(0.05)
    return page.stats()["firstFrameMs"]


def one_run(page_dir, seconds):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    page = browser.Page(page_dir)
    try:
        page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": STAND_IN_PAD})
        page.open()
        first = wait_first_frame(page)
        time.sleep(1)
        title_cpu, title_woken = window(page, seconds)
        page.script("connectStandInPad();")
        time.sleep(1)
        pad_cpu, pad_woken = window(page, seconds)
        page.open()  # no pad again
        wait_first_frame(page)
        time.sleep(1)
        ActionChains(page.driver).key_down(Keys.SPACE).pause(0.05).key_up(Keys.SPACE).perform()
        time.sleep(2.5)  # the curtain opens and the first piece comes in
        fall_cpu, fall_woken = window(page, seconds)
        page.driver.get(IDLE_PAGE)  # an address of its own, not one of the page server
        time.sleep(1)
        idle_cpu, _ = window(page, seconds, stats=False)
        page.driver.get(LOOP_PAGE)
        time.sleep(1)
        loop_cpu, _ = window(page, seconds, stats=False)
        page.driver.get(SECOND_PAGE)
        time.sleep(1)
        second_cpu, _ = window(page, seconds, stats=False)
        return {"loop_cpu": loop_cpu, "second_cpu": second_cpu,"first": first, "title_cpu": title_cpu, "title_woken": title_woken,
                "pad_cpu": pad_cpu, "pad_woken": pad_woken,
                "fall_cpu": fall_cpu, "fall_woken": fall_woken, "idle_cpu": idle_cpu}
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

    print("web touches", file=sys.stderr)
    latencies = touch_to_canvas(args.page_dir, 60)

    print("web first visit", file=sys.stderr)
    visit = first_visit.rows(args.page_dir)

    weight = page_weight(args.page_dir)
    v = "browser"
    rows = [
        {"name": "6. page weight, every file gzipped", "variant": v, "unit": "KiB", "samples": [weight],
         "target": "<= 300", "ok": weight <= 300},
        {"name": "6. navigation to the title frame", "variant": v, "unit": "ms", "samples": samples("first")},
        {"name": "6. renderer CPU at the title", "variant": v, "unit": "% of a core", "samples": samples("title_cpu")},
        {"name": "6. renderer CPU at the title, a pad connected and idle", "variant": v, "unit": "% of a core",
         "samples": samples("pad_cpu"), "note": "a stand-in for navigator.getGamepads"},
        {"name": "6. renderer CPU in a level-0 fall", "variant": v, "unit": "% of a core",
         "samples": samples("fall_cpu")},
        {"name": "   an idle page with no timer", "variant": v, "unit": "% of a core", "samples": samples("idle_cpu"),
         "note": "the renderer's cost of an open page"},
        {"name": "   a page with a 100 Hz timer loop", "variant": v, "unit": "% of a core",
         "samples": samples("loop_cpu")},
        {"name": "   a page that wakes once a second", "variant": v, "unit": "% of a core",
         "samples": samples("second_cpu")},
        {"name": "6. a level-0 fall above an idle page, over a 100 Hz loop's", "variant": v, "unit": "x",
         "samples": [(r["fall_cpu"] - r["idle_cpu"]) / max(r["loop_cpu"] - r["idle_cpu"], 1e-9) for r in runs],
         "target": "<= 0.15"},
        {"name": "6. wake-ups at the title", "variant": v, "unit": "per s", "samples": samples("title_woken"),
         "target": "<= 3", "ok": median(samples("title_woken")) <= 3},
        {"name": "6. wake-ups at the title, a pad connected and idle", "variant": v, "unit": "per s",
         "samples": samples("pad_woken"), "target": "<= 3", "ok": median(samples("pad_woken")) <= 3,
         "note": "a stand-in for navigator.getGamepads"},
        {"name": "6. touch to canvas, p50", "variant": "phone emulation", "unit": "ms",
         "samples": [percentile(latencies, 50)], "note": "%d touches" % len(latencies)},
        {"name": "6. touch to canvas, p99", "variant": "phone emulation", "unit": "ms",
         "samples": [percentile(latencies, 99)]},
        {"name": "6. wake-ups in a level-0 fall", "variant": v, "unit": "per s", "samples": samples("fall_woken"),
         "target": "<= 4", "ok": median(samples("fall_woken")) <= 4},
    ] + visit
    json.dump(rows, sys.stdout)


if __name__ == "__main__":
    main()
