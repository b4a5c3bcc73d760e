#!/usr/bin/env python3
"""ochimono-board behind a real nginx (Debian's), with the site the package
ships (packaging/ochimono-board.nginx) on 127.0.0.1 with a certificate of
the test's own: clients behind the proxy have rates of their own, and a
forged X-Forwarded-For changes nothing.

usage: test_nginx.py BOARD SIM SITE"""
import http.client
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile

import board
import nginx
import recordings
from cases import check, run_cases, skip, wait_until

BOARD, SIM, SITE = sys.argv[1], sys.argv[2], sys.argv[3]
if not os.access(nginx.PROGRAM, os.X_OK):
    skip("nginx (package nginx) is not installed")
if not shutil.which("openssl"):
    skip("openssl (package openssl) is not installed")
folder = tempfile.mkdtemp(prefix="board-nginx-")
os.chmod(folder, 0o755)


def site_for_test(board_port, port, http_port):
    """The shipped site, but on 127.0.0.1's ports and with the test's certificate."""
    with open(SITE) as f:
        text = f.read()
    for pattern, replacement in [
        (r"server 127\.0\.0\.1:8080;", "server 127.0.0.1:%d;" % board_port),
        (r"listen 443 ssl http2;", "listen 127.0.0.1:%d ssl http2;" % port),
        (r"listen 80;", "listen 127.0.0.1:%d;" % http_port),
        (r"\n *listen \[::\]:\d+[^;]*;", ""),
        (r"/etc/letsencrypt/live/board\.example\.org/fullchain\.pem", os.path.join(folder, "cert.pem")),
        (r"/etc/letsencrypt/live/board\.example\.org/privkey\.pem", os.path.join(folder, "key.pem")),
    ]:
        text, n = re.subn(pattern, replacement, text)
        check(n > 0, "the shipped site has no %r" % pattern)
    return text


def start_nginx(board_port):
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=localhost", "-keyout", os.path.join(folder, "key.pem"), "-out",
                    os.path.join(folder, "cert.pem")], check=True, capture_output=True)
    port = nginx.free_port()
    return nginx.Nginx(folder, site_for_test(board_port, port, nginx.free_port()), port)


def through_nginx(port, source, text, forwarded=None):
    """The status of a submission sent to nginx over TLS from the address source."""
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    c = http.client.HTTPSConnection("127.0.0.1", port, source_address=(source, 0), context=context, timeout=30)
    headers = {"Content-Type": "text/plain"}
    if forwarded:
        headers["X-Forwarded-For"] = forwarded
    try:
        c.request("POST", "/api/games?name=p", body=text.encode(), headers=headers)
        r = c.getresponse()
        r.read()
        return r.status
    finally:
        c.close()


def case_clients_behind_nginx():
    games = [recordings.make(SIM, seed, 20000) for seed in range(30, 37)]
    b = board.Board(BOARD, os.path.join(folder, "board.sqlite"), "--trust-proxy", "127.0.0.1",
                    "--submissions-per-minute", "1")
    proxy = None
    try:
        proxy = start_nginx(b.port)
        for source, forwarded, expected, what in [
            ("127.0.0.2", None, 201, "a first client"),
            ("127.0.0.3", None, 201, "a second client: a bucket of its own, not the proxy's"),
            ("127.0.0.2", None, 429, "the first again: its bucket is spent"),
            ("127.0.0.4", "10.9.9.9", 201, "a third client forging X-Forwarded-For"),
            ("127.0.0.4", "127.0.0.5", 429, "the third forging another address: still the third"),
        ]:
            status = through_nginx(proxy.port, source, games.pop(), forwarded)
            check(status == expected, "%s: %r, expected %d" % (what, status, expected))
        status = through_nginx(proxy.port, "127.0.0.6", "x" * (4 * 1024 * 1024 + 1))
        check(status == 413, "a body past 4 MiB through nginx: %r" % status)
        logged = wait_until(lambda: [l.split()[1] for l in b.log if "POST /api/games" in l][4:] and
                            [l.split()[1] for l in b.log if "POST /api/games" in l],
                            what="five submissions in the board's log", shows=lambda: b.log)
        check(logged == ["127.0.0.2", "127.0.0.3", "127.0.0.2", "127.0.0.4", "127.0.0.4"],
              "the board's log names the clients %r" % logged)
    finally:
        if proxy:
            proxy.stop()
        check(b.stop() == 0, "the board did not stop cleanly")


run_cases([("clients behind nginx", case_clients_behind_nginx)])
