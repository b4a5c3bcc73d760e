#!/usr/bin/env python3
"""The board under load, on 127.0.0.0/8 only: real recordings of five-minute
sessions (a random player's keys, closed by ochimono-sim as the recorder
closes a session), submitted by concurrent clients, bounded in number and
time. Prints, with SQLite and with PostgreSQL: the checks per second with 1,
2, 4 and all cores' checkers beside ochimono-sim's own speed on the same
files (one core, its process start left out); the p50 and p99 answer times
of honest players while 20 addresses (127.0.0.2 ... 127.0.0.21, two
connections each) send the costliest recording found, with the board's own
limits and with none; and a kill -9 in the middle of a load run.

usage: board_bench.py BUILD [--sessions N] [--only sqlite|postgresql] [--attack-seconds S]"""
import argparse
import http.client
import os
import resource
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
from urllib.parse import quote

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "front_ends", "board"))
sys.path.insert(0, here)
import board  # noqa: E402
import recordings  # noqa: E402
from stats import percentile  # noqa: E402

SESSION_MS = 300000
TIME_BOUND_S = 60  # for each load run


def process_cpu(pid):
    """User and system CPU seconds of a running process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def sim_speed(sim, files, idle):
    """ochimono-sim on each file, on one core: CPU seconds in all from the
    children's rusage, less as many runs of idle (the process start)."""
    def cpu(paths):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        for path in paths:
            subprocess.run(["taskset", "-c", "0", sim, path], stdout=subprocess.DEVNULL, check=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu(files) - cpu([idle] * len(files))


def submit(port, text, name, source="127.0.0.1", path="/api/games?name="):
    started = time.monotonic()
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120, source_address=(source, 0))
    try:
        if text is None:
            c.request("GET", "/")
        else:
            c.request("POST", path + quote(name), text, {"Content-Type": "text/plain"})
        r = c.getresponse()
        body = r.read()
        return r.status, body, time.monotonic() - started
    finally:
        c.close()


