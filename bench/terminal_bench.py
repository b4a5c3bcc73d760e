"""Measurements 1-4: the real ochimono in a pseudo-terminal.

One idle session (no keys in the game) gives the CPU time at the title and
in a game, the fall intervals, and the bytes of a fall step beside those of a
full redraw; one latency session gives the time from a key to the frame that
moves the piece. Each runs once as a legacy terminal and once as a terminal
with the kitty keyboard protocol."""

import os
import random
import select
import termios
import time

import stats
from session import Session, classify, now_ns

MS = 1_000_000
S = 1_000_000_000

TITLE_SETTLE_S = 1.5
CPU_WINDOW_S = 10.0
FALLS_WANTED = 20
FALL_MS = 1000
TICK_MS = 10


def variant_name(kitty):
    return "kitty" if kitty else "legacy"


def press_and_release(s, key, hold_ms):
    s.tap(key)
    s.pump_until(now_ns() + hold_ms * MS)
    s.release(key)


def is_spawn(prev, frame):
    """A new piece: the next-piece box changes, or cells appear in the well
    and none are freed (the next piece may be the same as the last)."""
    if prev is None or prev.next_box is None:
        return False
    if frame.next_box != prev.next_box:
        return True
    move = classify(prev.well, frame.well)
    return move is not None and move.new > 0 and move.freed == 0


def start_game(s):
    """Space at the title; returns the index of the first frame of the game
    (the first piece's spawn: the next-piece box fills), or None."""
    first = max(len(s.frames), 1)
    press_and_release(s, "space", 40)

    def first_spawn():
        for i in range(first, len(s.frames)):
            f = s.frames[i]
            if is_spawn(s.frames[i - 1], f) and any(c not in (" ", None) for c in f.next_box):
                return i
        return None

    s.pump_until(now_ns() + 6 * S, lambda: first_spawn() is not None)
    return first_spawn()


def quit_program(s):
    """Q held until the program ends: it ends the game, then the GAME OVER
    prompt (a legacy terminal sends autorepeats, a kitty one repeat events)."""
    if not s.alive() or s.fd is None:
        return s.finish()
    s.tap("q")
    deadline = now_ns() + 8 * S
    while s.alive() and s.fd is not None and now_ns() < deadline:
        s.pump_until(now_ns() + 33 * MS, lambda: not s.alive())
        if s.fd is not None and s.alive():
            try:
                s.write(s.key_bytes("q", "repeat"))
            except OSError:
                break
    return s.finish()


def fall_intervals(frames, first):
    """Intervals in ms between consecutive falls of the same piece (a frame
    that moves the well's cells one row down, with no spawn in between), and
    the byte counts of those fall frames."""
    intervals, fall_bytes = [], []
    last_fall = None
    for i in range(first + 1, len(frames)):
        prev, f = frames[i - 1], frames[i]
        if is_spawn(prev, f):
            last_fall = None
            continue
        move = classify(prev.well, f.well)
        if move is None:
            continue
        if move.dy is not None and move.dy > 0.5 and abs(move.dx) < 0.01:
            fall_bytes.append(f.nbytes)
            if last_fall is not None:
                intervals.append((f.start_ns - last_fall.start_ns) / MS)
            last_fall = f
        else:
            last_fall = None
    return intervals, fall_bytes


