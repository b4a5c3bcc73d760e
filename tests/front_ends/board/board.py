"""Drives a real ochimono-board over HTTP: started on a free port of
127.0.0.1, on an SQLite file or a PostgreSQL database, stopped by signal."""
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77  # ctest reports this status as skipped


class Board:
    """log: the lines the server has written on standard error, its log,
    read as they come (a server whose log is not read would stop).
    prefix: a command that runs the board (such as strace)."""

    def __init__(self, program, db, *options, prefix=()):
        self.program, self.db, self.options, self.prefix = program, db, list(options), list(prefix)
        self.process = None
        self.start()

    def start(self):
        command = self.prefix + [self.program, "--listen", "127.0.0.1:0", "--db", self.db] + self.options
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
        line = self.process.stderr.readline()
        found = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", line)
        if not found:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the board did not start: its first line is %r" % line)
        self.port = int(found.group(1))
        self.log = [line]
        self.reader = threading.Thread(target=self.read_log, args=(self.process.stderr, self.log), daemon=True)
        self.reader.start()

    @staticmethod
    def read_log(stream, log):
        for line in stream:
            log.append(line)

    def stop(self, sig=signal.SIGTERM):
        """Stops the server by the signal; returns its exit status."""
        self.process.send_signal(sig)
        status = self.process.wait(timeout=60)
        self.reader.join(timeout=10)
        self.process.stderr.close()
        return status

    def memory_kib(self, field):
        """VmRSS (resident now) or VmHWM (its peak) of the server, in KiB."""
        with open("/proc/%d/status" % self.process.pid) as f:
            return next(int(line.split()[1]) for line in f if line.startswith(field + ":"))

    def request(self, method, path, body=None, headers=None, timeout=60):
        """(status, headers, body bytes) of one request on a connection of its own."""
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            c.close()

    def submit(self, text, name="player"):
        """(status, JSON answer) of a submission."""
        from urllib.parse import quote
        body = text.encode() if isinstance(text, str) else text
        status, headers, data = self.request("POST", "/api/games?name=" + quote(name, safe=""), body,
                                             {"Content-Type": "text/plain"})
        assert headers.get("content-type") == "application/json", headers
        assert data.count(b"\n") == 1 and data.endswith(b"\n"), "not one JSON line: %r" % data
        return status, json.loads(data)

    def get_json(self, path):
        status, headers, data = self.request("GET", path)
        return status, json.loads(data)


def run_as_unprivileged():
    """The command prefix that runs a program as an unprivileged user when we
    are root (PostgreSQL refuses to run as root), and that user's name."""
    if os.geteuid() != 0:
        return [], None
    for user in ("postgres", "nobody"):
        try:
            import pwd
            pwd.getpwnam(user)
        except KeyError:
            continue
        return ["setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "--"], user
    return None, None


def postgres_bin():
    """Where PostgreSQL's server programs are: pg_config's folder, else the
    newest version's that Debian installed; None when there are none."""
    try:
        folder = subprocess.run(["pg_config", "--bindir"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True).stdout.strip()
    except FileNotFoundError:
        folder = ""
    if folder and os.access(os.path.join(folder, "initdb"), os.X_OK):
        return folder
    import glob
    found = [os.path.dirname(p) for p in glob.glob("/usr/lib/postgresql/*/bin/initdb") if os.access(p, os.X_OK)]
    version = lambda folder: [int(part) if part.isdigit() else 0 for part in folder.split("/")[4].split(".")]  # noqa: E731
    return max(found, key=version) if found else None


class Postgres:
    """A PostgreSQL server of its own in a temporary folder, on a Unix socket
    there; url is what --db takes."""

    def __init__(self):
        self.BIN = postgres_bin() or "/nonexistent"
        bins = [os.path.join(self.BIN, "initdb"), os.path.join(self.BIN, "pg_ctl")]
        if not all(os.access(b, os.X_OK) for b in bins) or not shutil.which("setpriv"):
            print("SKIP: PostgreSQL's initdb and pg_ctl (package postgresql) are not installed")
            sys.exit(SKIP)
        self.prefix, user = run_as_unprivileged()
        if self.prefix is None:
            print("SKIP: no unprivileged user to run PostgreSQL as")
            sys.exit(SKIP)
        self.dir = tempfile.mkdtemp(prefix="board-pg-")
        os.chmod(self.dir, 0o755)
        if user:
            shutil.chown(self.dir, user, user)
        self.data = os.path.join(self.dir, "data")
        self.run([bins[0], "-D", self.data, "-A", "trust", "-U", "board", "--no-sync"])
        self.start()
        self.url = "postgresql:///postgres?host=%s&user=board" % self.dir

    def start(self):
        self.run([os.path.join(self.BIN, "pg_ctl"), "-D", self.data, "-l", os.path.join(self.dir, "log"), "-w", "-o",
                  "-k %s -c listen_addresses='' -c fsync=on" % self.dir, "start"])

    def run(self, command):
        subprocess.run(self.prefix + command, check=True, stdout=subprocess.DEVNULL, cwd=self.dir)

    def halt(self):
        """Stops the server, its data kept: start() starts it again."""
        self.run([os.path.join(self.BIN, "pg_ctl"), "-D", self.data, "-m", "fast", "-w", "stop"])

    def stop(self):
        self.halt()
        shutil.rmtree(self.dir, ignore_errors=True)


class Databases:
    """A fresh database for each case, of one kind: "sqlite", a file in a
    folder of its own, or "postgresql", a database of a server of its own."""

    def __init__(self, kind, prefix="board-test-"):
        self.postgres = Postgres() if kind == "postgresql" else None
        self.folder = tempfile.mkdtemp(prefix=prefix)
        self.made = 0

    def fresh(self):
        """What --db takes for a database of its own."""
        self.made += 1
        if self.postgres:
            name = "board%d" % self.made
            self.postgres.run(["/usr/bin/psql", "-q", "-h", self.postgres.dir, "-U", "board", "-d", "postgres",
                               "-c", "CREATE DATABASE %s" % name])
            return self.postgres.url.replace("/postgres?", "/%s?" % name)
        return os.path.join(self.folder, "board%d.sqlite" % self.made)

    def sql(self, db, statement):
        """Runs statement on db, one that fresh made, as an admin would."""
        if self.postgres:
            name = db.split("/")[3].split("?")[0]
            self.postgres.run(["/usr/bin/psql", "-q", "-h", self.postgres.dir, "-U", "board", "-d", name,
                               "-v", "ON_ERROR_STOP=1", "-c", statement])
        else:
            import sqlite3
            with sqlite3.connect(db) as connection:
                connection.execute(statement)
            connection.close()

    def stop(self):
        if self.postgres:
            self.postgres.stop()
        shutil.rmtree(self.folder, ignore_errors=True)
