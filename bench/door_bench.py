#!/usr/bin/env python3
"""The board's front door beside nginx on the same machine, on 127.0.0.1:
answers per second and p50/p99 for GET /api/top at 1, 8 and 64 kept-alive
connections (ochimono-http-load, Beast's client, one thread a connection),
and nginx serving the same bytes as a static file as the anchor; then the
honest p99 while 500 connections from other 127.0.0.x addresses each send a
byte every 5 s. Figures only: nothing is asserted.

usage: door_bench.py BUILD [--seconds S]
BUILD holds ochimono-board, ochimono-sim and ochimono-http-load (the bench
preset: cmake --preset bench && cmake --build build-bench --target
ochimono-board ochimono-sim ochimono-http-load)."""
import argparse
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "front_ends", "board"))
sys.path.insert(0, os.path.join(here, "..", "tests", "support"))
import board  # noqa: E402
import nginx  # noqa: E402
import recordings  # noqa: E402


def load(build, port, path, connections, seconds):
    out = subprocess.run([os.path.join(build, "bench", "ochimono-http-load"), "127.0.0.1", str(port), path, str(connections),
                          str(seconds)], stdout=subprocess.PIPE, check=True, text=True).stdout
    return json.loads(out)


class SlowClients:
    """count connections from 127.0.0.2 on, 4 an address, each sending one
    header byte every 5 s, opened again when the server closes one."""
    REQUEST = b"GET /api/top HTTP/1.1\r\nHost: b\r\nX-Slow: " + b"y" * 1000

    def __init__(self, port, count):
        self.port, self.count, self.stop = port, count, False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def open(self, i):
        s = socket.socket()
        s.bind(("127.0.0.%d" % (2 + i // 4), 0))
        s.connect(("127.0.0.1", self.port))
        s.setblocking(False)
        return [s, 0]

    def run(self):
        held = [self.open(i) for i in range(self.count)]
        while not self.stop:
            for i, slot in enumerate(held):
                s, sent = slot
                try:
                    s.send(self.REQUEST[sent % len(self.REQUEST):][:1])
                    slot[1] += 1
                    if s.recv(4096) == b"":
                        raise ConnectionResetError
                except BlockingIOError:
                    pass
                except OSError:
                    s.close()
                    try:
                        held[i] = self.open(i)
                    except OSError:
                        pass
            for _ in range(50):
                if self.stop:
                    break
                time.sleep(0.1)
        for s, _ in held:
            s.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=5)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="door-bench-")
    os.chmod(folder, 0o755)
    b = board.Board(os.path.join(args.build, "ochimono-board"), os.path.join(folder, "board.sqlite"),
                    "--submissions-per-minute", "1000", "--max-connections", "2000",
                    "--connections-per-address", "64")  # the load comes from 127.0.0.1 alone
    for seed in range(1, 11):
        b.submit(recordings.make(os.path.join(args.build, "ochimono-sim"), seed, 60000), "player %d" % seed)
    static = os.path.join(folder, "static")
    os.mkdir(static)
    os.chmod(static, 0o755)
    with open(os.path.join(static, "top.json"), "wb") as f:
        f.write(b.request("GET", "/api/top")[2])
    port = nginx.free_port()
    anchor = nginx.Nginx(folder, "server {\n    listen 127.0.0.1:%d;\n    keepalive_requests 1000000;\n"
                         "    location / { root %s; }\n}\n" % (port, static), port, worker_connections=4096)
    try:
        print("GET /api/top (%d bytes), kept-alive connections, %.0f s each" %
              (os.path.getsize(os.path.join(static, "top.json")), args.seconds))
        print("%-34s %12s %10s %10s" % ("", "answers/s", "p50 ms", "p99 ms"))
        for connections in (1, 8, 64):
            for name, server_port, path in (("ochimono-board", b.port, "/api/top"),
                                            ("nginx, the same bytes as a file", port, "/top.json")):
                r = load(args.build, server_port, path, connections, args.seconds)
                print("%-34s %12.0f %10.3f %10.3f%s" % ("%s, %d" % (name, connections), r["per_second"],
                                                        r["p50_us"] / 1000, r["p99_us"] / 1000,
                                                        "  (%d failed)" % r["failed"] if r["failed"] else ""))
        for name, server_port, path in (("ochimono-board", b.port, "/api/top"), ("nginx", port, "/top.json")):
            slow = SlowClients(server_port, 500)
            time.sleep(2)
            r = load(args.build, server_port, path, 1, max(args.seconds, 20))
            slow.stop = True
            slow.thread.join()
            print("%-34s %12.0f %10.3f %10.3f%s" % ("%s, 1 honest beside 500 slow" % name, r["per_second"],
                                                    r["p50_us"] / 1000, r["p99_us"] / 1000,
                                                    "  (%d failed)" % r["failed"] if r["failed"] else ""))
    finally:
        anchor.stop()
        b.stop()


if __name__ == "__main__":
    main()
