#!/usr/bin/env python3
"""Words from outside that a terminal would act on: each program is given
them as an option, an operand, a file name (to read, to create, one that
exists), a --speed value, a script's words and, for the window, the display,
and what it writes to standard error must hold no byte below 20h but LF, no
DEL, no C1 control (as a byte or as UTF-8) and nothing that is not UTF-8.

usage: hostile_words.py NAME=PATH..."""

import os
import shutil
import subprocess
import sys
import tempfile

from cases import check, DEFAULT_TIMEOUT, run_cases

WORDS = [
    ("an xterm title", b"\x1b]0;pwned\x07"),
    ("a CSI", b"\x1b[2J\x1b[H"),
    ("C1 controls as UTF-8", b"\xc2\x9b2J\xc2\x9d0;pwned\xc2\x9c"),
    ("a raw 9Bh", b"\x9b2J"),
    ("bytes that are not UTF-8", b"\xff\xc3(\xed\xa0\x80\xe2\x82"),
    ("DEL and a backspace", b"\x7f\x08\x08ok"),
    ("a long word", "ü".encode() * 40 + b"\x1b]0;late\x07"),
]


def clean(err):
    """Why err would make a terminal act, or None."""
    for byte in err:
        if (byte < 0x20 and byte != 0x0A) or byte == 0x7F:
            return "the byte %02xh" % byte
    try:
        text = err.decode("utf-8")
    except UnicodeDecodeError as e:
        return "bytes that are not UTF-8 (%s)" % e
    c1 = [c for c in text if 0x80 <= ord(c) <= 0x9F]
    return "the C1 control U+%04X" % ord(c1[0]) if c1 else None


def run_clean(path, args, env=None, what=""):
    done = subprocess.run([path.encode()] + args, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                          timeout=DEFAULT_TIMEOUT)
    check(done.returncode != 0, "%s: accepted, status 0" % what)
    check(done.stderr, "%s: refused without a word on standard error" % what)
    fault = clean(done.stderr)
    check(fault is None, "%s: standard error holds %s: %r" % (what, fault, done.stderr))


def command_lines(name, word, folder):
    """(what, arguments, environment) that each refuse word somewhere."""
    named = os.path.join(folder, b"bad" + word + b".txt")
    with open(named, "wb") as f:
        f.write(b"at 100 " + word + b"\n")
    lines = [("an option", [b"--" + word], None),
             ("an option's value", [b"--version=" + word], None),
             ("an operand" if name != "ochimono-sim" else "a script that is not there",
              [os.path.join(folder, b"absent" + word)], None)]
    if name == "ochimono-sim":
        lines.append(("a script's name and word", [named], None))
        for script in [word + b" 1", b"at " + word, b"at 100 down " + word, b"recording " + word,
                       b"time " + word, b"fail register " + word]:
            with open(os.path.join(folder, b"script"), "wb") as f:
                f.write(script + b"\n")
            lines.append(("the script %r" % script, [os.path.join(folder, b"script")], None))
    if name in ("ochimono", "ochimono-window"):
        lines += [("--replay of a missing file", [b"--replay", os.path.join(folder, b"absent" + word)], None),
                  ("--replay of a bad script", [b"--replay", named], None),
                  ("--speed", [b"--replay", named, b"--speed", word], None),
                  ("--record in a missing folder", [b"--record", os.path.join(folder, word, b"game.txt")], None),
                  ("--record of a file that exists", [b"--record", named], None)]
    if name == "ochimono-window":
        bare = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        runtime = folder.decode("utf-8", "surrogateescape")
        lines += [("DISPLAY", [], dict(bare, DISPLAY=word.decode("utf-8", "surrogateescape"))),
                  ("WAYLAND_DISPLAY", [], dict(bare, WAYLAND_DISPLAY=word.decode("utf-8", "surrogateescape"),
                                               XDG_RUNTIME_DIR=runtime))]
    return lines


def hostile_case(name, path, word):
    folder = tempfile.mkdtemp(prefix="ochimono-hostile-").encode()
    try:
        for what, args, env in command_lines(name, word, folder):
            run_clean(path, args, env, what)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    cases = []
    for name, path in (arg.split("=", 1) for arg in sys.argv[1:]):
        cases += [("%s: %s" % (name, what), lambda n=name, p=path, w=word: hostile_case(n, p, w))
                  for what, word in WORDS]
    run_cases(cases)


if __name__ == "__main__":
    main()