def idle_session(binary, kitty, delay_s=0.0):
    """delay_s: sessions side by side start a second or more apart, so that
    the calendar time gives each its own pieces."""
    time.sleep(delay_s)
    s = Session(binary, kitty=kitty).start()
    out = {"variant": variant_name(kitty)}
    try:
        s.pump_until(now_ns() + int(TITLE_SETTLE_S * S))
        t0, c0, w0 = now_ns(), s.cpu_ns(), s.wakeups()
        s.pump_until(t0 + int(CPU_WINDOW_S * S))
        t1, c1, w1 = now_ns(), s.cpu_ns(), s.wakeups()
        out["cpu_title"] = 100.0 * (c1 - c0) / (t1 - t0)
        out["wake_title"] = (w1 - w0) * S / (t1 - t0)

        first = start_game(s)
        if first is None:
            out["error"] = "the game did not start"
            return out
        s.pump_until(now_ns() + S // 2)
        t0, c0, w0 = now_ns(), s.cpu_ns(), s.wakeups()
        s.pump_until(t0 + int(CPU_WINDOW_S * S))
        t1, c1, w1 = now_ns(), s.cpu_ns(), s.wakeups()
        out["cpu_game"] = 100.0 * (c1 - c0) / (t1 - t0)
        out["wake_game"] = (w1 - w0) * S / (t1 - t0)

        deadline = now_ns() + 60 * S
        while now_ns() < deadline and len(fall_intervals(s.frames, first)[0]) < FALLS_WANTED:
            s.pump_until(now_ns() + S // 2)
        intervals, fall_bytes = fall_intervals(s.frames, first)
        out["intervals"] = intervals[:FALLS_WANTED]
        out["fall_bytes"] = fall_bytes

        # A full redraw of the same screen: the terminal grows by a row (the
        # picture stays where it is) and shrinks back. Each resize waits for
        # a quiet moment after a fall, so that no step shares its frame.
        redraws = []
        for rows in (25, 24):
            n = len(s.frames)
            s.pump_until(now_ns() + 2 * S, lambda: len(s.frames) > n)
            s.pump_until(now_ns() + 100 * MS)
            n = len(s.frames)
            s.resize(rows, 80)
            s.pump_until(now_ns() + 300 * MS)
            redraws.append(sum(f.nbytes for f in s.frames[n:]))
        out["redraw_bytes"] = redraws
    finally:
        out["exit"] = quit_program(s)
        out["restored"] = (not s.screen.modes.get(1049) and s.screen.keyboard_flags == [0]
                           and not s.screen.modes.get(2026))
    return out


def latency_session(binary, kitty, presses, seed):
    """Left and Right in turn, presses spread over the ticks at random phases.
    A legacy terminal sends the arrow alone (the front end holds the key
    briefly); a kitty one sends the press and, a few ms later, the release."""
    rng = random.Random(seed)
    s = Session(binary, kitty=kitty).start()
    out = {"variant": variant_name(kitty)}
    sent = []
    try:
        s.pump_until(now_ns() + int(TITLE_SETTLE_S * S))
        if start_game(s) is None:
            out["error"] = "the game did not start"
            return out
        s.pump_until(now_ns() + 200 * MS)
        for i in range(presses):
            key = "left" if i % 2 == 0 else "right"
            t = s.tap(key)
            sent.append((key, t))
            if kitty:
                s.pump_until(t + rng.randint(5, 15) * MS)
                s.release(key)
            # 60-70 ms apart: more than a legacy tap's hold, less than the
            # game's first autorepeat; the extra 0-10 ms spreads the phase.
            s.pump_until(t + int((60 + rng.uniform(0, 10)) * MS))
        s.pump_until(now_ns() + 200 * MS)
    finally:
        out["exit"] = quit_program(s)
    frames = s.frames
    latencies = {"left": [], "right": []}
    missed = 0
    for n, (key, t) in enumerate(sent):
        t_next = sent[n + 1][1] if n + 1 < len(sent) else t + 70 * MS
        hit = None
        for i in range(1, len(frames)):
            f = frames[i]
            if f.start_ns <= t:
                continue
            if f.start_ns >= t_next:
                break
            move = classify(frames[i - 1].well, f.well)
            if move and move.dx is not None and (move.dx < -0.5 if key == "left" else move.dx > 0.5):
                hit = f
                break
        if hit is None:
            missed += 1
        else:
            latencies[key].append((hit.start_ns - t) / MS)
    out["latency"] = latencies
    out["missed"] = missed
    out["presses"] = len(sent)
    return out


def echo_floor(samples=400):
    """The pseudo-terminal's own round trip: a byte written to the master and
    echoed back by the line discipline, with no process in between. Key
    latency cannot go below it. Returns the times in ms."""
    master, slave = os.openpty()
    times = []
    try:
        for _ in range(samples):
            t = now_ns()
            os.write(master, b"x")
            select.select([master], [], [], 1.0)
            os.read(master, 64)
            times.append((now_ns() - t) / MS)
            termios.tcflush(slave, termios.TCIFLUSH)
    finally:
        os.close(master)
        os.close(slave)
    return times


def summarise(idle_runs, latency_runs, floor_cpu=None):
    """Rows of the report, one per measurement and terminal. floor_cpu: the
    median CPU of the bare 100 Hz wake-up loop, to compare the idle with."""
    rows = []
    for kitty in (False, True):
        v = variant_name(kitty)
        idle = [r for r in idle_runs if r["variant"] == v and "error" not in r]
        lat = [r for r in latency_runs if r["variant"] == v and "error" not in r]
        errors = [r["error"] for r in idle_runs + latency_runs if r["variant"] == v and "error" in r]
        if errors:
            rows.append({"name": "errors", "variant": v, "note": "; ".join(sorted(set(errors)))})
        if idle:
            for key, label in (("cpu_title", "1. CPU at the title"), ("cpu_game", "1. CPU in a game, no keys")):
                vals = [r[key] for r in idle]
                rows.append({"name": label, "variant": v, "unit": "% of a core", "samples": vals,
                             "target": "<= 0.5", "ok": stats.median(vals) <= 0.5})
                if floor_cpu:
                    ratio = [x / floor_cpu for x in vals]
                    rows.append({"name": "   against the 100 Hz floor", "variant": v, "unit": "x floor",
                                 "samples": ratio, "target": "<= 0.15", "ok": stats.median(ratio) <= 0.15})
            for key, label, most in (("wake_title", "1. wake-ups at the title", 3),
                                     ("wake_game", "1. wake-ups in a level-0 fall", 4)):
                vals = [r[key] for r in idle]
                rows.append({"name": label, "variant": v, "unit": "per s", "samples": vals,
                             "target": f"<= {most}", "ok": stats.median(vals) <= most})
            step = [stats.median(r["fall_bytes"]) for r in idle if r["fall_bytes"]]
            full = [stats.median(r["redraw_bytes"]) for r in idle if r["redraw_bytes"]]
            ratio = [100.0 * stats.median(r["fall_bytes"]) / stats.median(r["redraw_bytes"])
                     for r in idle if r["fall_bytes"] and r["redraw_bytes"] and stats.median(r["redraw_bytes"])]
            if step and full:
                rows.append({"name": "3. bytes per fall step", "variant": v, "unit": "bytes", "samples": step})
                rows.append({"name": "3. bytes of a full redraw", "variant": v, "unit": "bytes", "samples": full})
                rows.append({"name": "3. step / full redraw", "variant": v, "unit": "%", "samples": ratio,
                             "target": "<= 5", "ok": stats.median(ratio) <= 5})
            err = [stats.median([abs(x - FALL_MS) for x in r["intervals"]]) / FALL_MS * 100
                   for r in idle if r["intervals"]]
            worst = [max(abs(x - FALL_MS) for x in r["intervals"]) for r in idle if r["intervals"]]
            med = [stats.median(r["intervals"]) for r in idle if r["intervals"]]
            counts = [len(r["intervals"]) for r in idle]
            if err:
                rows.append({"name": "4. fall interval", "variant": v, "unit": "ms", "samples": med,
                             "note": f"{min(counts)}-{max(counts)} intervals a run"})
                rows.append({"name": "4. median error", "variant": v, "unit": "%", "samples": err,
                             "target": "<= 0.5", "ok": stats.median(err) <= 0.5})
                rows.append({"name": "4. worst interval off by", "variant": v, "unit": "ms", "samples": worst,
                             "target": f"<= {TICK_MS}", "ok": max(worst) <= TICK_MS,
                             "note": "(every run)"})
        if lat:
            for key, label in (("left", "2. Left key latency"), ("right", "   Right key latency")):
                p50 = [stats.percentile(r["latency"][key], 50) for r in lat if r["latency"][key]]
                p99 = [stats.percentile(r["latency"][key], 99) for r in lat if r["latency"][key]]
                n = sum(len(r["latency"][key]) for r in lat)
                missed = sum(r["missed"] for r in lat)
                sent = sum(r["presses"] for r in lat)
                if not p50:
                    continue
                note = f"{n} moves measured"
                if key == "left":
                    note += f"; {missed} of {sent} Left/Right presses moved nothing (wall, pause between pieces)"
                rows.append({"name": label + " p50", "variant": v, "unit": "ms", "samples": p50,
                             "target": "<= 1", "ok": stats.median(p50) <= 1, "note": note})
                rows.append({"name": label + " p99", "variant": v, "unit": "ms", "samples": p99,
                             "target": "<= 3", "ok": stats.median(p99) <= 3})
    echo = [stats.percentile(echo_floor(), p) for p in (50, 99)]
    rows.append({"name": "   floor: pty echo p50", "variant": "-", "unit": "ms", "samples": [echo[0]],
                 "note": "a byte through the pseudo-terminal and back, no process"})
    rows.append({"name": "   floor: pty echo p99", "variant": "-", "unit": "ms", "samples": [echo[1]]})
    return rows
