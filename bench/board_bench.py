#!/usr/bin/env python3
"""The board under load, on 127.0.0.0/8 only: real recordings of five-minute
sessions (a random player's keys, closed by ochimono-sim as the recorder
closes a session), submitted by concurrent clients, bounded in number and
time. The board and its checkers run on the server's cores, the clients and
this script on others. Prints, with SQLite and with PostgreSQL: the checks
per second with 1, 2, 4 and all the server's cores' checkers beside
ochimono-sim's own speed on the same files (one core, its process start
left out); the p50 and p99 answer times of honest players while 20
addresses (127.0.0.2 ... 127.0.0.21, two connections each) send the
costliest recording found, with the board's own limits and with none; and
a kill -9 in the middle of a load run.

usage: board_bench.py BUILD [--sessions N] [--only sqlite|postgresql] [--attack-seconds S]
                      [--part checks|attack|kill] [--server-cores LIST] [--client-cores LIST]"""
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


def sim_speed(sim, files, idle, core):
    """ochimono-sim on each file, on one core: CPU seconds in all from the
    children's rusage, less as many runs of idle (the process start)."""
    def cpu(paths):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        for path in paths:
            subprocess.run(["taskset", "-c", str(core), sim, path], stdout=subprocess.DEVNULL, check=True)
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


def cores_of(text):
    """A core list as taskset takes it ("2-9,12") as a sorted list."""
    cores = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.update(range(int(first), int(last or first) + 1))
    return sorted(cores)


def cores_text(cores):
    return ",".join(map(str, cores))


def cpu_of_tree(pid):
    """CPU seconds of a process and of its children that run now (the board's checkers)."""
    total = process_cpu(pid)
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
            total += sum(process_cpu(int(child)) for child in f.read().split())
    return total


def client_share(job):
    """One client process on the client cores: a thread per address, each on
    one kept-alive connection, submitting its texts one after another from
    the moment go (the monotonic clock, shared by every process). Its
    answer times, failures, when it began and ended, and its CPU seconds."""
    port, addresses, texts, go, cores = job
    os.sched_setaffinity(0, cores)
    times, failures, lock = [], [], threading.Lock()

    def client(address, mine):
        c = None
        for text in mine:
            started = time.monotonic()
            try:
                if c is None:
                    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120, source_address=(address, 0))
                c.request("POST", "/api/games?name=bench", text, {"Content-Type": "text/plain"})
                r = c.getresponse()
                body = r.read()
                status = r.status
                if r.will_close:
                    c.close()
                    c = None
            except OSError as e:
                with lock:
                    failures.append(str(e))
                c = None
                continue
            with lock:
                (times.append(time.monotonic() - started) if status in (200, 201)
                 else failures.append("%d %s" % (status, body[:100])))
        if c is not None:
            c.close()

    threads = [threading.Thread(target=client, args=(a, texts[i::len(addresses)])) for i, a in enumerate(addresses)]
    time.sleep(max(0, go - time.monotonic()))
    before, began = resource.getrusage(resource.RUSAGE_SELF), time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    after, ended = resource.getrusage(resource.RUSAGE_SELF), time.monotonic()
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return times, failures, began, ended, cpu


