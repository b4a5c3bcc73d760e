#!/usr/bin/env python3
"""ochimono-board over HTTP, on a real database: games checked by replay,
ranked and read back; forged, cut and bad submissions refused with a reason
and nothing stored; the limits; a stop by signal that answers what runs.

usage: test_board.py BOARD SIM [sqlite|postgresql]"""
import base64
import gzip
import json
import os
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import zlib

import board
import recordings
from cases import Skipped, check, run_cases, wait_until

BOARD, SIM = sys.argv[1], sys.argv[2]
KIND = sys.argv[3] if len(sys.argv) > 3 else "sqlite"
# The sanitizers reserve far more address space than a checker's limit, so
# that build's checkers have none, and its case is left out.
SANITIZED = os.environ.get("OCHIMONO_SANITIZED") == "1"
if SANITIZED:
    print("left out: checker memory limit (a sanitizer build's checkers have no address-space limit)")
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


# Short sessions check fast; each seed is another game, one that scores.
GAMES = [text for text in (recordings.make(SIM, seed, 60000) for seed in range(1, 12))
         if recordings.score_of(text) > 0][:4]


def figures(text):
    """Score, lines and level that the closing screen shows, read as a player reads them."""
    rows = [line[2:] for line in text.splitlines() if line.startswith("# |")]
    number = lambda row: int("".join(c for c in rows[row][10:26] if c.isdigit()))  # noqa: E731
    return number(10), number(18), number(16)


def case_ranked_and_read():
    b = start()
    try:
        taken_from = int(time.time())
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
            status, headers, text = b.request("GET", "/api/games/%d/recording" % a["id"])
            closing_time = int(next(l for l in text.decode().splitlines() if l.startswith("# @ "))[4:])
            check(one["played_ms"] == closing_time and one["version"], "figures not the replay's: %r" % one)
            played = int(next(l for l in GAMES[answers.index(a)].splitlines() if l.startswith("time "))[5:])
            check(one["played_as_recorded"] == played,
                  "not the time the recording says: %r" % one)
            check(taken_from <= one["date"] <= time.time(), "not dated when the board took it: %r" % one)
            check(status == 200 and same_screen(text.decode(), GAMES[answers.index(a)]),
                  "recording %d does not replay to the screen of the one sent" % a["id"])
        status, top = b.get_json("/api/top?limit=2")
        check(len(top) == 2, "limit 2 gave %d" % len(top))
        for bad in ("0", "101", "x", "-1"):
            status, answer = b.get_json("/api/top?limit=" + bad)
            check(status == 400 and "limit" in answer["error"], "limit=%s: %d %r" % (bad, status, answer))
        status, answer = b.get_json("/api/games/999")
        check(status == 404 and answer == {"error": "no such game"}, "no game 999: %d %r" % (status, answer))
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")


def run_sim(text):
    """What ochimono-sim prints for a recording, and its status."""
    r = subprocess.run([SIM, "-"], input=text.encode(), stdout=subprocess.PIPE, timeout=120)
    return r.returncode, r.stdout.decode()


def same_screen(a, b):
    """Whether two recordings replay, through ochimono-sim, to the same end:
    the screen, its colours and the exit line, whatever the time."""
    (status_a, out_a), (status_b, out_b) = run_sim(a), run_sim(b)
    drop_time = lambda out: [line for line in out.splitlines() if not line.startswith("@ ")]  # noqa: E731
    return status_a == status_b == 0 and drop_time(out_a) == drop_time(out_b)


def body_of(text):
    """A recording's lines up to its end line, and its closing comments."""
    at = text.index(recordings.CLOSING_MARK)
    return text[:at], text[at:]


class Ticks:
    """Where the game's timer ticks in a recording's replay, as ochimono-sim
    tells it: with `fail register N` the program fails at its Nth
    registration, and its last screen says when; from there it ticks every
    10 ms."""

    def __init__(self, text, until):
        body, _ = body_of(text)
        header, rest = body.split("\n", 1)
        self.registrations = []
        while not self.registrations or self.registrations[-1] <= until:
            status, out = run_sim("%s\nfail register %d\n%s" % (header, len(self.registrations) + 1, rest))
            if status == 0:
                break
            self.registrations.append(int(out.split("\n", 1)[0][2:]))

    def between(self, t, later):
        """Whether t and later, t <= later, fall strictly between the same two
        ticks, with no registration at or between them."""
        grid = max(r for r in self.registrations if r <= t)
        if any(t <= r <= later for r in self.registrations):
            return False
        return (t - grid) % 10 != 0 and (later - grid) % 10 != 0 and (t - grid) // 10 == (later - grid) // 10


