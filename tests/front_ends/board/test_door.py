#!/usr/bin/env python3
"""ochimono-board's front door under attack, on the real server over
127.0.0.x: slow and idle connections that must not keep an honest client
out, bodies and headers past the limits refused as their bytes come with the
server's memory bounded, the connection caps, the proxy rule, and a stop
that answers every request sent whole.

usage: test_door.py BOARD SIM"""
import os
import selectors
import signal
import socket
import sys
import tempfile
import threading
import time

import attacks
import board
import recordings
from cases import check, run_cases, wait_until

BOARD, SIM = sys.argv[1], sys.argv[2]
folder = tempfile.mkdtemp(prefix="board-door-")
databases = 0

TIMEOUT, IDLE = 10, 5  # the board's defaults: a whole request, and a kept-alive connection's wait


def start(*options, db=None):
    global databases
    databases += 1
    return board.Board(BOARD, db or os.path.join(folder, "door%d.sqlite" % databases), *options)


def connect(port, source, timeout=30):
    """A connection to the board from the address source (127.0.0.x)."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((source, 0))
    s.settimeout(timeout)
    s.connect(("127.0.0.1", port))
    return s


def answer_of(s):
    """The status of the answer on s, or "closed" when the server closed it
    without one (or reset it)."""
    data = b""
    try:
        while b"\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except (ConnectionResetError, BrokenPipeError):
        pass
    return int(data.split()[1]) if data.startswith(b"HTTP/1.") else "closed"


def closed_at_once(s, within=5):
    """True when the server closes s without an answer (EOF or reset) before
    `within` seconds; False when s is still open then."""
    s.settimeout(within)
    try:
        return s.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def addresses(count, each, third=0):
    """count addresses of 127.0.third.x, each repeated `each` times."""
    return ["127.0.%d.%d" % (third, 2 + i // each) for i in range(count * each)]


GAME = recordings.make(SIM, 1, 20000)


def honest_client(port, seconds, every, failures, answered):
    """GET /api/top and a submission every `every` seconds, each on a fresh
    connection from 127.0.0.1 and given the board's own deadline to come."""
    end = time.monotonic() + seconds
    request_top = b"GET /api/top HTTP/1.1\r\nHost: board\r\n\r\n"
    body = GAME.encode()
    request_submit = (b"POST /api/games?name=honest HTTP/1.1\r\nHost: board\r\nContent-Type: text/plain\r\n"
                      b"Content-Length: %d\r\n\r\n" % len(body)) + body
    while time.monotonic() < end:
        for what, request, good in (("GET /api/top", request_top, (200,)),
                                    ("a submission", request_submit, (200, 201))):
            try:
                s = connect(port, "127.0.0.1", timeout=TIMEOUT)
                s.sendall(request)
                status = answer_of(s)
                s.close()
            except OSError as e:
                status = "%s: %s" % (type(e).__name__, e)
            if status in good:
                answered[0] += 1
            else:
                failures.append("%s: %s" % (what, status))
        time.sleep(every)


