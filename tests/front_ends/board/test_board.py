#!/usr/bin/env python3
"""ochimono-board over HTTP, on a real database: games checked by replay,
ranked and read back; forged, cut and bad submissions refused with a reason
and nothing stored; the limits; a stop by signal that answers what runs.

usage: test_board.py BOARD SIM [sqlite|postgresql]"""
import base64
import gzip
import os
import signal
import socket
import sqlite3
import sys
import tempfile
import zlib

import board
import recordings
from cases import check, run_cases, wait_until

BOARD, SIM = sys.argv[1], sys.argv[2]
KIND = sys.argv[3] if len(sys.argv) > 3 else "sqlite"
postgres = board.Postgres() if KIND == "postgresql" else None
folder = tempfile.mkdtemp(prefix="board-test-")
database_number = 0


def fresh_db():
    """A database of its own for one case."""
    global database_number
    database_number += 1
    if postgres:
        name = "board%d" % database_number
        postgres.run(["/usr/bin/psql", "-q", "-h", postgres.dir, "-U", "board", "-d", "postgres", "-c",
                      "CREATE DATABASE %s" % name])
        return postgres.url.replace("/postgres?", "/%s?" % name)
    return os.path.join(folder, "board%d.sqlite" % database_number)


def start(*options, db=None):
    return board.Board(BOARD, db or fresh_db(), *options)


# Short sessions check fast; each seed is another game.
GAMES = [recordings.make(SIM, seed, 60000) for seed in range(1, 5)]


def figures(text):
    """Score, lines and level that the closing screen shows, read as a player reads them."""
    rows = [line[2:] for line in text.splitlines() if line.startswith("# |")]
    number = lambda row: int("".join(c for c in rows[row][10:26] if c.isdigit()))  # noqa: E731
    return number(10), number(18), number(16)


def case_ranked_and_read():
    b = start()
    try:
        answers = []
        for i, text in enumerate(GAMES):
            status, a = b.submit(text, "player %d" % i)
            check(status == 201, "game %d: status %d %r" % (i, status, a))
            check((a["score"], a["lines"], a["level"]) == figures(text),
                  "game %d: %r, its screen shows %r" % (i, a, figures(text)))
            answers.append(a)
        status, top = b.get_json("/api/top?limit=10")
        check(status == 200 and len(top) == len(GAMES), "top: %d %r" % (status, top))
        check([g["score"] for g in top] == sorted((a["score"] for a in answers), reverse=True),
              "not best first: %r" % top)
        for rank, game in enumerate(top, 1):
            a = next(a for a in answers if a["id"] == game["id"])
            status, again = b.submit(GAMES[answers.index(a)], "someone else")
            check(status == 200 and again["id"] == a["id"] and again["rank"] == rank,
                  "resubmitted: %d %r, expected id %d rank %d" % (status, again, a["id"], rank))
            status, one = b.get_json("/api/games/%d" % a["id"])
            check(status == 200 and one == game, "game %d: %r, top has %r" % (a["id"], one, game))
            check(one["name"] == "player %d" % answers.index(a), "the first name stays: %r" % one)
            closing_time = int(next(l for l in GAMES[answers.index(a)].splitlines() if l.startswith("# @ "))[4:])
            check(one["played_ms"] == closing_time and one["time"] == 1766000000 + answers.index(a) + 1 and one["version"],
                  "figures not the replay's: %r" % one)
            status, headers, text = b.request("GET", "/api/games/%d/recording" % a["id"])
            check(status == 200 and text.decode() == GAMES[answers.index(a)], "recording %d not as sent" % a["id"])
        status, top = b.get_json("/api/top?limit=2")
        check(len(top) == 2, "limit 2 gave %d" % len(top))
        for bad in ("0", "101", "x", "-1"):
            status, answer = b.get_json("/api/top?limit=" + bad)
            check(status == 400 and "limit" in answer["error"], "limit=%s: %d %r" % (bad, status, answer))
        status, answer = b.get_json("/api/games/999")
        check(status == 404 and answer == {"error": "no such game"}, "no game 999: %d %r" % (status, answer))
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")


