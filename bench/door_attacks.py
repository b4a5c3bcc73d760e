#!/usr/bin/env python3
"""The board's front door tried as an attacker and as an admin would, on
127.0.0.1 with default options (a fresh server for each row): what each
attack does to an honest client and to the server's memory (its peak RSS,
VmHWM), the keep-alive and fresh-connection speeds, the stop, and the
errors at start. Figures only: nothing is asserted.

usage: door_attacks.py BUILD
BUILD holds ochimono-board, ochimono-sim and bench/ochimono-http-load (the
bench preset)."""
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "front_ends", "board"))
sys.path.insert(0, os.path.join(here, "..", "tests", "support"))
import attacks  # noqa: E402
import board  # noqa: E402
import recordings  # noqa: E402

BUILD = sys.argv[1]
folder = tempfile.mkdtemp(prefix="door-attacks-")
count = [0]


def fresh(*options):
    count[0] += 1
    return board.Board(os.path.join(BUILD, "ochimono-board"), os.path.join(folder, "a%d.sqlite" % count[0]),
                       *options)


def row(what, result):
    print("| %s | %s |" % (what, result))
    sys.stdout.flush()


def honest(port, seconds, every, source="127.0.0.1"):
    """GET /api/top every `every` s on fresh connections: (answered, asked, slowest s)."""
    answered = asked = 0
    slowest = 0.0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        asked += 1
        t0 = time.monotonic()
        try:
            s = socket.socket()
            s.bind((source, 0))
            s.settimeout(15)
            s.connect(("127.0.0.1", port))
            s.sendall(b"GET /api/top HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n")
            if s.recv(12).startswith(b"HTTP/1.1 200"):
                answered += 1
            s.close()
        except OSError:
            pass
        slowest = max(slowest, time.monotonic() - t0)
        time.sleep(every)
    return answered, asked, slowest


def slow_connections(port, n, every, sources=None, seconds=30):
    """n connections each sending a header byte every `every` s; returns the
    seconds each stayed open (or `seconds` if still open at the end)."""
    held = []
    for i in range(n):
        s = socket.socket()
        if sources:
            s.bind((sources[i % len(sources)], 0))
        s.connect(("127.0.0.1", port))
        s.setblocking(False)
        held.append([s, time.monotonic(), None])
    start = time.monotonic()
    next_byte = start
    while time.monotonic() - start < seconds and any(h[2] is None for h in held):
        if time.monotonic() >= next_byte:
            next_byte += every
            for h in held:
                if h[2] is None:
                    try:
                        h[0].send(b"G")
                    except OSError:
                        h[2] = time.monotonic() - h[1]
        for h in held:
            if h[2] is None:
                try:
                    if h[0].recv(100) == b"":
                        h[2] = time.monotonic() - h[1]
                except BlockingIOError:
                    pass
                except OSError:
                    h[2] = time.monotonic() - h[1]
        time.sleep(0.05)
    for h in held:
        h[0].close()
    return [h[2] if h[2] is not None else seconds for h in held]


def attack_in_background(target, *args):
    result = {}
    t = threading.Thread(target=lambda: result.setdefault("r", target(*args)), daemon=True)
    t.start()
    return t, result


def send_and_answer(port, send, source="127.0.0.2"):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(30)
    s.connect(("127.0.0.1", port))
    t0 = time.monotonic()
    try:
        send(s)
    except OSError:
        pass
    try:
        data = s.recv(100)
    except OSError:
        data = b""
    s.close()
    status = data.split()[1].decode() if data.startswith(b"HTTP/") else "closed"
    return status, time.monotonic() - t0


