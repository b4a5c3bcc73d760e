#!/usr/bin/env python3
"""Writes FILE.gz beside each FILE, gzip at its best and with no name or
time in it, so that a server sends the page's text and WebAssembly
compressed without compressing them for every visit, and a build gives the
same bytes every time.

usage: precompress.py FILE..."""

import gzip
import sys


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for name in sys.argv[1:]:
        with open(name, "rb") as f:
            data = f.read()
        with open(name + ".gz", "wb") as out:
            with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=out, mtime=0) as z:
                z.write(data)


if __name__ == "__main__":
    main()
