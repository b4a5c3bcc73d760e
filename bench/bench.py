"""Runs the benchmarks and prints a table of medians with their spread over
the runs. Figures only: it never fails on a slow machine (exit status 0
unless a benchmark could not run at all)."""

import argparse
import concurrent.futures
import multiprocessing
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# What the benchmarks borrow from the tests: the case runner's waits, the
# pseudo-terminal and terminal screen, the window and its pixels, the page.
for folder in ("tests/support", "tests/front_ends/terminal", "tests/front_ends/window", "tests/front_ends/web", "src/shared/pixels"):
    sys.path.append(os.path.join(HERE, "..", folder))

import json  # noqa: E402
import subprocess  # noqa: E402

import headless  # noqa: E402
import session  # noqa: E402
import stats  # noqa: E402
import terminal_bench  # noqa: E402
import window_bench  # noqa: E402


def wakeup_floor(path, mode):
    done = subprocess.run([path, mode, str(int(terminal_bench.CPU_WINDOW_S))], capture_output=True, text=True,
                          check=True)
    return float(done.stdout)


def web_rows(page_dir, runs):
    """The page's rows, measured by web_bench.py in Debian's Python, which has
    selenium."""
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3"
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_bench.py")
    done = subprocess.run([python, script, page_dir, "--runs", str(runs)], stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        return [{"name": "6. web page", "variant": "browser",
                 "note": "could not run: needs chromium, chromium-driver and python3-selenium"}]
    return json.loads(done.stdout)


def fmt(x):
    if abs(x) >= 1000:
        return f"{x:,.0f}"
    if abs(x) >= 100:
        return f"{x:.0f}"
    if abs(x) >= 10:
        return f"{x:.1f}"
    return f"{x:.3f}" if abs(x) < 1 else f"{x:.2f}"


def print_table(rows):
    header = ("measurement", "terminal", "median", "spread (min..max)", "runs", "unit", "target", "")
    lines = []
    for r in rows:
        if "samples" not in r:
            lines.append((r["name"], r.get("variant", ""), "", "", "", "", "", r.get("note", "")))
            continue
        lo, hi = stats.spread(r["samples"])
        verdict = "" if "ok" not in r else ("met" if r["ok"] else "MISSED")
        note = r.get("note", "")
        lines.append((r["name"], r.get("variant", ""), fmt(stats.median(r["samples"])), f"{fmt(lo)}..{fmt(hi)}",
                      str(len(r["samples"])), r.get("unit", ""), r.get("target", ""),
                      (verdict + ("  " + note if note else "")).strip()))
    widths = [max(len(str(x[i])) for x in lines + [header]) for i in range(len(header))]
    for line in [header] + lines:
        print("  ".join(str(x).ljust(w) for x, w in zip(line, widths)).rstrip())


USAGE = "Usage: bench/run [OPTION]..."


class Options(argparse.ArgumentParser):
    """The options as every program and script of the project tells them:
    "Usage: ..." first, and a wrong one named with the usage on standard
    error, exit status 2."""

    def format_usage(self):
        return USAGE + "\n"

    def format_help(self):
        text = super().format_help()
        return "U" + text[1:] if text.startswith("usage: ") else text

    def error(self, message):
        # What it quotes comes from outside: every byte but printable ASCII as \xNN.
        raw = message.encode("utf-8", "surrogateescape")
        message = "".join(chr(b) if 0x20 <= b < 0x7F else "\\x%02x" % b for b in raw)
        sys.stderr.write("bench/run: %s\n%s   (see 'bench/run --help')\n" % (message, USAGE))
        sys.exit(2)


def main():
    # bench/run gives --build and --web, and first checks the options alone.
    ap = Options(prog="bench/run", usage="%(prog)s [OPTION]...", description=__doc__, add_help=False)
    ap.add_argument("--help", action="help", help="show this help and exit")
    ap.add_argument("--build", help=argparse.SUPPRESS)
    ap.add_argument("--options-only", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--runs", type=int, default=3, help="idle sessions per terminal (CPU, bytes, timing)")
    ap.add_argument("--latency-runs", type=int, default=2, help="latency sessions per terminal")
    ap.add_argument("--presses", type=int, default=400, help="key presses per latency session (half of them Left)")
    ap.add_argument("--headless-runs", type=int, default=7,
                    help="runs of ochimono-sim for the headless speed (virtual time per second)")
    ap.add_argument("--only", choices=("terminal", "window", "headless", "web"), help="run one part only")
    ap.add_argument("--web", help=argparse.SUPPRESS)  # the web page's folder (scripts/web), for its rows
    ap.add_argument("--web-runs", type=int, default=3, help="page loads in headless Chromium")
    ap.add_argument("--serial", action="store_true",
                    help="run the idle sessions one after another instead of side by side")
    ap.add_argument("--record", action="store_true",
                    help="every terminal session records itself (ochimono --record), into a temporary folder")
    args = ap.parse_args()
    if args.options_only:
        return
    if not args.build:
        ap.error("--build is required: the build folder with ochimono and ochimono-sim")
    if args.record:
        session.RECORD_DIR = tempfile.mkdtemp(prefix="ochimono-bench-record-")

    game = os.path.join(args.build, "ochimono")
    sim = os.path.join(args.build, "ochimono-sim")
    rows = []
    began = time.monotonic()

    if args.only in (None, "terminal"):
        # The idle sessions (CPU time, bytes, 10 ms-scale timing) run side by
        # side to keep the run short, unless --serial; the wake-up floor runs
        # beside them, so that its rows show what a bare 10 ms tick costs on
        # this machine under the same load. The latency sessions run alone.
        jobs = [kitty for kitty in (False, True) for _ in range(args.runs)]
        floor = os.path.join(args.build, "bench", "ochimono-wakeup-floor")
        floor_jobs = [mode for mode in ("one", "two") for _ in range(args.runs)] if os.path.exists(floor) else []
        print(f"idle sessions: {len(jobs)} x ~40 s{' one after another' if args.serial else ', side by side'}",
              file=sys.stderr)
        if args.serial:
            idle_runs = [terminal_bench.idle_session(game, kitty, 1.0) for kitty in jobs]
            floors = [wakeup_floor(floor, mode) for mode in floor_jobs]
        else:
            ctx = multiprocessing.get_context("fork")
            with concurrent.futures.ProcessPoolExecutor(len(jobs) + len(floor_jobs), mp_context=ctx) as pool:
                pending_floors = [pool.submit(wakeup_floor, floor, mode) for mode in floor_jobs]
                delays = [1.1 * i for i in range(len(jobs))]
                idle_runs = list(pool.map(terminal_bench.idle_session, [game] * len(jobs), jobs, delays))
                floors = [f.result() for f in pending_floors]
        latency_runs = []
        for kitty in (False, True):
            for run in range(args.latency_runs):
                print(f"latency session {terminal_bench.variant_name(kitty)} {run + 1}/{args.latency_runs}",
                      file=sys.stderr)
                latency_runs.append(terminal_bench.latency_session(game, kitty, args.presses, seed=1000 + run))
        floor_one = [v for m, v in zip(floor_jobs, floors) if m == "one"]
        rows += terminal_bench.summarise(idle_runs, latency_runs, stats.median(floor_one) if floor_one else None)
        for mode, label in (("one", "   floor: 100 wake-ups/s, one thread"),
                            ("two", "   floor: a tick thread waking it")):
            vals = [v for m, v in zip(floor_jobs, floors) if m == mode]
            if vals:
                rows.append({"name": label, "variant": "-", "unit": "% of a core", "samples": vals,
                             "note": "this machine's cost of a 10 ms tick alone"})
        bad_exit = sorted({r["exit"] for r in idle_runs + latency_runs if r["exit"] != 0})
        if bad_exit:
            rows.append({"name": "note", "note": f"ochimono ended with status {bad_exit} in some sessions"})
        if not all(r.get("restored", True) for r in idle_runs):
            rows.append({"name": "note", "note": "the terminal was not given back as it was after some sessions"})

    if args.only in (None, "window"):
        rows += window_bench.measure(args.build)
    if args.only in (None, "headless"):
        print("headless runs", file=sys.stderr)
        rows.append(headless.measure(sim, args.headless_runs))

    if args.only in (None, "web") and args.web:
        print("web page in headless Chromium", file=sys.stderr)
        rows += web_rows(args.web, args.web_runs)

    if session.RECORD_DIR:
        shutil.rmtree(session.RECORD_DIR, ignore_errors=True)
        rows.append({"name": "note", "note": "every terminal session recorded itself (--record)"})
    print()
    print_table(rows)
    print(f"\n{time.monotonic() - began:.0f} s in all")


if __name__ == "__main__":
    main()
