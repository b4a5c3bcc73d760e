"""ochimono-window in Xvfb: CPU and wake-ups while the game waits (at the
title and in a level-0 fall) against the bare 100 Hz floor, the time from a
key (XTEST) to the frame presented (the X server's DAMAGE event on the
window), and the pixel screen's update after a fall step."""

import concurrent.futures
import multiprocessing
import os
import random
import select
import shutil
import subprocess
import sys
import time


import stats  # noqa: E402
import window_harness as wh  # noqa: E402
import x11  # noqa: E402

S, MS = 1_000_000_000, 1_000_000
CPU_WINDOW_S = 10.0
VARIANTS = (("window", {}),)


def now_ns():
    return time.monotonic_ns()


def cpu_ns(pid):
    """CPU time of every thread of the process."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total


def wakeups(pid):
    """Times the main thread was scheduled: the third field of /proc/PID/schedstat."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[2])


def measure_window(pid, seconds):
    t0, c0, w0 = now_ns(), cpu_ns(pid), wakeups(pid)
    time.sleep(seconds)
    t1, c1, w1 = now_ns(), cpu_ns(pid), wakeups(pid)
    return 100.0 * (c1 - c0) / (t1 - t0), (w1 - w0) * S / (t1 - t0)


def start_game(run):
    run.focus()
    run.tap("space")
    time.sleep(2.5)  # past the curtain, the first piece in the well


def idle_session(program, variant, delay_s):
    time.sleep(delay_s)
    name, env = variant
    server = wh.Xvfb()
    run = wh.WindowRun(program, server, None, env)
    out = {"variant": name}
    try:
        time.sleep(1.5)
        out["cpu_title"], out["wake_title"] = measure_window(run.process.pid, CPU_WINDOW_S)
        start_game(run)
        out["cpu_game"], out["wake_game"] = measure_window(run.process.pid, CPU_WINDOW_S)
        out["threads"] = len(os.listdir(f"/proc/{run.process.pid}/task"))
        server.x.close_politely(run.window)
        out["exit"] = run.wait_exit()
        out["stderr"] = run.stderr()
    finally:
        run.close()
        server.close()
    return out


def latency_session(program, variant, presses, seed):
    """Left and Right in turn, 60-70 ms apart, each held 5-15 ms: the time
    from the key press to the first damage of the window after it."""
    rng = random.Random(seed)
    name, env = variant
    server = wh.Xvfb()
    run = wh.WindowRun(program, server, None, env)
    out = {"variant": name, "latency": [], "missed": 0, "presses": presses}
    damage = None
    try:
        time.sleep(1.5)
        start_game(run)
        damage = x11.Damage(server.name, run.window)
        codes = [x11.keycode(server.x, k) for k in ("Left", "Right")]
        for i in range(presses):
            code = codes[i % 2]
            time.sleep(0.005)
            damage.drain()
            t0 = now_ns()
            x11.fake_key(server.x, code, True)
            release_at = t0 + rng.randint(5, 15) * MS
            next_at = t0 + int((60 + rng.uniform(0, 10)) * MS)
            seen = None
            while now_ns() < next_at:
                wait_until = release_at if release_at else next_at
                timeout = max(0, wait_until - now_ns()) / S
                if seen is None:
                    readable, _, _ = select.select([damage.fd], [], [], timeout)
                    if readable and damage.drain():
                        seen = now_ns()
                        continue
                else:
                    time.sleep(timeout)
                if release_at and now_ns() >= release_at:
                    x11.fake_key(server.x, code, False)
                    release_at = 0
            if release_at:
                x11.fake_key(server.x, code, False)
            if seen is None:
                out["missed"] += 1
            else:
                out["latency"].append((seen - t0) / MS)
        server.x.close_politely(run.window)
        out["exit"] = run.wait_exit()
        out["stderr"] = run.stderr()
    finally:
        if damage:
            damage.close()
        run.close()
        server.close()
    return out


def wakeup_floor(path):
    done = subprocess.run([path, "one", str(int(CPU_WINDOW_S))], capture_output=True, text=True, check=True)
    return float(done.stdout)


