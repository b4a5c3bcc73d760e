"""Headless speed: whole scripted games through ochimono-sim, as virtual time
per second of real time."""

import random
import re
import subprocess
import time

import stats

KEYS = ("left", "right", "up", "down")


def game_script(seed, virtual_ms):
    """A script that plays games for about virtual_ms: taps and short holds of
    the arrow keys, a Space now and then (it turns the piece in a game and
    starts the next one at the GAME OVER prompt), Down held for long stretches
    so that the stack grows and tops out, and Q held at the end."""
    rng = random.Random(seed)
    lines = [f"time {seed}"]
    t = 1000
    lines += [f"at {t} down space", f"at {t + 60} up space"]
    next_space = t + 3000
    t += 1500
    while t < virtual_ms:
        if t >= next_space:
            lines += [f"at {t} down space", f"at {t + 40} up space"]
            next_space = t + rng.randint(2000, 4000)
            t += rng.randint(80, 300)
            continue
        key = rng.choice(KEYS)
        hold = rng.randint(1000, 4000) if key == "down" and rng.random() < 0.3 else rng.randint(20, 90)
        lines += [f"at {t} down {key}", f"at {t + hold} up {key}"]
        t += hold + rng.randint(50, 600)
    lines.append(f"at {t} down q")
    return "\n".join(lines) + "\n"


def run_script(sim, script):
    started = time.perf_counter()
    done = subprocess.run([sim, "-"], input=script.encode(), capture_output=True, check=False)
    wall = time.perf_counter() - started
    out = done.stdout.decode("utf-8", "replace")
    if not re.search(r"^exit \d+$", out, re.M):
        raise RuntimeError(f"ochimono-sim did not end the program (status {done.returncode}): {done.stderr[:200]!r}")
    ends = re.findall(r"^@ (\d+)$", out, re.M)
    return int(ends[-1]), wall, out


def count_games(sim, script, virtual_ms):
    """Runs the script once more with a dump every 500 ms and counts how often
    the GAME OVER panel appears (it stays at least 800 ms: the 500 ms pause,
    then the next curtain takes 300 ms to reach its row)."""
    probe = script + "".join(f"at {t} dump\n" for t in range(0, virtual_ms + 5000, 500))
    _, _, out = run_script(sim, probe)
    games, shown = 0, False
    for dump in out.split("\n@ "):
        now = "GAME  OVER" in dump
        games += now and not shown
        shown = now
    return games


def measure(sim, runs, virtual_ms=4 * 3600 * 1000):
    script = game_script(20240601, virtual_ms)
    run_script(sim, script)  # warm the page cache
    ratios, virtuals = [], []
    for _ in range(runs):
        virtual, wall, _ = run_script(sim, script)
        virtuals.append(virtual)
        ratios.append(virtual / 1000.0 / wall)
    games = count_games(sim, script, virtual_ms)
    return {
        "name": "5. headless speed",
        "unit": "x real time",
        "samples": ratios,
        "target": ">= 10000",
        "ok": stats.median(ratios) >= 10000,
        "note": f"{games} games, {virtuals[0] / 3600000:.2f} h of virtual time per run, "
        f"{script.count(chr(10))} script lines",
    }