def key_lines(lines):
    for i, line in enumerate(lines):
        words = line.split()
        if len(words) >= 3 and words[0] == "at" and words[2] in ("down", "up") and int(words[1]) >= 1000:
            yield i, int(words[1]), words


def moved(text, ms, ticks):
    """The recording with a key line moved by ms within its tick."""
    body, closing = body_of(text)
    lines = body.splitlines(keepends=True)
    times = [int(l.split()[1]) for l in lines if l.startswith("at ")]
    for i, t, words in key_lines(lines):
        if ticks.between(t, t + ms) and not any(t < u <= t + ms for u in times):
            return "".join(lines[:i] + ["at %d %s\n" % (t + ms, " ".join(words[2:]))] + lines[i + 1:]) + closing
    raise AssertionError("no key line of the game moves by %d ms within its tick" % ms)


def quiet_line(text, ticks, line):
    """The recording with line ("at %d ...") just after a key comes up, between
    ticks while no key is held: a wake-up that brings the game nothing."""
    body, closing = body_of(text)
    lines = body.splitlines(keepends=True)
    held = set()
    for i, t, words in key_lines(lines):
        (held.update if words[2] == "down" else held.difference_update)(words[3:])
        following = next((int(l.split()[1]) for l in lines[i + 1:] if l.startswith("at ")), t + 100)
        if not held and following > t + 2 and ticks.between(t, t + 1) and ticks.between(t + 1, t + 1):
            return "".join(lines[:i + 1] + [line % (t + 1)] + lines[i + 1:]) + closing
    raise AssertionError("no quiet moment for %r" % line)


def same_game_edits(text):
    """(what, text): a recording written otherwise, every one the same game."""
    body, closing = body_of(text)
    lines = body.splitlines(keepends=True)
    first_key = next(i for i, line in enumerate(lines) if line.startswith("at 400 "))
    end_at = next(i for i, line in enumerate(lines) if line.rstrip().endswith(" end"))
    end_time = int(lines[end_at].split()[1])
    time_at = next(i for i, line in enumerate(lines) if line.startswith("time "))

    def edit(i, new):
        return "".join(lines[:i] + new + lines[i + 1:]) + closing

    ticks = Ticks(text, 20000)
    swapped = lines[:]
    swapped[first_key], swapped[first_key + 1] = swapped[first_key + 1], swapped[first_key]
    return [
        ("a key moved by 1 ms within its tick", moved(text, 1, ticks)),
        ("a key moved by 7 ms within its tick", moved(text, 7, ticks)),
        ("a key line given twice", edit(first_key, [lines[first_key]] * 2)),
        ("two key lines swapped", "".join(swapped) + closing),
        ("a comment", edit(first_key, ["# mine now\n", lines[first_key]])),
        ("a blank line", edit(first_key, ["\n", lines[first_key]])),
        ("trailing spaces", edit(first_key, [lines[first_key].rstrip("\n") + "   \n"])),
        ("spaces and tabs between the words", edit(first_key, [lines[first_key].replace(" ", " \t ")])),
        ("CRLF before the end", "".join(line.replace("\n", "\r\n") for line in lines[:end_at]) +
         "".join(lines[end_at:]) + closing),
        ("a byte order mark", "\ufeff" + text),
        ("another version claimed", text.replace("recording 1 ochimono 1.0.0", "recording 1 ochimono 9.9.9", 1)),
        ("another program claimed", text.replace("recording 1 ochimono 1.0.0", "recording 1 ochimono-x 1", 1)),
        ("a later second end", edit(end_at, ["at %d end\n" % (end_time + 5000), lines[end_at]])),
        ("an other line", quiet_line(text, ticks, "at %d other\n")),
        ("the time line written otherwise", edit(time_at, ["time  000%s" % lines[time_at][5:]])),
        ("the time line moved", "".join(lines[:time_at] + lines[time_at + 1:first_key + 1] + [lines[time_at]] +
                                       lines[first_key + 1:]) + closing),
        ("the header's comment dropped", "".join(l for l in lines if not l.startswith("# ochimono recording")) + closing),
        ("a comment after the header", edit(1, [lines[1], "# played on the old machine\n"])),
        ("an up line for a key not held", quiet_line(text, ticks, "at %d up left\n")),
        ("a key moved by 2 ms within its tick", moved(text, 2, ticks)),
    ]


