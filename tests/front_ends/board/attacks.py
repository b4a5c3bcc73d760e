"""What a hostile client sends to the board, for its tests and bench: each
a function of a connected socket that sends until it is done or the server
stops taking bytes."""
import gzip

BOMB = gzip.compress(b"\0" * (1 << 20), 9) * 512  # some 512 KiB that inflate to 512 MiB


def chunked_flood(s):
    """256 MiB in chunks of 1 MiB."""
    s.sendall(b"POST /api/games?name=p HTTP/1.1\r\nHost: b\r\nContent-Type: text/plain\r\n"
              b"Transfer-Encoding: chunked\r\n\r\n")
    chunk = b"100000\r\n" + b"x" * (1 << 20) + b"\r\n"
    for _ in range(256):
        s.sendall(chunk)


def no_length(s):
    """A POST with neither Content-Length nor chunks, then 128 MiB."""
    s.sendall(b"POST /api/games?name=p HTTP/1.1\r\nHost: b\r\nContent-Type: text/plain\r\n\r\n")
    for _ in range(128):
        s.sendall(b"x" * (1 << 20))


def gzip_bomb(s):
    s.sendall(b"POST /api/games?name=p HTTP/1.1\r\nHost: b\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\n"
              b"Content-Length: %d\r\n\r\n" % len(BOMB) + BOMB)


def header_lines(count, size=8):
    """A GET with count header lines of size bytes' values, sent 1000 at a time."""
    def send(s):
        s.sendall(b"GET /api/top HTTP/1.1\r\nHost: b\r\n")
        for start in range(0, count, 1000):
            s.sendall(b"".join(b"X-%d: %s\r\n" % (i, b"y" * size) for i in range(start, min(count, start + 1000))))
        s.sendall(b"\r\n")
    return send


def declared_length(length):
    """A submission's header declaring length bytes, and no body."""
    def send(s):
        s.sendall(b"POST /api/games?name=p HTTP/1.1\r\nHost: b\r\nContent-Type: text/plain\r\n"
                  b"Content-Length: %d\r\n\r\n" % length)
    return send
