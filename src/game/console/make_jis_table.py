#!/usr/bin/env python3
"""Writes the JIS X 0208 table of the console's characters as C++: for each
code (both bytes 21h-7Eh) its Unicode character, by Python's EUC-JP codec
(the same mapping as the C library's: 8160h the wave dash U+301C, 815Ch
U+2015), or U+3013 (the geta mark) where the code has none. Made at build
time, so that no program converts characters through iconv at run time.

usage: make_jis_table.py OUTPUT.cpp
"""
import sys

NO_CHARACTER = 0x3013


def character(first, second):
    try:
        text = bytes([first | 0x80, second | 0x80]).decode("euc_jp")
    except UnicodeDecodeError:
        return NO_CHARACTER
    return ord(text) if len(text) == 1 and ord(text) <= 0xFFFF else NO_CHARACTER


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    rows = []
    for first in range(0x21, 0x7F):
        values = ["0x%04X" % character(first, second) for second in range(0x21, 0x7F)]
        lines = ["    " + ", ".join(values[i:i + 12]) + "," for i in range(0, len(values), 12)]
        rows.append("  {  // %02Xh\n%s\n  }," % (first, "\n".join(lines)))
    with open(sys.argv[1], "w", encoding="ascii") as out:
        out.write("// Made by src/game/console/make_jis_table.py: the JIS X 0208 code (first byte,\n"
                  "// second byte, each from 21h) to its Unicode character.\n"
                  "#include \"game/console/jis.h\"\n\n"
                  "extern const char16_t JIS_TABLE[JIS_SIDE][JIS_SIDE] = {\n%s\n};\n" % "\n".join(rows))


if __name__ == "__main__":
    main()