def case_one_entry_per_game():
    """However a game's recording is written, it is one entry: the first,
    under its first name; a game that changes is refused."""
    b = start("--submissions-per-minute", "1000")
    try:
        status, first = b.submit(GAMES[2], "first")
        check(status == 201, "the game: %d %r" % (status, first))
        served = b.request("GET", "/api/games/%d/recording" % first["id"])[2].decode()
        edits = same_game_edits(GAMES[2])
        edits += [("the board's own recording", served),
                  ("the board's own recording, claimed", served.replace("\ntime ", "\n# mine now\ntime ", 1))]
        for what, text in edits:
            check(text != GAMES[2], "%s: not an edit" % what)
            status, answer = b.submit(text, "thief")
            check(status == 200 and answer == first, "%s: %d %r, the first entry is %r" % (what, status, answer, first))
        status, top = b.get_json("/api/top")
        check([(g["id"], g["name"]) for g in top] == [(first["id"], "first")], "more than one entry: %r" % top)
        # The canonical recording is a recording of its own: a board with nothing
        # takes it with the same figures, and keeps it byte for byte.
        check(same_screen(served, GAMES[2]), "the board's recording does not replay to the screen of the original")
        other = start()
        try:
            status, again = other.submit(served, "fresh")
            check(status == 201 and [again[k] for k in ("score", "lines", "level")] ==
                  [first[k] for k in ("score", "lines", "level")], "the canonical one alone: %d %r" % (status, again))
            check(other.request("GET", "/api/games/%d/recording" % again["id"])[2].decode() == served,
                  "the canonical recording of the canonical recording is another")
        finally:
            other.stop()
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")


def dated(text, seconds):
    """The recording as if played at about seconds since 1970, the first
    second from there that scores: the time line seeds the pieces, so the
    closing is the runner's for it. Returns the time and the recording."""
    body, _ = body_of(text)
    for played in range(seconds, seconds + 100):
        lines = [("time %d\n" % played if line.startswith("time ") else line)
                 for line in body.splitlines(keepends=True)]
        closed = recordings.close(SIM, "".join(lines))
        if recordings.score_of(closed) > 0:
            return played, closed
    raise AssertionError("no game near time %d scores" % seconds)


def case_board_dates():
    """A game is dated by the board; the time it says it was played must be
    within the last days, not in the future."""
    b = start("--submissions-per-minute", "1000", "--max-age", "7")
    try:
        for seconds, words in [(4102444800, "played in the future: its time line says 2100-01-01"),
                               (0, "played too long ago: its time line says 1970-01-01"),
                               (int(time.time()) + 3600, "played in the future"),
                               (int(time.time()) - 8 * 86400, "played too long ago")]:
            status, answer = b.submit(dated(GAMES[0], seconds)[1], "p")
            check(status == 422 and words in answer.get("error", ""), "time %d: %d %r" % (seconds, status, answer))
        hour_ago, text = dated(GAMES[0], int(time.time()) - 3600)
        before = int(time.time())
        status, answer = b.submit(text, "p")
        check(status == 201, "an hour ago: %d %r" % (status, answer))
        game = b.get_json("/api/games/%d" % answer["id"])[1]
        check(game["played_as_recorded"] == hour_ago and before <= game["date"] <= time.time(),
              "an hour ago is dated %r" % game)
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
        served = b.request("GET", "/api/games/1/recording")[2]
        check(text == served and crc == "%08x" % zlib.crc32(text), "the Watch link holds another recording")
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
        # A second later: the first such move that changes what the game ends on.
        body, closing = body_of(text)
        lines = body.splitlines(keepends=True)
        for i, line in enumerate(lines):
            words = line.split()
            if len(words) >= 3 and words[0] == "at" and words[2] in ("down", "up"):
                edited = "".join(lines[:i] + ["at %d %s\n" % (int(words[1]) + 1000, " ".join(words[2:]))] +
                                 lines[i + 1:])
                if recordings.close(SIM, edited) != edited + closing:
                    return edited + closing
        raise AssertionError("no key line moved changes the game")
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
    body = recordings.HEADER + "time %d\nat 300 down q\nat 400 up q\nat 2000 end\n" % recordings.PLAYED
    return recordings.close(SIM, body)


