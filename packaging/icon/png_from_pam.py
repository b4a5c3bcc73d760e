#!/usr/bin/env python3
"""Writes a PAM image (RGB_ALPHA, 8 bits a sample) as a PNG, losslessly.

usage: png_from_pam.py INPUT.pam OUTPUT.png"""

import struct
import sys
import zlib


def read_pam(path):
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    header = dict(line.split(b" ", 1) for line in data[:end].splitlines()[1:-1])
    if data[:3] != b"P7\n" or header.get(b"TUPLTYPE") != b"RGB_ALPHA" or header.get(b"MAXVAL") != b"255":
        sys.exit("%s: not an 8-bit RGB_ALPHA PAM image" % path)
    width, height = int(header[b"WIDTH"]), int(header[b"HEIGHT"])
    pixels = data[end:]
    if len(pixels) != width * height * 4:
        sys.exit("%s: %d bytes of pixels for %dx%d" % (path, len(pixels), width, height))
    return width, height, pixels


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, pixels):
    stride = width * 4
    # Every row with filter type 0 (none): blocks of flat colour compress well as they are.
    raw = b"".join(b"\0" + pixels[y * stride:(y + 1) * stride] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    image = png(*read_pam(sys.argv[1]))
    with open(sys.argv[2], "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main()