def case_page_escapes_names():
    site = tempfile.mkdtemp(dir=folder)
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write("<!DOCTYPE html><title>page</title>")
    with open(os.path.join(site, ".secret"), "w") as f:
        f.write("not served")
    script = b"console.log('the page');\n" * 10
    zipped = gzip.compress(script)
    for name, data in (("ochimono.js", script), ("ochimono.js.gz", zipped)):
        with open(os.path.join(site, name), "wb") as f:
            f.write(data)
    b = start("--site", site)
    try:
        evil = "<script>x</script>&\"'"
        check(b.submit(GAMES[0], evil)[0] == 201, "not stored")
        status, headers, page = b.request("GET", "/")
        page = page.decode()
        check(status == 200 and "<script>" not in page and "&lt;script&gt;x&lt;/script&gt;&amp;&quot;&#39;" in page,
              "the name is not escaped in the page")
        policy = headers.get("content-security-policy", "")
        check("default-src 'none'" in policy and "script-src" not in policy, "no strict policy: %r" % policy)
        check('href="/watch/1"' in page, "no Watch link")
        status, headers, _ = b.request("GET", "/watch/1")
        location = headers.get("location", "")
        check(status == 303 and location.startswith("/game/#rec="), "watch: %d %r" % (status, location))
        # The link is the page's share link: base64url of raw deflate, then the text's CRC-32.
        data, crc = location[len("/game/#rec="):].split(".")
        text = zlib.decompress(base64.urlsafe_b64decode(data + "=" * (-len(data) % 4)), -15)
        check(text.decode() == GAMES[0] and crc == "%08x" % zlib.crc32(text), "the Watch link holds another recording")
        status, headers, body = b.request("GET", "/game/")
        check(status == 200 and b"page" in body and "wasm-unsafe-eval" in headers.get("content-security-policy", ""),
              "the game's page is not served: %d" % status)
        # Beside a file its gzip, for a client that takes it; HEAD as GET without the body.
        for method, accept, encoding, body in [("GET", "gzip, deflate", "gzip", zipped), ("GET", "", None, script),
                                               ("GET", "gzip;q=0", None, script), ("HEAD", "gzip", "gzip", b"")]:
            status, headers, got = b.request(method, "/game/ochimono.js", headers={"Accept-Encoding": accept})
            check(status == 200 and headers.get("content-encoding") == encoding and got == body and
                  headers.get("vary") == "Accept-Encoding" and headers.get("content-type", "").startswith("text/javascript"),
                  "%s with Accept-Encoding %r: %d %r, %d bytes" % (method, accept, status, headers, len(got)))
        status, headers, got = b.request("HEAD", "/game/ochimono.js")
        check(int(headers.get("content-length", -1)) == len(script) and got == b"", "HEAD's length: %r" % headers)
        status, headers, got = b.request("HEAD", "/api/top")
        check(status == 200 and int(headers.get("content-length", -1)) == len(b.request("GET", "/api/top")[2]) and
              got == b"", "HEAD /api/top: %d %r" % (status, headers))
        for path in ("/game/../" + os.path.basename(site) + "/index.html", "/game/%2e%2e/etc/passwd", "/game/.secret",
                     "/game/index.html/", "/game//index.html"):
            check(b.request("GET", path)[0] == 404, "%s is served" % path)
        check(b.get_json("/healthz") == (200, {"ok": True}), "healthz")
    finally:
        b.stop()