def case_refusals_store_nothing():
    b = start("--submissions-per-minute", "1000")
    try:
        cases = [(forged(GAMES[1], how), name, status, words, how) for how, name, status, words in REFUSED]
        cases += [(text, name, status, words, repr(text[:30])) for text, name, status, words in RAW]
        cases += [
            (quit_at_title(), "p", 422, "no score", "Q at the title"),
            ("x" * (4 * 1024 * 1024 + 1), "p", 413, "too big", "4 MiB and a byte"),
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


# (name, words of the reason): names that show nothing, or pass for another.
BAD_NAMES = [
    ("", "1 to 24 characters"),
    ("x" * 25, "name too long"),
    ("\u00e9" * 25, "name too long"),
    ("e\u0301" * 25, "name too long"),  # 25 characters once composed
    ("   ", "a space at its start or end"),
    ("  alice  ", "a space at its start or end"),
    ("al  ice", "two in a row"),
    ("\u00a0", "a space at its start or end"),
    ("\u3000", "a space at its start or end"),
    ("\u2800", "a space at its start or end"),
    ("a\u2800\u2800b", "two in a row"),
    ("\u3164", "invisible"),
    ("a\u200bb", "invisible"),
    ("a\u2060b", "invisible"),
    ("a\u2062b", "invisible"),
    ("a\u00adb", "invisible"),
    ("a\u034fb", "invisible"),
    ("a\U000e0041\U000e0042", "invisible"),
    ("a\u061cb", "turns text"),
    ("a\u202eb", "turns text"),
    ("a\u2066b\u2069", "turns text"),
    ("a\nb", "control"),
    ("a\x7fb", "control"),
    ("a\ue000b", "private-use"),
    ("a" + "\u0301" * 23, "more than 2 marks"),
    ("q\u0301\u0302\u0303", "more than 2 marks"),
    ("p\u0430ypal", "mixes scripts"),  # a Cyrillic a among Latin letters
]
GOOD_NAMES = ["\u014csaka", "\uff71\uff72\uff73", "\u674e", "O'Brien", "Zo\u00eb", "\U0001f600", "\u00e9" * 24,
              "\U0001f469\u200d\U0001f4bb", "\u2764\ufe0f", "a\u0301\u0302", "Ana Mar\u00eda"]


def case_names():
    """What a name shows is what it is: NFC, and refused with a reason when it
    shows nothing or could pass for another."""
    b = start("--submissions-per-minute", "1000")
    try:
        for name, words in BAD_NAMES:
            status, answer = b.submit(GAMES[1], name)
            check(status == 400 and words in answer.get("error", ""),
                  "%r: %d %r, expected 400 with %r" % (name, status, answer, words))
        check(b.get_json("/api/top")[1] == [], "a refused name was stored")
        for i, name in enumerate(GOOD_NAMES):
            status, answer = b.submit(GAMES[i % 2], name)
            check(status in (200, 201), "%r: %d %r" % (name, status, answer))
        # Stored as it shows, composed: e and a combining acute are one character.
        b2 = start()
        try:
            status, answer = b2.submit(GAMES[0], "Zoe\u0308")
            check(status == 201 and b2.get_json("/api/games/%d" % answer["id"])[1]["name"] == "Zo\u00eb",
                  "not kept in NFC: %r" % b2.get_json("/api/games/%d" % answer["id"])[1])
        finally:
            b2.stop()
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


def children(pid):
    """The processes that pid started, from any of its threads."""
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(p) for p in f.read().split()]
        except FileNotFoundError:
            pass
    return found


