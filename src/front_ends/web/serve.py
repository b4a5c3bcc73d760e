#!/usr/bin/env python3
"""The page's folder served over HTTP as a static server serves it, with one
more thing: a file that has FILE.gz beside it (precompress.py), no older
than itself, goes out as those bytes with Content-Encoding: gzip to a
browser that takes gzip; a file changed since is sent as it is. For
scripts/play --web and the page's tests and benchmarks; a real site puts
the page behind a server of its own, or ochimono-board.

usage: serve.py PAGE_DIR [PORT]   (PORT 8000, or any free one if it is taken)"""

import functools
import http.server
import os
import sys


def takes_gzip(accept_encoding):
    """Whether an Accept-Encoding header allows gzip: named, or '*', with no q=0."""
    allowed = {}
    for part in accept_encoding.split(","):
        name, _, params = part.strip().partition(";")
        q = 1.0
        for param in params.split(";"):
            key, _, value = param.strip().partition("=")
            if key.strip().lower() == "q":
                try:
                    q = float(value)
                except ValueError:
                    q = 0.0
        allowed[name.strip().lower()] = q > 0
    return allowed.get("gzip", allowed.get("*", False))


class PageHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path) and self.path.split("?")[0].split("#")[0].endswith("/"):
            path = os.path.join(path, "index.html")
        gzipped = path + ".gz"
        if not (os.path.isfile(path) and os.path.isfile(gzipped)
                and os.stat(gzipped).st_mtime_ns >= os.stat(path).st_mtime_ns):
            return super().send_head()
        if not takes_gzip(self.headers.get("Accept-Encoding", "")):
            return super().send_head()
        f = open(gzipped, "rb")
        try:
            size = os.fstat(f.fileno()).st_size
            self.send_response(200)
            self.send_header("Content-Type", self.guess_type(path))
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Vary", "Accept-Encoding")
            self.send_header("Content-Length", str(size))
            self.send_header("Last-Modified", self.date_time_string(int(os.stat(path).st_mtime)))
            self.end_headers()
            return f
        except Exception:
            f.close()
            raise


def server(page_dir, port=0):
    """A threading server of page_dir on 127.0.0.1:port (0: any free port)."""
    handler = functools.partial(PageHandler, directory=page_dir)
    return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    try:
        s = server(sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 8000)
    except OSError:  # the port is taken: any free one
        s = server(sys.argv[1])
    print("ochimono: open http://127.0.0.1:%d/ in a browser; Ctrl+C stops" % s.server_address[1], flush=True)
    try:
        s.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