def load(port, texts, clients, answered=None):
    """Submits every text once, from `clients` threads, each from an address
    of its own; the answer times of the 201s, and their bodies into answered."""
    times, lock, next_index = [], threading.Lock(), [0]
    deadline = time.monotonic() + TIME_BOUND_S
    failures = []

    def client(n):
        while time.monotonic() < deadline:
            with lock:
                i = next_index[0]
                next_index[0] += 1
            if i >= len(texts):
                return
            try:
                status, body, took = submit(port, texts[i], "bench %d" % n, "127.0.%d.%d" % (2 + n // 250, 1 + n % 250))
            except OSError as e:
                failures.append(str(e))
                return
            with lock:
                if status == 201:
                    times.append(took)
                    if answered is not None:
                        answered.append(body)
                else:
                    failures.append("%d %s" % (status, body[:100]))

    threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return times, failures


UNLIMITED = ["--submissions-per-minute", "1000000", "--check-seconds-per-minute", "1000000"]


def submit_share(job):
    """One client process's share: (port, address, texts) submitted one after
    another; the answer times of the checks (201, or 200 for a game there)."""
    port, address, texts = job
    times, failures = [], []
    for text in texts:
        try:
            status, body, took = submit(port, text, "bench", address)
        except OSError as e:
            failures.append(str(e))
            continue
        (times.append(took) if status in (200, 201) else failures.append("%d %s" % (status, body[:100])))
    return times, failures


def load_processes(port, texts, clients):
    """Every text once, from `clients` processes (so that the clients' own
    interpreter is not what is measured), each from an address of its own."""
    import multiprocessing
    jobs = [(port, "127.0.%d.%d" % (2 + n // 250, 1 + n % 250), texts[n::clients]) for n in range(clients)]
    with multiprocessing.Pool(clients) as pool:
        started = time.monotonic()
        results = pool.map(submit_share, jobs)
        wall = time.monotonic() - started
    return [t for r in results for t in r[0]], [f for r in results for f in r[1]], wall


def checks_per_second(program, kind, pg, folder, texts, sim_rate):
    cores = os.cpu_count()
    for n in sorted({1, 2, 4, cores}):
        db = pg_database(pg, "checks%d" % n) if pg else os.path.join(folder, "checks%d.sqlite" % n)
        b = board.Board(program, db, "--checkers", str(n), "--threads", str(2 * n + 2), *UNLIMITED)
        # Each game three times: stored once, then checked again and found there.
        times, failures, wall = load_processes(b.port, texts * 3, 2 * n + 2)
        b.stop()
        rate = len(times) / wall
        print("%-10s %2d checkers: %d checks in %.2f s: %.0f checks/s (goal 0.8 x %d x %.0f = %.0f)%s"
              % (kind, n, len(times), wall, rate, n, sim_rate, 0.8 * n * sim_rate,
                 "; failures: %r" % failures[:3] if failures else ""), flush=True)


def under_attack(program, kind, pg, folder, texts, worst, seconds, limits):
    """Honest players, one address each, submit games one after another
    while 20 addresses send the worst recording over two connections each."""
    what = "the board's limits" if not limits else "no limits"
    db = pg_database(pg, "attack%d" % len(limits)) if pg else os.path.join(folder, "attack%d.sqlite" % len(limits))
    b = board.Board(program, db, "--threads", "64", "--max-connections", "128", *limits)
    stop = time.monotonic() + seconds
    attacks, lock = [], threading.Lock()

    def attacker(address):
        while time.monotonic() < stop:
            try:
                status, _, took = submit(b.port, worst, "attacker", address)
            except OSError:
                continue
            with lock:
                attacks.append(status)
            if status == 429:
                time.sleep(0.05)
    threads = [threading.Thread(target=attacker, args=("127.0.0.%d" % a,)) for a in range(2, 22) for _ in range(2)]
    for t in threads:
        t.start()
    time.sleep(1)  # the attack under way
    honest, pages, failures, i = [], [], [], 0
    while time.monotonic() < stop - 1 and i < len(texts):
        status, body, took = submit(b.port, texts[i], "honest %d" % i, "127.0.1.%d" % (1 + i % 250))
        (honest if status in (200, 201) else failures).append(took if status in (200, 201) else status)
        status, _, took = submit(b.port, None, "", "127.0.1.%d" % (1 + i % 250))
        pages.append(took)
        i += 1
    for t in threads:
        t.join()
    b.stop()
    checked = sum(1 for s in attacks if s != 429)
    print("%-10s under attack, %s: honest submissions p50 %.0f ms p99 %.0f ms (%d), GET / p50 %.0f ms p99 %.0f ms;"
          " the attackers' %d submissions, %d checked, %d refused by the rate%s"
          % (kind, what, 1000 * percentile(honest, 50), 1000 * percentile(honest, 99), len(honest),
             1000 * percentile(pages, 50), 1000 * percentile(pages, 99), len(attacks), checked, len(attacks) - checked,
             "; honest refused: %r" % failures[:5] if failures else ""), flush=True)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build")
    p.add_argument("--sessions", type=int, default=400, help="recordings made (default 400)")
    p.add_argument("--only", choices=["sqlite", "postgresql"])
    p.add_argument("--attack-seconds", type=int, default=30, help="how long each attack lasts (default 30)")
    args = p.parse_args()
    program, sim = os.path.join(args.build, "ochimono-board"), os.path.join(args.build, "ochimono-sim")
    folder = tempfile.mkdtemp(prefix="board-bench-")
    print("making %d recordings of %d-minute sessions..." % (args.sessions, SESSION_MS // 60000), flush=True)
    texts, seed = [], 1000
    while len(texts) < args.sessions:  # a session whose last game scores nothing is not ranked
        seed += 1
        text = recordings.make(sim, seed, SESSION_MS)
        if recordings.score_of(text) > 0:
            texts.append(text.encode())
    files = []
    for i, text in enumerate(texts):
        files.append(os.path.join(folder, "r%d.txt" % i))
        with open(files[-1], "wb") as f:
            f.write(text)
    idle = os.path.join(folder, "idle.txt")
    with open(idle, "w") as f:
        f.write(recordings.close(sim, recordings.HEADER + "time %d\nat 300 down q\nat 400 up q\nat 2000 end\n"
                                 % recordings.PLAYED))
    worst = recordings.worst(sim).encode()
    print("recording size: median %.0f KiB; the worst %.0f KiB" % (
        sorted(len(t) for t in texts)[len(texts) // 2] / 1024, len(worst) / 1024))

    sim_cpu = sim_speed(sim, files, idle)
    sim_rate = len(files) / sim_cpu
    print("ochimono-sim: %d files in %.3f s of CPU on one core, its process start left out: %.0f runs per second"
          % (len(files), sim_cpu, sim_rate), flush=True)

    kinds = [args.only] if args.only else ["sqlite", "postgresql"]
    for kind in kinds:
        pg = board.Postgres() if kind == "postgresql" else None
        try:
            checks_per_second(program, kind, pg, folder, texts, sim_rate)
            for limits in ([], UNLIMITED):
                under_attack(program, kind, pg, folder, texts, worst, args.attack_seconds, limits)
            kill_run(program, kind, pg, folder, texts)
        finally:
            if pg:
                pg.stop()


def pg_database(pg, name):
    pg.run(["/usr/bin/psql", "-q", "-h", pg.dir, "-U", "board", "-d", "postgres", "-c", "CREATE DATABASE " + name])
    return pg.url.replace("/postgres?", "/%s?" % name)


def kill_run(program, kind, pg, folder, texts):
    """kill -9 while 8 clients submit; then every game answered 201 is there."""
    import json
    db = pg_database(pg, "killed") if pg else os.path.join(folder, "killed.sqlite")
    b = board.Board(program, db, *UNLIMITED)
    answered = []
    result = {}
    loader = threading.Thread(target=lambda: result.update(zip(("times", "failures"), load(b.port, texts, 8, answered))))
    loader.start()
    while len(answered) < 50 and loader.is_alive():
        time.sleep(0.01)
    b.process.send_signal(signal.SIGKILL)
    b.process.wait()
    loader.join()
    ids = [json.loads(body)["id"] for body in list(answered)]
    b = board.Board(program, db)
    missing = [i for i in ids if b.request("GET", "/api/games/%d" % i)[0] != 200]
    status, top = b.get_json("/api/top?limit=100")
    b.stop()
    line = "%-10s kill -9 after %d answered 201 (%d cut off): %d missing after the restart" % (
        kind, len(ids), len(result.get("failures", [])), len(missing))
    if not pg:
        with sqlite3.connect(db) as c:
            line += "; PRAGMA integrity_check: " + c.execute("PRAGMA integrity_check").fetchone()[0]
    print(line, flush=True)


if __name__ == "__main__":
    main()