def cpu_ticks(pid):
    """User and system CPU of a process, in clock ticks; -1 once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (FileNotFoundError, ProcessLookupError):
        return -1


def submit_in_background(b, text, name):
    import threading
    answer = {}
    thread = threading.Thread(target=lambda: answer.update(got=b.submit(text, name)))
    thread.start()
    return thread, answer


def next_checked(b, server, game, after):
    """After a check that failed: the next game is checked, by the same server."""
    status, answer = b.submit(game, "next")
    check(status == 201, "the next after %s: %d %r" % (after, status, answer))
    check(b.process.poll() is None and b.process.pid == server, "the server did not stay up")


def case_checker_failures():
    """A worker killed mid-check, or a replay past its CPU limit: that request
    is answered 500 with why, the next is checked, the server stays up."""
    b = start("--checkers", "1", "--check-cpu-ms", "100", "--submissions-per-minute", "1000")
    try:
        server = b.process.pid
        status, answer = b.submit(recordings.worst(SIM), "w")
        check(status == 500 and "ran past its CPU limit" in answer.get("error", ""),
              "past the CPU limit: %d %r" % (status, answer))
        next_checked(b, server, GAMES[0], "the CPU limit")
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")
    b = start("--checkers", "1", "--submissions-per-minute", "1000")
    try:
        # Killed once it is busy on the check: its CPU time moves.
        for attempt in range(5):
            worker = wait_until(lambda: children(b.process.pid), what="the board's checker")[0]
            idle = cpu_ticks(worker)
            thread, answer = submit_in_background(b, recordings.worst(SIM, recordings.PLAYED - attempt), "w")
            busy = wait_until(lambda: cpu_ticks(worker) > idle or "got" in answer, interval=0.002,
                              what="the checker at work on the check")
            if "got" not in answer:
                os.kill(worker, signal.SIGKILL)
            thread.join(120)
            if answer["got"][0] != 422:
                break  # 422: the check ended before the kill; again with another game
        status, answer = answer["got"]
        check(status == 500 and "signal 9" in answer.get("error", ""), "killed mid-check: %d %r" % (status, answer))
        next_checked(b, b.process.pid, GAMES[1], "the kill")
        check(children(b.process.pid) and children(b.process.pid)[0] != worker, "no new checker")
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")


def address_space_kib(pid):
    """A process's address space now, in KiB."""
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmSize:"))