def main():
    print("| what was tried | what happens now |\n|---|---|")
    # Slow header bytes from 8 connections (one address) beside an honest client.
    b = fresh()
    t, r = attack_in_background(slow_connections, b.port, 8, 5, ["127.0.0.2"], 30)
    a, asked, slowest = honest(b.port, 30, 0.5)
    t.join()
    row("8 connections each sending one header byte every 5 s; honest `GET /api/top` every 0.5 s for 30 s",
        "%d of %d answered, the slowest in %.3f s; the slow ones closed after %.1f to %.1f s" %
        (a, asked, slowest, min(r["r"]), max(r["r"])))
    kept = slow_connections(b.port, 1, 9, ["127.0.0.3"], 60)[0]
    row("a byte every 9 s", "closed after %.1f s (the whole request's deadline, 10 s)" % kept)
    b.stop()

    # Kept-alive connections that ask now and then.
    b = fresh()

    def keep_asking(stop):
        held = []
        for _ in range(8):
            s = socket.socket()
            s.bind(("127.0.0.2", 0))
            s.connect(("127.0.0.1", b.port))
            held.append(s)
        while not stop:
            for s in held:
                try:
                    s.sendall(b"GET /board.css HTTP/1.1\r\nHost: b\r\n\r\n")
                    s.recv(65536)
                except OSError:
                    pass
            time.sleep(4)
        for s in held:
            s.close()

    stop = []
    t = threading.Thread(target=keep_asking, args=(stop,), daemon=True)
    t.start()
    a, asked, slowest = honest(b.port, 10, 0.5)
    stop.append(True)
    t.join()
    row("8 keep-alive connections asking for `/board.css` every 4 s", "%d of %d honest answered, the slowest in "
        "%.3f s" % (a, asked, slowest))
    b.stop()

    # Idle connections.
    b = fresh()
    idle = []
    for i in range(200):
        s = socket.socket()
        s.bind(("127.0.0.%d" % (2 + i // 16), 0))
        s.connect(("127.0.0.1", b.port))
        idle.append(s)
    a, asked, slowest = honest(b.port, 10, 0.5)
    row("200 idle connections (from 13 addresses)", "%d of %d honest answered, the slowest in %.3f s" %
        (a, asked, slowest))
    for s in idle:
        s.close()
    b.stop()

    # Bodies and headers.
    for what, send, together in [("a chunked body of 256 MiB", attacks.chunked_flood, 1),
                                 ("`Content-Encoding: gzip`, %d KB inflating to 512 MiB, four at once" %
                                  (len(attacks.BOMB) // 1000), attacks.gzip_bomb, 4),
                                 ("a POST with no length, 128 MiB sent", attacks.no_length, 1),
                                 ("1,000,000 header lines (80 MB)", attacks.header_lines(1000000, 70), 1)]:
        b = fresh()
        idle_kib = b.memory_kib("VmRSS")
        results = [None] * together
        threads = [threading.Thread(target=lambda i=i: results.__setitem__(
            i, send_and_answer(b.port, send, "127.0.0.%d" % (2 + i)))) for i in range(together)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        peak = b.memory_kib("VmHWM")
        row(what, "%s in %.2f s; server RSS %d MB idle, peak %d MB" %
            (", ".join(r[0] for r in results), max(r[1] for r in results), idle_kib // 1024, peak // 1024))
        b.stop()

    # Speeds.
    b = fresh("--connections-per-address", "64")
    load = os.path.join(BUILD, "bench", "ochimono-http-load")
    for args, what in [(["1", "5"], "keep-alive, one connection"),
                       (["64", "5", "fresh"], "64 clients, one connection per request")]:
        r = json.loads(subprocess.run([load, "127.0.0.1", str(b.port), "/api/top"] + args, stdout=subprocess.PIPE,
                                      check=True, text=True).stdout)
        row(what, "%.0f requests/s, p50 %.3f ms, p99 %.3f ms, %d failed" %
            (r["per_second"], r["p50_us"] / 1000, r["p99_us"] / 1000, r["failed"]))
    b.stop()

    # The stop.
    b = fresh()
    s = socket.socket()
    s.connect(("127.0.0.1", b.port))
    s.sendall(b"GET /api/top HTTP/1.1\r\n")
    t0 = time.monotonic()
    b.process.send_signal(signal.SIGTERM)
    status = b.process.wait(timeout=60)
    row("SIGTERM with one slow client (mid-header)", "exit %d after %.1f s" % (status, time.monotonic() - t0))
    s.close()
    b = fresh("--submissions-per-minute", "1000")
    games = [recordings.make(os.path.join(BUILD, "ochimono-sim"), seed, 60000) for seed in range(200, 224)]
    clients = []
    for i, text in enumerate(games):
        c = socket.socket()
        c.bind(("127.0.0.%d" % (2 + i % 2), 0))
        c.connect(("127.0.0.1", b.port))
        body = text.encode()
        c.sendall(b"POST /api/games?name=s HTTP/1.1\r\nHost: b\r\nContent-Type: text/plain\r\n"
                  b"Content-Length: %d\r\n\r\n" % len(body) + body)
        clients.append(c)
    t0 = time.monotonic()
    b.process.send_signal(signal.SIGTERM)
    answers = [c.recv(12)[9:12].decode() or "none" for c in clients]
    status = b.process.wait(timeout=60)
    row("SIGTERM with 24 submissions sent whole", "%d of 24 answered (%s); exit %d after %.2f s" %
        (sum(a != "none" for a in answers), ", ".join("%d× %s" % (answers.count(a), a) for a in sorted(set(answers))),
         status, time.monotonic() - t0))

    # The log and the errors at start.
    b = fresh()
    b.request("GET", "/api/top?limit=3")
    b.submit("not a recording", "secret name")
    b.stop()
    row("the log", "<br>".join("`%s`" % line.strip() for line in b.log[:3]))
    run = os.path.join(BUILD, "ochimono-board")
    b = fresh()
    damaged = os.path.join(folder, "damaged.sqlite")
    with open(damaged, "wb") as f:
        f.write(bytes(range(256)) * 64)
    for what, args in [("port taken", ["--listen", "127.0.0.1:%d" % b.port, "--db", os.path.join(folder, "p.sqlite")]),
                       ("damaged SQLite file", ["--listen", "127.0.0.1:0", "--db", damaged]),
                       ("`--threads 100000000`", ["--threads", "100000000"])]:
        r = subprocess.run([run] + args, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=30)
        row(what, "status %d: `%s`" % (r.returncode, r.stderr.strip().splitlines()[0]))
    b.stop()


main()
