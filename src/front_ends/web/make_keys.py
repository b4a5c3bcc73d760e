#!/usr/bin/env python3
"""make_keys.py KEY_CODEC_H KEY_BINDINGS_H OUT: writes the page's keys.js,
the six keys in script order (key_codec.h: bit i is KEYS[i]) each with the
KeyboardEvent codes the key table (key_bindings.h) binds to it on the page.
devices.js plays them; recording.js keeps them from the game in a replay."""

import re
import sys

KEY = re.compile(r'at\((KEY_\w+), KEYCODE_\w+, "(\w+)"\)')
ROW = re.compile(r'^\s*\{(KEY_\w+),\s*KeyDevice::(\w+),\s*"([^"]*)"\},\s*$')


def keys(codec):
    found = KEY.findall(codec)
    if not found:
        sys.exit("make_keys.py: no key in the codec's table")
    return found


def page_codes(table):
    """The page's codes of each key, in the table's order."""
    body = table[table.index("KEY_BINDINGS[] = {"):]
    body = body[:body.index("\n};")]
    codes = {}
    for line in body.splitlines()[1:]:
        if not line.strip() or line.strip().startswith("//"):
            continue
        row = ROW.match(line)
        if not row:
            sys.exit("make_keys.py: a row of the key table not of the form {KEY, KeyDevice::DEVICE, \"NAME\"}: %r"
                     % line)
        key, device, name = row.groups()
        if device == "page":
            codes.setdefault(key, []).append(name)
    return codes


def main():
    codec_path, table_path, out_path = sys.argv[1:]
    with open(codec_path, encoding="utf-8") as f:
        order = keys(f.read())
    with open(table_path, encoding="utf-8") as f:
        codes = page_codes(f.read())
    unknown = set(codes) - {key for key, _ in order}
    if unknown:
        sys.exit("make_keys.py: the key table binds keys the codec does not have: %s" % sorted(unknown))
    rows = ["  { name: '%s', codes: [%s] }," % (name, ", ".join("'%s'" % c for c in codes.get(key, [])))
            for key, name in order]
    text = ("// The six keys in script order, each with its codes on the page: written\n"
            "// at build time from the key table (src/shared/key_bindings.h).\n"
            "'use strict';\n"
            "(window.ochimonoPage = window.ochimonoPage || {}).KEYS = [\n" + "\n".join(rows) + "\n];\n")
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