def case_checker_memory_limit():
    """A check that needs more than a worker's address space: answered 500
    with why, the next request checked, the server up."""
    b = start("--checkers", "1")
    try:
        check("a checker's address space 1024 MiB at most" in b.log[0], "the startup line: %r" % b.log[0])
        status, answer = b.submit(GAMES[2], "ready")
        check(status == 201, "a short game: %d %r" % (status, answer))
        checker_kib = address_space_kib(children(b.process.pid)[0])
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")
    # Room for short games (well under 1 MiB more than a checker holds after
    # one), not for the costliest recording found (some 7 MiB more).
    b = start("--checkers", "1", "--check-memory-mb", str(checker_kib // 1024 + 4), "--submissions-per-minute", "1000")
    try:
        server = b.process.pid
        status, answer = b.submit(GAMES[0], "first")
        check(status == 201, "a short game within the limit: %d %r" % (status, answer))
        worker = children(server)[0]
        status, answer = b.submit(recordings.worst(SIM), "w")
        check(status == 500 and "ran past its memory limit" in answer.get("error", ""),
              "past the memory limit: %d %r" % (status, answer))
        next_checked(b, server, GAMES[1], "the memory limit")
        check(children(server) and children(server)[0] != worker, "no new checker")
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")


def case_checks_at_once():
    """Checks that run at once each give their own game's figures."""
    import threading
    b = start("--checkers", "3", "--submissions-per-minute", "1000", "--connections-per-address", "64")
    try:
        games = [recordings.make(SIM, seed, 30000) for seed in range(20, 40)]
        games = [g for g in games if recordings.score_of(g) > 0]
        answers = [None] * len(games)

        def send(i):
            answers[i] = b.submit(games[i], "p%d" % i)
        threads = [threading.Thread(target=send, args=(i,)) for i in range(len(games))]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        for text, (status, answer) in zip(games, answers):
            check(status in (200, 201) and (answer["score"], answer["lines"], answer["level"]) == figures(text),
                  "%d %r, its screen shows %r" % (status, answer, figures(text)))
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")


def case_rate_counts_check_cpu():
    """The costliest recordings use up an address's seconds of check CPU long
    before its number of submissions; another address is still checked."""
    b = start("--check-seconds-per-minute", "1", "--submissions-per-minute", "1000", "--checkers", "1")
    try:
        statuses = []
        for i in range(12):
            # The refusal's own headers: a request after it may come once the
            # bucket has filled again, when the last check overdrew it by little.
            status, headers, data = b.request("POST", "/api/games?name=w",
                                              recordings.worst(SIM, recordings.PLAYED - i).encode(),
                                              {"Content-Type": "text/plain"})
            statuses.append(status)
            if status == 429:
                answer = json.loads(data)
                check("try again in" in answer.get("error", ""), "429 without when: %r" % answer)
                check(int(headers.get("retry-after", "0")) > 0, "no Retry-After: %d %r" % (status, headers))
                break
        # Each takes some 0.3 s of CPU (more on a slow machine): 1 s is spent after a few.
        check(statuses[-1] == 429 and len(statuses) <= 8, "the check CPU is not counted: %r" % statuses)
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
            check(c.execute("SELECT MAX(version) FROM schema_version").fetchone()[0] == 3, "schema not at 3")


def case_stored_games_made_canonical():
    """A board of the first schema, which told games apart by their text:
    each game is replayed once, one entry per game stays (the first), and
    what it serves is the canonical recording."""
    import hashlib
    edit = same_game_edits(GAMES[1])[4][1]  # a comment added
    serial, blob = ("BIGINT GENERATED ALWAYS AS IDENTITY", "BYTEA") if postgres else ("INTEGER", "BLOB")
    sql = ["CREATE TABLE schema_version (version INTEGER NOT NULL)", "INSERT INTO schema_version VALUES (1)",
           "CREATE TABLE games (id %s PRIMARY KEY, hash TEXT NOT NULL UNIQUE, name TEXT NOT NULL,"
           " score INTEGER NOT NULL, lines INTEGER NOT NULL, level INTEGER NOT NULL, played_ms BIGINT NOT NULL,"
           " played_at BIGINT NOT NULL, version TEXT NOT NULL, submitted_at BIGINT NOT NULL,"
           " recording_bytes INTEGER NOT NULL, recording %s NOT NULL)" % (serial, blob),
           "CREATE INDEX games_by_rank ON games (score DESC, id)"]
    for name, text in [("first", GAMES[1]), ("other", GAMES[0]), ("again", edit)]:
        z = zlib.compressobj(9, zlib.DEFLATED, -15)
        deflated = z.compress(text.encode()) + z.flush()
        sql.append("INSERT INTO games (hash, name, score, lines, level, played_ms, played_at, version, submitted_at,"
                   " recording_bytes, recording) VALUES ('%s', '%s', %d, 0, 0, 0, 0, '1.0.0', 1, %d, %s)"
                   % (hashlib.sha256(text.encode()).hexdigest(), name, recordings.score_of(text), len(deflated),
                      ("'\\x%s'" if postgres else "X'%s'") % deflated.hex()))
    if postgres:
        db = fresh_db()
        postgres.run(["/usr/bin/psql", "-q", "-v", "ON_ERROR_STOP=1", "-h", postgres.dir, "-U", "board", "-d",
                      db.split("/")[3].split("?")[0], "-c", ";".join(sql)])
    else:
        db = os.path.join(folder, "first-schema.sqlite")
        with sqlite3.connect(db) as c:
            c.executescript(";".join(sql))
    b = start(db=db)
    try:
        top = b.get_json("/api/top")[1]
        check(sorted((g["id"], g["name"]) for g in top) == [(1, "first"), (2, "other")], "after the step: %r" % top)
        served = b.request("GET", "/api/games/1/recording")[2].decode()
        check(served != GAMES[1] and same_screen(served, GAMES[1]), "not the canonical recording: %r" % served[:300])
        status, answer = b.submit(edit, "later")
        check(status == 200 and answer["id"] == 1, "the same game after the step: %d %r" % (status, answer))
    finally:
        b.stop()
    if not postgres:
        with sqlite3.connect(db) as c:
            check(c.execute("SELECT MAX(version) FROM schema_version").fetchone()[0] == 3, "the schema is not at 3")


def case_answered_is_synced():
    """A game answered 201 is on the disk: its commit is synced (fsync or
    fdatasync of the database's files) after it is written and before the
    answer goes out, as the system calls of the board show."""
    import shutil
    if postgres:
        return
    if not shutil.which("strace"):
        raise Skipped("strace (package strace) is not installed")
    trace = os.path.join(folder, "sync.trace")
    db = os.path.join(folder, "synced.sqlite")
    b = board.Board(BOARD, db, "--checkers", "1", prefix=["strace", "-f", "-qq", "-y", "-s", "20", "-o", trace, "-e",
                                                          "trace=pwrite64,write,fsync,fdatasync,sendto,sendmsg,writev"])
    try:
        status, answer = b.submit(GAMES[0], "p")
        check(status == 201, "not taken: %d %r" % (status, answer))
    finally:
        for pid in children(b.process.pid):  # the board, under strace
            os.kill(pid, signal.SIGTERM)
        b.process.wait(60)
    with open(trace) as f:
        lines = f.read().splitlines()
    unfinished = {}  # pid: the sync it began
    events = []  # ("write" | "sync" | "answer"), in the order they ended
    for line in lines:
        pid, call = (line.split(None, 1) + [""])[:2]
        if call.startswith("<... ") and pid in unfinished:
            events.append(unfinished.pop(pid))
            continue
        is_db = db in call
        kind = None
        if call.startswith(("fsync(", "fdatasync(")) and is_db:
            kind = "sync"
        elif call.startswith(("pwrite64(", "write(")) and is_db:
            kind = "write"
        elif "HTTP/1.1 201" in call:
            kind = "answer"
        if kind and "<unfinished" in call:
            unfinished[pid] = kind
        elif kind:
            events.append(kind)
    check("answer" in events, "no answer in the trace: %r" % lines[-20:])
    before = events[:events.index("answer")]
    check("write" in before, "nothing written to the database before the answer: %r" % before)
    last_write = len(before) - 1 - before[::-1].index("write")
    check("sync" in before[last_write:], "written but not synced before the answer: %r" % before[-10:])


def case_connections_killed():
    """PostgreSQL ends the board's connections: the board connects again, and
    a new game is still new (201), one there still there (200)."""
    if not postgres:
        return
    db = fresh_db()
    name = db.split("/")[3].split("?")[0]
    b = start(db=db)
    try:
        check(b.submit(GAMES[0], "before")[0] == 201, "the first game not taken")
        for i, text in enumerate(GAMES[1:3]):
            postgres.run(["/usr/bin/psql", "-q", "-h", postgres.dir, "-U", "board", "-d", "postgres", "-c",
                          "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%s'" % name])
            status, answer = b.submit(text, "after %d" % i)
            check(status == 201, "a new game after the connections were ended: %d %r" % (status, answer))
        check(b.submit(GAMES[0], "again")[0] == 200, "the first game is not there any more")
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")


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
        ("one entry per game", case_one_entry_per_game),
        ("board dates", case_board_dates),
        ("page escapes names", case_page_escapes_names),
        ("refusals store nothing", case_refusals_store_nothing),
        ("names", case_names),
        ("rate and limits", case_rate_and_limits),
        ("rate counts check CPU", case_rate_counts_check_cpu),
        ("checker failures", case_checker_failures),
        ("checks at once", case_checks_at_once),
        ("stop answers running", case_stop_answers_running),
        ("kill keeps answered", case_kill_keeps_answered),
        ("stored games made canonical", case_stored_games_made_canonical),
        ("answered is synced", case_answered_is_synced),
        ("connections killed", case_connections_killed),
        ("newer schema refused", case_newer_schema_refused),
        ("two servers share one database", case_two_servers_share_one_database),
    ] + ([("health follows the database", case_health_follows_the_database)] if postgres else [])
      + ([] if SANITIZED else [("checker memory limit", case_checker_memory_limit)]))
finally:
    if postgres:
        postgres.stop()
