#!/usr/bin/env python3
"""The board under load, on 127.0.0.1 only: real recordings of five-minute
sessions (a random player's keys, closed by ochimono-sim as the recorder
closes a session), submitted by concurrent clients, bounded in number and
time. Prints the checks per second per core beside ochimono-sim's own speed
on the same files, the p50 and p99 answer times at 1, 8 and 64 clients with
SQLite and with PostgreSQL, and a kill -9 in the middle of a load run.

usage: board_bench.py BUILD [--sessions N] [--only sqlite|postgresql]"""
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


def sim_speed(sim, files):
    """ochimono-sim on each file: CPU seconds in all, from the children's rusage."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    for path in files:
        subprocess.run([sim, path], stdout=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def submit(port, text, name):
    started = time.monotonic()
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    try:
        c.request("POST", "/api/games?name=" + quote(name), text, {"Content-Type": "text/plain"})
        r = c.getresponse()
        body = r.read()
        return r.status, body, time.monotonic() - started
    finally:
        c.close()


def load(port, texts, clients, answered=None):
    """Submits every text once, from `clients` threads; the answer times of
    the 201s, and the bodies of the 201s into `answered`."""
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
                status, body, took = submit(port, texts[i], "bench %d" % n)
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


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build")
    p.add_argument("--sessions", type=int, default=400, help="recordings made (default 400)")
    p.add_argument("--only", choices=["sqlite", "postgresql"])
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
    for i, text in enumerate(texts[:100]):
        files.append(os.path.join(folder, "r%d.txt" % i))
        with open(files[-1], "wb") as f:
            f.write(text)
    print("recording size: median %.0f KiB" % (sorted(len(t) for t in texts)[len(texts) // 2] / 1024))

    sim_cpu = sim_speed(sim, files)
    print("ochimono-sim: %d files in %.3f s of CPU: %.0f runs per second per core (process start included)"
          % (len(files), sim_cpu, len(files) / sim_cpu))

    kinds = [args.only] if args.only else ["sqlite", "postgresql"]
    for kind in kinds:
        pg = board.Postgres() if kind == "postgresql" else None
        try:
            for clients, count in ((1, 100), (8, 200), (64, 400)):
                db = pg_database(pg, "bench%d" % clients) if pg else os.path.join(folder, "b%d.sqlite" % clients)
                b = board.Board(program, db, "--submissions-per-minute", "1000000")
                cpu0 = process_cpu(b.process.pid)
                started = time.monotonic()
                times, failures = load(b.port, texts[:count], clients)
                wall = time.monotonic() - started
                cpu = process_cpu(b.process.pid) - cpu0
                b.stop()
                line = ("%-10s %2d clients: %d checked, p50 %.1f ms, p99 %.1f ms, %.0f checks/s; server CPU %.2f s:"
                        " %.0f checks per second per core"
                        % (kind, clients, len(times), 1000 * percentile(times, 50), 1000 * percentile(times, 99),
                           len(times) / wall, cpu, len(times) / cpu if cpu else float("nan")))
                print(line + ("; failures: %r" % failures[:3] if failures else ""), flush=True)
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
    b = board.Board(program, db, "--submissions-per-minute", "1000000")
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