def forged(text, how):
    lines = text.splitlines(keepends=True)
    if how == "score changed":
        i = next(i for i, line in enumerate(lines) if line.startswith("# |")) + 10
        row = lines[i]
        digit = next(k for k in range(len(row)) if row[k].isdigit() and k > 10)
        lines[i] = row[:digit] + str((int(row[digit]) + 1) % 10) + row[digit + 1:]
    elif how == "closing screen changed":
        i = next(i for i, line in enumerate(lines) if line.startswith("# |")) + 20
        lines[i] = lines[i].replace(" ", "x", 1)
    elif how == "key line moved":
        i = next(i for i, line in enumerate(lines) if line == "at 300 down space\n")
        lines[i] = "at 1300 down space\n"
    elif how == "cut short":
        lines = [line for line in lines if not line.startswith("at") or not line.rstrip().endswith("end")]
        lines = [line for line in lines if not line.startswith("# ")]
    elif how == "closing removed":
        lines = [line for line in lines if not line.startswith("# ") or "recording:" in line]
    elif how == "end moved":
        i = next(i for i, line in enumerate(lines) if line.rstrip().endswith(" end"))
        lines[i] = "at %d end\n" % (int(lines[i].split()[1]) + 500)
    elif how == "a line after the closing":
        lines.append("at 999999 down left\n")
    elif how == "cut mid-line":
        return text[:len(text) // 2]
    return "".join(lines)


REFUSED = [
    # (what is sent, name, status, words of the reason)
    ("score changed", "p", 422, "closing screen differs"),
    ("closing screen changed", "p", 422, "closing screen differs"),
    ("key line moved", "p", 422, "closing screen differs"),
    ("end moved", "p", 422, "closing screen differs"),
    ("a line after the closing", "p", 422, "closing screen differs"),
    ("cut short", "p", 422, "cut"),
    ("closing removed", "p", 422, "cut"),
    ("cut mid-line", "p", 422, "cut"),
]

RAW = [
    ("", "p", 422, "not a recording"),
    ("hello\n", "p", 422, "not a recording"),
    ("at 100 down space\nat 200 end\n", "p", 422, "not a recording"),
    ("recording 2 ochimono 9\nat 100 end\n", "p", 422, "not a recording"),
    ("recording 1 ochimono 1.0.0\nfail register 1\nat 100 end\n", "p", 422, "fail"),
    ("recording 1 ochimono 1.0.0\nat 100 dump\nat 200 end\n", "p", 422, "dump"),
    ("recording 1 ochimono 1.0.0\nat 99999999 end\n# ochimono-sim ends this recording with:\n", "p", 422, "too long"),
    ("\xff\xfe", "p", 422, "not a recording"),
]


def quit_at_title():
    body = recordings.HEADER + "time 5\nat 300 down q\nat 400 up q\nat 2000 end\n"
    return recordings.close(SIM, body)


def case_refusals_store_nothing():
    b = start("--submissions-per-minute", "1000")
    try:
        cases = [(forged(GAMES[1], how), name, status, words, how) for how, name, status, words in REFUSED]
        cases += [(text, name, status, words, repr(text[:30])) for text, name, status, words in RAW]
        cases += [
            (quit_at_title(), "p", 422, "no score", "Q at the title"),
            ("x" * (4 * 1024 * 1024 + 1), "p", 413, "too big", "4 MiB and a byte"),
            (GAMES[1], "x" * 25, 400, "name too long", "25 characters"),
            (GAMES[1], "\u00e9" * 25, 400, "name too long", "25 two-byte characters"),
            (GAMES[1], "", 400, "bad name", "no name"),
            (GAMES[1], "   ", 400, "bad name", "only spaces"),
            (GAMES[1], "a\nb", 400, "control", "a newline"),
            (GAMES[1], "a\u202eb", 400, "control", "a right-to-left override"),
        ]
        for text, name, status, words, what in cases:
            got, answer = b.submit(text, name)
            check(got == status and words in answer.get("error", ""),
                  "%s: %d %r, expected %d with %r" % (what, got, answer, status, words))
        status, _, data = b.request("POST", "/api/games?name=p", GAMES[1].encode(), {"Content-Type": "image/png"})
        check(status == 415, "an image type: %d" % status)
        status, _, data = b.request("POST", "/api/games?name=%ff", GAMES[1].encode(), {"Content-Type": "text/plain"})
        check(status == 400 and b"UTF-8" in data, "a name not UTF-8: %d %r" % (status, data))
        status, _, data = b.request("POST", "/api/games", GAMES[1].encode(), {"Content-Type": "text/plain"})
        check(status == 400 and b"no name" in data, "no name at all: %d %r" % (status, data))
        status, top = b.get_json("/api/top")
        check(top == [], "refused games were stored: %r" % top)
        check(b.submit(GAMES[1], "\u00e9" * 24)[0] == 201, "24 characters refused; the server is not well")
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")


def case_rate_and_limits():
    b = start("--submissions-per-minute", "2", "--timeout", "1")
    try:
        check(b.submit(GAMES[0])[0] == 201 and b.submit(GAMES[1])[0] == 201, "the first two are not taken")
        status, headers, data = b.request("POST", "/api/games?name=p", GAMES[2].encode(), {"Content-Type": "text/plain"})
        check(status == 429 and int(headers.get("retry-after", "0")) > 0 and b"too many" in data,
              "a third at once: %d %r %r" % (status, headers, data))
        status, top = b.get_json("/api/top")
        check(len(top) == 2, "the refused one was stored")
        status, _, data = b.request("GET", "/api/top", headers={"X-Big": "y" * 20000})
        check(400 <= status < 500, "a 20 kB header: %d" % status)
        # A client that sends half a request and waits: the server hangs up on it.
        s = socket.create_connection(("127.0.0.1", b.port))
        s.sendall(b"POST /api/games?name=p HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nrec")
        s.settimeout(60)
        closed = False
        try:
            while not closed:
                closed = s.recv(4096) == b""
        except socket.timeout:
            pass
        s.close()
        check(closed, "a slow client is not dropped")
        check(b.get_json("/api/top")[0] == 200, "the server is not well after the limits")
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")


def case_stop_answers_running():
    """SIGTERM while a submission is being read: it is answered, stored, and
    there when the board starts again; then the board exits 0."""
    db = fresh_db()
    b = start(db=db)
    answer = {}
    text = GAMES[3].encode()
    s = socket.create_connection(("127.0.0.1", b.port))
    s.sendall(b"POST /api/games?name=late HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
              b"Content-Length: %d\r\n\r\n" % len(text) + text[:100])
    # Connections are accepted in turn: once a later one is answered, this one is being read.
    wait_until(lambda: b.get_json("/api/top")[0] == 200, what="the board answers")
    b.process.send_signal(signal.SIGTERM)
    s.sendall(text[100:])
    s.settimeout(60)
    reply = b""
    while b"\r\n\r\n" not in reply or not reply.endswith(b"\n"):
        chunk = s.recv(65536)
        if not chunk:
            break
        reply += chunk
    s.close()
    check(reply.startswith(b"HTTP/1.1 201"), "the running submission was not answered: %r" % reply[:200])
    status = b.process.wait(timeout=60)
    check(status == 0, "exit status %d after SIGTERM" % status)
    b = start(db=db)
    try:
        top = b.get_json("/api/top")[1]
        check([g["name"] for g in top] == ["late"], "not there after the restart: %r" % top)
    finally:
        b.stop()


def case_kill_keeps_answered():
    """kill -9 after answers: every game answered 201 is there after a restart."""
    if postgres:
        db = fresh_db()
    else:
        db = os.path.join(folder, "killed.sqlite")
    b = start(db=db)
    ids = [b.submit(text, "k")[1]["id"] for text in GAMES]
    b.stop(signal.SIGKILL)
    b = start(db=db)
    try:
        top = b.get_json("/api/top?limit=100")[1]
        check(sorted(g["id"] for g in top) == sorted(ids), "lost games: %r, answered %r" % (top, ids))
    finally:
        b.stop()
    if not postgres:
        with sqlite3.connect(db) as c:
            check(c.execute("PRAGMA integrity_check").fetchone()[0] == "ok", "the database is damaged")
            check(c.execute("SELECT MAX(version) FROM schema_version").fetchone()[0] == 1, "schema not versioned")


def case_newer_schema_refused():
    db = fresh_db()
    start(db=db).stop()
    if postgres:
        postgres.run(["/usr/bin/psql", "-q", "-h", postgres.dir, "-U", "board", "-d", db.split("/")[3].split("?")[0],
                      "-c", "INSERT INTO schema_version VALUES (99)"])
    else:
        with sqlite3.connect(db) as c:
            c.execute("INSERT INTO schema_version VALUES (99)")
    import subprocess
    r = subprocess.run([BOARD, "--listen", "127.0.0.1:0", "--db", db], stderr=subprocess.PIPE, text=True, timeout=60)
    check(r.returncode == 1 and "newer than this program's" in r.stderr, "a newer schema: %d %r" % (r.returncode, r.stderr))


def case_two_servers_share_one_database():
    """Servers keep no state of their own: two on one database are one board."""
    db = fresh_db()
    a, b = start(db=db), start(db=db)
    try:
        status, first = a.submit(GAMES[0], "on a")
        check(status == 201, "on a: %d %r" % (status, first))
        status, second = b.submit(GAMES[1], "on b")
        check(status == 201, "on b: %d %r" % (status, second))
        status, again = b.submit(GAMES[0], "again on b")
        check(status == 200 and again["id"] == first["id"], "the same game on the other server: %d %r" % (status, again))
        tops = [server.get_json("/api/top")[1] for server in (a, b)]
        check(tops[0] == tops[1] and {g["name"] for g in tops[0]} == {"on a", "on b"}, "the two boards differ: %r" % tops)
    finally:
        a.stop()
        b.stop()


def case_command_line():
    import subprocess

    def run(*args):
        r = subprocess.run([BOARD, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, timeout=60)
        return r.returncode, r.stdout, r.stderr

    status, out, err = run("--help")
    check(status == 0 and out.startswith("Usage: ochimono-board [OPTION]...") and "--listen" in out and "--db" in out,
          "--help: %d %r" % (status, out[:200]))
    # The routes as the help lists them: each in the docs and the manual page.
    routes = [" ".join(line.split()[:2]) for line in out.split("What it answers")[1].split("Limits")[0].splitlines()[1:]]
    check(len(routes) > 5 and all(r.split()[0] in ("GET", "POST") for r in routes), "the help's routes: %r" % routes)
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "doc")
    for doc in ("board.md", "ochimono-board.6.in"):
        with open(os.path.join(source, doc)) as f:
            text = f.read().replace("\\-", "-").replace("\\fB", "").replace("\\fR", "").replace("\\fI", "")
        missing = [r for r in routes if r not in text]
        check(not missing, "doc/%s lacks the routes %r" % (doc, missing))
    limits = [line.strip() for line in out.split("Limits besides the options:")[1].split("It stops")[0].splitlines()
              if line.strip()]
    check(len(limits) >= 3, "the help's limits: %r" % limits)
    for doc in ("board.md", "ochimono-board.6.in"):
        with open(os.path.join(source, doc)) as f:
            text = " ".join(f.read().replace("`", "").replace("\\-", "-").split())
        missing = [limit for limit in limits if limit not in text]
        check(not missing, "doc/%s lacks the limits %r" % (doc, missing))
    status, out, err = run("--version")
    check(status == 0 and out.startswith("ochimono-board ") and out.count("\n") == 1, "--version: %r" % out)
    for args, words in [(["--listen", "localhost"], "--listen takes ADDR:PORT"),
                        (["--listen", "127.0.0.1:65536"], "--listen takes ADDR:PORT"),
                        (["--threads", "0"], "--threads takes a number"),
                        (["--timeout", "x"], "--timeout takes a number"),
                        (["--threads", "100000000"], "--threads takes a number from 1 to 256"),
                        (["--max-connections", "2147483648"], "--max-connections takes a number"),
                        (["--timeout", "3601"], "--timeout takes a number from 1 to 3600"),
                        (["--trust-proxy", "10.0.0.1,proxy"], "--trust-proxy takes addresses"),
                        (["--nope"], "unknown option")]:
        status, out, err = run(*args)
        check(status == 2 and words in err and out == "", "%r: %d %r" % (args, status, err))
    # Databases that cannot be used: refused before listening, in the database's own words.
    damaged = os.path.join(folder, "damaged.sqlite")
    with open(damaged, "wb") as f:
        f.write(bytes(range(256)) * 64)
    prefix, user = board.run_as_unprivileged()
    read_only = os.path.join(tempfile.mkdtemp(dir=folder), "read-only.sqlite")
    start(db=read_only).stop()
    os.chmod(read_only, 0o444)
    os.chmod(os.path.dirname(read_only), 0o777)
    os.chmod(folder, 0o755)
    for db, words, command in [
        (os.path.join(folder, "no", "such", "dir.sqlite"), "cannot open the database", []),
        (damaged, "file is not a database", []),
        ("postgresql://board@127.0.0.1:1/board", "Connection refused", []),
        (read_only, "attempt to write a readonly database", prefix),
    ]:
        if command is None:
            continue  # root, and no unprivileged user to run as: a read-only file is writable to root
        r = subprocess.run(command + [BOARD, "--listen", "127.0.0.1:0", "--db", db], stdin=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True, timeout=60)
        check(r.returncode == 1 and words in r.stderr and "listening" not in r.stderr,
              "the database %s: %d %r" % (os.path.basename(db), r.returncode, r.stderr))
    b = start()
    try:
        status, out, err = run("--listen", "127.0.0.1:%d" % b.port, "--db", fresh_db())
        check(status == 1 and "cannot listen on 127.0.0.1:%d: Address already in use" % b.port in err and
              "listening" not in err, "an address in use: %d %r" % (status, err))
    finally:
        b.stop()


def case_health_follows_the_database():
    """/healthz answers 503 while the database does not, 200 again once it
    does. On PostgreSQL only: an SQLite file open in the server cannot be
    made to stop answering from outside."""
    b = start()
    try:
        check(b.get_json("/healthz") == (200, {"ok": True}), "healthz with the database up")
        postgres.halt()
        try:
            status, _ = b.get_json("/healthz")
            check(status == 503, "healthz with the database down: %d" % status)
        finally:
            postgres.start()
        wait_until(lambda: b.get_json("/healthz")[0] == 200, what="healthz once the database is back")
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")


try:
    run_cases([
        ("command line", case_command_line),
        ("ranked and read", case_ranked_and_read),
        ("page escapes names", case_page_escapes_names),
        ("refusals store nothing", case_refusals_store_nothing),
        ("rate and limits", case_rate_and_limits),
        ("stop answers running", case_stop_answers_running),
        ("kill keeps answered", case_kill_keeps_answered),
        ("newer schema refused", case_newer_schema_refused),
        ("two servers share one database", case_two_servers_share_one_database),
    ] + ([("health follows the database", case_health_follows_the_database)] if postgres else []))
finally:
    if postgres:
        postgres.stop()