def case_slow_and_idle_clients():
    """500 connections that send a byte every 5 s and 200 idle kept-alive ones,
    from many addresses, while an honest client asks and submits every 0.2 s
    for 20 s: every honest request is answered, each slow connection is
    closed at its whole request's deadline (never later per byte), each idle
    one at the idle deadline, and the server's memory stays bounded."""
    b = start("--submissions-per-minute", "1000000")
    try:
        idle_kib = b.memory_kib("VmRSS")
        slow = [connect(b.port, a) for a in addresses(125, 4)]
        request = b"GET /api/top HTTP/1.1\r\nHost: board\r\nX-Slow: "
        for s in slow:
            s.sendall(request[:1])
        kept = []
        for a in addresses(50, 4, third=1):
            s = connect(b.port, a)
            s.sendall(b"GET /api/top HTTP/1.1\r\nHost: board\r\n\r\n")
            check(answer_of(s) == 200, "an idle client's first request is not answered")
            kept.append(s)
        failures, answered = [], [0]
        honest = threading.Thread(target=honest_client, args=(b.port, 20, 0.2, failures, answered))
        honest.start()
        # A byte every 5 s for each slow connection, until the server closes it.
        sent = {s: 1 for s in slow}
        open_slow, open_kept = set(slow), set(kept)
        watch = selectors.DefaultSelector()
        for s in slow + kept:
            s.setblocking(False)
            watch.register(s, selectors.EVENT_READ)
        next_byte = time.monotonic() + 5
        give_up = time.monotonic() + 3 * TIMEOUT
        while (open_slow or open_kept) and time.monotonic() < give_up:
            for key, _ in watch.select(timeout=0.5):
                s = key.fileobj
                try:
                    gone = s.recv(4096) == b""
                except ConnectionResetError:
                    gone = True
                if gone:
                    watch.unregister(s)
                    open_slow.discard(s)
                    open_kept.discard(s)
            if time.monotonic() >= next_byte:
                next_byte += 5
                for s in list(open_slow):
                    try:
                        s.send(request[sent[s]:sent[s] + 1] or b"x")
                        sent[s] += 1
                    except OSError:
                        pass
        honest.join()
        check(not failures, "%d of %d honest requests not answered under attack: %s" %
              (len(failures), len(failures) + answered[0], failures[:5]))
        check(not open_slow, "%d of 500 slow connections still open %d s after they began: a slow client's request "
              "is not bounded by the board's timeout as a whole" % (len(open_slow), 3 * TIMEOUT))
        check(not open_kept, "%d of 200 idle kept-alive connections still open" % len(open_kept))
        # When the server closed each slow one, as it measured it: at the deadline, not before, not a byte later.
        closes = [line for line in b.log if " 408 " in line and "closed: no whole request in %d s" % TIMEOUT in line]
        check(len(closes) == 500, "%d slow connections logged as closed at their deadline, not 500" % len(closes))
        took = sorted(float(line.split()[6].rstrip("ms")) for line in closes)
        check(took[0] >= TIMEOUT * 1000 and took[-1] < (TIMEOUT + 2) * 1000,
              "slow connections closed after %.0f to %.0f ms, not at the %d s deadline (within 2 s)" %
              (took[0], took[-1], TIMEOUT))
        grown = b.memory_kib("VmHWM") - idle_kib
        check(grown < 100 * 1024, "the server grew by %d MiB under the slow and idle clients" % (grown // 1024))
        for s in slow + kept:
            s.close()
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")


def case_bodies_and_headers_past_the_limits():
    """Each refused with its status, or closed, as its bytes come: the
    server never holds more than a recording's size for one, and answers an
    honest request after each."""
    refusals = [
        ("a chunked body of 256 MiB", attacks.chunked_flood, {413, "closed"}, "too big"),
        ("a POST with no length", attacks.no_length, {411, "closed"}, "a length is needed"),
        ("a gzip bomb", attacks.gzip_bomb, {415, "closed"}, "Content-Encoding"),
        ("10,000 header lines", attacks.header_lines(10000), {431, "closed"}, "header"),
        ("101 header fields within 8 KiB", attacks.header_lines(100, 1), {431}, "fields"),
        ("a Content-Length of 4 MiB and a byte", attacks.declared_length(4 * 1024 * 1024 + 1), {413}, "too big"),
    ]
    b = start()
    try:
        idle_kib = b.memory_kib("VmRSS")
        for what, send, expected, reason in refusals:
            s = connect(b.port, "127.0.0.2")
            try:
                send(s)
            except (BrokenPipeError, ConnectionResetError):
                pass  # closed before all was sent: what the answer says, if it came
            got = answer_of(s)
            s.close()
            check(got in expected, "%s: %r, expected one of %r" % (what, got, expected))
            wait_until(lambda: any(reason in line for line in b.log[-3:]), what="the log's reason for %s" % what,
                       shows=lambda: b.log[-3:])
            status, _, _ = b.request("GET", "/api/top")
            check(status == 200, "%s: the server does not answer afterwards" % what)
        grown = b.memory_kib("VmHWM") - idle_kib
        check(grown < 100 * 1024, "the server grew by %d MiB for the refused requests" % (grown // 1024))
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")


def case_expect_continue():
    """A client that asks before it sends its body: 100 Continue for a body
    the board takes, a refusal at once (and no 100) for one it does not."""
    b = start()
    try:
        body = GAME.encode()
        s = connect(b.port, "127.0.0.2")
        s.sendall(b"POST /api/games?name=asker HTTP/1.1\r\nHost: b\r\nContent-Type: text/plain\r\n"
                  b"Expect: 100-continue\r\nContent-Length: %d\r\n\r\n" % len(body))
        check(answer_of(s) == 100, "no 100 Continue for a recording's size")
        s.sendall(body)
        check(answer_of(s) == 201, "the body sent after 100 Continue is not taken")
        s.close()
        s = connect(b.port, "127.0.0.2")
        s.sendall(b"POST /api/games?name=asker HTTP/1.1\r\nHost: b\r\nContent-Type: text/plain\r\n"
                  b"Expect: 100-continue\r\nContent-Length: %d\r\n\r\n" % (5 << 20))
        check(answer_of(s) == 413, "5 MiB announced with Expect is not refused at once")
        s.close()
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")


def case_connection_caps():
    """Past the cap per address, and past the cap in all, a connection is
    closed at once, while the ones held stay served."""
    b = start("--connections-per-address", "4", "--max-connections", "10", "--idle-timeout", "60")
    try:
        from_one = [connect(b.port, "127.0.0.2") for _ in range(6)]
        closed = [closed_at_once(s, within=0.5) for s in from_one]
        check(closed == [False] * 4 + [True] * 2, "six connections from one address with a cap of 4: closed %r" % closed)
        others = [connect(b.port, a) for a in ("127.0.0.3",) * 4 + ("127.0.0.4",) * 3]
        closed = [closed_at_once(s, within=0.5) for s in others]
        check(closed == [False] * 6 + [True], "past 10 in all: closed %r" % closed)
        check(any("connections are open from this address" in line for line in b.log) and
              any("connections are open, the most" in line for line in b.log), "the refusals are not logged")
        s = from_one[0]
        s.sendall(b"GET /api/top HTTP/1.1\r\nHost: b\r\n\r\n")
        check(answer_of(s) == 200, "a connection held is not served at the cap")
        for s in from_one + others:
            s.close()
        # Closed connections leave the count: an honest client gets in again.
        wait_until(lambda: b.request("GET", "/api/top", timeout=5)[0] == 200, what="a connection once others left")
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")


def submit_from(port, source, text, forwarded=None):
    s = connect(port, source)
    body = text.encode()
    extra = b"X-Forwarded-For: %s\r\n" % forwarded.encode() if forwarded else b""
    s.sendall(b"POST /api/games?name=p HTTP/1.1\r\nHost: b\r\nContent-Type: text/plain\r\n" + extra +
              b"Content-Length: %d\r\n\r\n" % len(body) + body)
    status = answer_of(s)
    s.close()
    return status


def case_proxy_rule():
    """Only from a trusted address does X-Forwarded-For's last hop name the
    client, for its rate and in the log."""
    games = [recordings.make(SIM, seed, 20000) for seed in range(10, 17)]
    b = start("--trust-proxy", "127.0.0.5,::1", "--submissions-per-minute", "1")
    try:
        for source, forwarded, expected, what in [
            ("127.0.0.5", "10.0.0.1", 201, "a first client behind the proxy"),
            ("127.0.0.5", "10.0.0.2", 201, "another client behind the proxy: a bucket of its own"),
            ("127.0.0.5", "192.0.2.9, 10.0.0.1", 429, "the first again, with a forged hop before the proxy's"),
            ("127.0.0.6", "10.0.0.3", 201, "an untrusted address's first"),
            ("127.0.0.6", "10.0.0.4", 429, "an untrusted address forging another client"),
            ("127.0.0.5", "not an address", 201, "a proxy's hop that is no address: the proxy itself"),
        ]:
            status = submit_from(b.port, source, games.pop(), forwarded)
            check(status == expected, "%s: %r, expected %d" % (what, status, expected))
        # Each request's client beside its status: a line is written once its answer
        # has gone out, and a check's answer comes from a worker, so a refusal at
        # once may be written before the check sent just ahead of it.
        entries = lambda: sorted((line.split()[1], line.split()[4]) for line in b.log  # noqa: E731
                                 if "POST /api/games" in line)
        logged = wait_until(lambda: entries()[5:] and entries(), what="six submissions in the log",
                            shows=lambda: b.log)
        check(logged == sorted([("10.0.0.1", "201"), ("10.0.0.2", "201"), ("10.0.0.1", "429"), ("127.0.0.6", "201"),
                                ("127.0.0.6", "429"), ("127.0.0.5", "201")]), "the log's clients: %r" % logged)
        check(not any("name=p" in line for line in b.log), "a player's name is in the log")
    finally:
        check(b.stop() == 0, "the board did not stop cleanly")


def case_stop_answers_requests_sent_whole():
    """SIGTERM with 24 submissions sent whole, an idle connection and a slow
    one: the 24 are answered and stored, the others closed, and the board
    exits 0."""
    games = [recordings.make(SIM, seed, 20000) for seed in range(100, 124)]
    db = os.path.join(folder, "stop.sqlite")
    b = start("--submissions-per-minute", "1000", db=db)
    idle = connect(b.port, "127.0.0.3")
    slow = connect(b.port, "127.0.0.3")
    slow.sendall(b"GET /api/top HTTP/1.1\r\n")
    clients = []
    for i, text in enumerate(games):
        s = connect(b.port, "127.0.0.%d" % (10 + i % 2))
        body = text.encode()
        s.sendall(b"POST /api/games?name=late%d HTTP/1.1\r\nHost: b\r\nContent-Type: text/plain\r\n"
                  b"Content-Length: %d\r\n\r\n" % (i, len(body)) + body)
        clients.append(s)
    b.process.send_signal(signal.SIGTERM)
    answers = [answer_of(s) for s in clients]
    idle_closed = closed_at_once(idle, within=TIMEOUT)
    status = b.process.wait(timeout=3 * TIMEOUT)
    check(answers == [201] * 24 and status == 0, "the submissions sent whole before SIGTERM: %r; exit status %d; "
          "the log ends %r" % (answers, status, b.log[-3:]))
    check(idle_closed, "an idle connection is not closed on SIGTERM")
    b = start(db=db)
    try:
        top = b.get_json("/api/top?limit=100")[1]
        check(len(top) == 24, "%d of the 24 answered games are stored" % len(top))
    finally:
        b.stop()
    for s in clients + [idle, slow]:
        s.close()


run_cases([
    ("slow and idle clients", case_slow_and_idle_clients),
    ("bodies and headers past the limits", case_bodies_and_headers_past_the_limits),
    ("expect continue", case_expect_continue),
    ("connection caps", case_connection_caps),
    ("proxy rule", case_proxy_rule),
    ("stop answers requests sent whole", case_stop_answers_requests_sent_whole),
])