def pixel_update(path):
    done = subprocess.run([path], capture_output=True, text=True, check=True)
    return [float(x) for x in done.stdout.split()]


def measure(build, runs=2, latency_runs=1, presses=200):
    program = os.path.join(build, "ochimono-window")
    floor = os.path.join(build, "bench", "ochimono-wakeup-floor")
    pixels = os.path.join(build, "bench", "ochimono-pixels-bench")
    if not os.path.exists(program) or shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
        return [{"name": "window", "note": "left out: needs ochimono-window (SDL2, the font), Xvfb and xdotool"}]
    rows = []
    jobs = [v for v in VARIANTS for _ in range(runs)]
    print(f"window idle sessions: {len(jobs)} x ~25 s side by side", file=sys.stderr)
    ctx = multiprocessing.get_context("fork")
    with concurrent.futures.ProcessPoolExecutor(len(jobs) + runs, mp_context=ctx) as pool:
        floors = [pool.submit(wakeup_floor, floor) for _ in range(runs)]
        idle = list(pool.map(idle_session, [program] * len(jobs), jobs, [0.5 * i for i in range(len(jobs))]))
        floor_cpu = stats.median([f.result() for f in floors])
    latency = []
    for variant in VARIANTS:
        for run in range(latency_runs):
            print(f"window latency session {variant[0]} {run + 1}/{latency_runs}", file=sys.stderr)
            latency.append(latency_session(program, variant, presses, 2000 + run))

    for name, _ in VARIANTS:
        mine = [r for r in idle if r["variant"] == name]
        for key, label in (("cpu_title", "6. window CPU at the title"), ("cpu_game", "6. window CPU in a fall")):
            vals = [r[key] for r in mine]
            rows.append({"name": label, "variant": name, "unit": "% of a core", "samples": vals,
                         "note": f"{mine[0]['threads']} threads"})
            ratio = [x / floor_cpu for x in vals]
            rows.append({"name": "   against the 100 Hz floor", "variant": name, "unit": "x floor",
                         "samples": ratio, "target": "<= 1.5", "ok": stats.median(ratio) <= 1.5})
        for key, label, most in (("wake_title", "6. window wake-ups at the title", 3),
                                 ("wake_game", "6. window wake-ups in a level-0 fall", 4)):
            vals = [r[key] for r in mine]
            rows.append({"name": label, "variant": name, "unit": "per s", "samples": vals,
                         "target": f"<= {most}", "ok": stats.median(vals) <= most})
        lat = [r for r in latency if r["variant"] == name and r["latency"]]
        if lat:
            p50 = [stats.percentile(r["latency"], 50) for r in lat]
            p99 = [stats.percentile(r["latency"], 99) for r in lat]
            n = sum(len(r["latency"]) for r in lat)
            missed = sum(r["missed"] for r in lat)
            rows.append({"name": "7. window key to frame p50", "variant": name, "unit": "ms", "samples": p50,
                         "target": "<= 2", "ok": stats.median(p50) <= 2,
                         "note": f"{n} frames; {missed} presses moved nothing (wall, between pieces)"})
            rows.append({"name": "7. window key to frame p99", "variant": name, "unit": "ms", "samples": p99})
    rows.append({"name": "   floor: 100 wake-ups/s, one thread", "variant": "-", "unit": "% of a core",
                 "samples": [floor_cpu], "note": "beside the window sessions"})
    bad = sorted({r["exit"] for r in idle + latency if r.get("exit") != 0})
    if bad:
        said = sorted({r.get("stderr", "").strip() for r in idle + latency if r.get("exit") != 0} - {""})
        rows.append({"name": "note", "note": f"ochimono-window ended with status {bad} in some sessions "
                     f"{'; '.join(said)}".strip()})
    if os.path.exists(pixels):
        runs_us = [pixel_update(pixels) for _ in range(3)]
        rows.append({"name": "8. pixel screen after a fall step p50", "variant": "-", "unit": "µs",
                     "samples": [r[0] for r in runs_us], "target": "<= 50",
                     "ok": stats.median([r[0] for r in runs_us]) <= 50})
        rows.append({"name": "   p99", "variant": "-", "unit": "µs", "samples": [r[1] for r in runs_us]})
    return rows