def load_processes(port, texts, connections, client_cores):
    """Every text once over `connections` kept-alive connections, each from an
    address of its own, spread over a process per client core (so that no
    interpreter lock is what is measured): the answer times, the failures,
    the wall time from the first to the last, and the clients' CPU seconds."""
    import multiprocessing
    processes = min(len(client_cores), connections)
    addresses = ["127.0.%d.%d" % (2 + n // 250, 1 + n % 250) for n in range(connections)]
    go = time.monotonic() + 1  # the processes are made before the clock starts
    jobs = [(port, addresses[p::processes], texts[p::processes], go, client_cores) for p in range(processes)]
    with multiprocessing.Pool(processes) as pool:
        results = pool.map(client_share, jobs)
    wall = max(r[3] for r in results) - min(r[2] for r in results)
    return ([t for r in results for t in r[0]], [f for r in results for f in r[1]], wall, sum(r[4] for r in results))


def checks_per_second(program, kind, pg, folder, texts, sim_rate, server_cores, client_cores):
    for n in sorted({1, 2, 4, len(server_cores)}):
        db = pg_database(pg, "checks%d" % n) if pg else os.path.join(folder, "checks%d.sqlite" % n)
        # Two threads serve HTTP: they need a fraction of a core, and each
        # more one idle costs a wake-up per answer.
        b = board.Board(program, db, "--checkers", str(n), "--threads", "2", *UNLIMITED,
                        prefix=["taskset", "-c", cores_text(server_cores)])
        server_cpu = cpu_of_tree(b.process.pid)
        # Each game three times: stored once, then checked again and found there.
        times, failures, wall, client_cpu = load_processes(b.port, texts * 3, 4 * n + 4, client_cores)
        server_cpu = cpu_of_tree(b.process.pid) - server_cpu
        b.stop()
        rate = len(times) / wall
        print("%-10s %2d checkers: %d checks in %.2f s: %.0f checks/s (goal 0.8 x %d x %.0f = %.0f); CPU per check:"
              " board and checkers %.2f ms, clients %.2f ms (their %d cores %.0f %% busy)%s"
              % (kind, n, len(times), wall, rate, n, sim_rate, 0.8 * n * sim_rate, 1000 * server_cpu / len(times),
                 1000 * client_cpu / len(times), len(client_cores), 100 * client_cpu / wall / len(client_cores),
                 "; failures: %r" % failures[:3] if failures else ""), flush=True)


def under_attack(program, kind, pg, folder, texts, worst, seconds, limits, server_cores):
    """Honest players, one address each, submit games one after another
    while 20 addresses send the worst recording over two connections each."""
    what = "the board's limits" if not limits else "no limits"
    db = pg_database(pg, "attack%d" % len(limits)) if pg else os.path.join(folder, "attack%d.sqlite" % len(limits))
    b = board.Board(program, db, "--threads", "64", "--max-connections", "128", *limits,
                    prefix=["taskset", "-c", cores_text(server_cores)])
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
    p.add_argument("--sessions", type=int, default=1000, help="recordings made (default 1000)")
    p.add_argument("--only", choices=["sqlite", "postgresql"])
    p.add_argument("--attack-seconds", type=int, default=30, help="how long each attack lasts (default 30)")
    p.add_argument("--part", choices=["checks", "attack", "kill"], help="run only this part (default: all three)")
    p.add_argument("--server-cores", help="cores for the board and its checkers, as taskset takes them "
                   "(default: all this process may use but the client's)")
    p.add_argument("--client-cores", help="cores for the clients and this script (default: a quarter of those this "
                   "process may use, at least one, the last ones)")
    args = p.parse_args()
    allowed = sorted(os.sched_getaffinity(0))
    client_cores = cores_of(args.client_cores) if args.client_cores else allowed[-max(1, len(allowed) // 4):]
    server_cores = (cores_of(args.server_cores) if args.server_cores
                    else [c for c in allowed if c not in client_cores])
    if not server_cores or set(server_cores) & set(client_cores):
        p.error("the board's cores and the clients' must be apart: %s and %s"
                % (cores_text(server_cores), cores_text(client_cores)))
    print("the board and its checkers on cores %s (all cores: %d), ochimono-sim on core %d, the clients and this "
          "script on cores %s" % (cores_text(server_cores), len(server_cores), server_cores[0],
                                  cores_text(client_cores)), flush=True)
    os.sched_setaffinity(0, client_cores)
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

    sim_cpu = sim_speed(sim, files, idle, server_cores[0])
    sim_rate = len(files) / sim_cpu
    print("ochimono-sim: %d files in %.3f s of CPU on one core, its process start left out: %.0f runs per second"
          % (len(files), sim_cpu, sim_rate), flush=True)

    kinds = [args.only] if args.only else ["sqlite", "postgresql"]
    for kind in kinds:
        pg = board.Postgres() if kind == "postgresql" else None
        try:
            if args.part in (None, "checks"):
                checks_per_second(program, kind, pg, folder, texts, sim_rate, server_cores, client_cores)
            if args.part in (None, "attack"):
                for limits in ([], UNLIMITED):
                    under_attack(program, kind, pg, folder, texts, worst, args.attack_seconds, limits, server_cores)
            if args.part in (None, "kill"):
                kill_run(program, kind, pg, folder, texts, server_cores)
        finally:
            if pg:
                pg.stop()


def pg_database(pg, name):
    pg.run(["/usr/bin/psql", "-q", "-h", pg.dir, "-U", "board", "-d", "postgres", "-c", "CREATE DATABASE " + name])
    return pg.url.replace("/postgres?", "/%s?" % name)


def kill_run(program, kind, pg, folder, texts, server_cores):
    """kill -9 while 8 clients submit; then every game answered 201 is there."""
    import json
    db = pg_database(pg, "killed") if pg else os.path.join(folder, "killed.sqlite")
    b = board.Board(program, db, *UNLIMITED, prefix=["taskset", "-c", cores_text(server_cores)])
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
