#!/usr/bin/env python3
"""What README.md and the manual page claim, tried where a program can
check it: the packages each script installs (its table in the README, against
what the script itself would install on a system that has none of them),
and the tap of Down in a terminal that reports no releases (the time the
README and the manual page give, against the recording of a real tap).

usage: docs.py SOURCE_DIR OCHIMONO"""

import os
import re
import subprocess
import sys
import tempfile

import harness
import vt
from cases import check, run_cases, wait_until
from test_recording import end_game, quit_at_prompt


TICK_MS = 10  # the game's clock


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def install_table(readme):
    """{command: packages} from the README's table of what each script
    installs; "those of `COMMAND`" takes that row's packages in."""
    table = {}
    for line in readme.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 2 or not re.fullmatch(r"`\./scripts/[^`]+`", cells[0]):
            continue
        names = re.findall(r"`([^`]+)`", cells[1])
        packages = set()
        for name in names:
            if name.startswith("./scripts/"):
                check(name in table, "the row of %s names %s before its own row" % (cells[0], name))
                packages |= table[name]
            else:
                packages.add(name)
        table[cells[0].strip("`")] = packages
    return table


def installs_what_the_readme_says(source):
    table = install_table(read(os.path.join(source, "README.md")))
    check(set(table) >= {"./scripts/play", "./scripts/test", "./scripts/package"}, "the README's table: %s" % table)
    wrong = []
    with tempfile.TemporaryDirectory(prefix="ochimono-docs-") as folder:
        for command, said in table.items():
            done = subprocess.run(os.path.join(source, command[2:]).split(), cwd=folder, capture_output=True,
                                  text=True, timeout=60, stdin=subprocess.DEVNULL,
                                  env=dict(os.environ, OCHIMONO_LIST_PACKAGES="1"))
            check(done.returncode == 0, "%s: status %d: %s" % (command, done.returncode, done.stderr[-500:]))
            needed = set(done.stdout.split())
            if needed != said:
                wrong.append("%s: the README leaves out %s and names %s too" %
                             (command, sorted(needed - said), sorted(said - needed)))
    check(not wrong, "\n".join(wrong))


def documented_tap(source):
    """The time a tap of Down is held, as the README and the manual page say it."""
    readme = re.search(r"a tap of ↓ is held for (\d+) ms", read(os.path.join(source, "README.md")))
    manual = re.search(r"a tap of Down\s+is held for (\d+)\\~ms", read(os.path.join(source, "doc", "ochimono.6.in")))
    check(readme and manual, "the README (%s) or the manual page (%s) no longer says how long a tap of Down is held"
          % (bool(readme), bool(manual)))
    check(readme.group(1) == manual.group(1), "the README says %s ms and the manual page %s ms" %
          (readme.group(1), manual.group(1)))
    return int(readme.group(1))


def tap_of_down(source, program):
    held_ms = documented_tap(source)
    with tempfile.TemporaryDirectory(prefix="ochimono-docs-") as folder:
        path = os.path.join(folder, "game.txt")
        run = harness.PtyRun(program, vt.Screen(), args=["--record", path])
        try:
            run.wait_text("遊びかた")
            run.send(b" ")
            harness.wait_first_piece(run, False)
            run.send(b"\x1b[B")  # one arrival of Down, as a tap sends it
            # Q only once the game has let Down go: a key that comes sooner cuts the tap short.
            wait_until(lambda: " up down" in read(path), timeout=5, what="the tap's release in the recording")
            end_game(run, False)
            quit_at_prompt(run, False)
            check(run.wait_exit() == 0, "the game did not end with status 0")
        finally:
            run.close()
        changes = re.findall(r"^at (\d+) (down|up) down$", read(path), re.M)
        check(len(changes) == 2 and changes[0][1] == "down" and changes[1][1] == "up",
              "the recording's changes of Down: %s" % changes)
        # The game counts in ticks: from the tick before the tap to the one after its end.
        seen = int(changes[1][0]) - int(changes[0][0])
        check(seen in (held_ms, held_ms + TICK_MS), "the game saw the tap held %d ms; the docs say %d ms, so %d or %d"
              % (seen, held_ms, held_ms, held_ms + TICK_MS))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    run_cases([
        ("each script installs what the README's table says", lambda: installs_what_the_readme_says(source)),
        ("a tap of Down is held as long as the README and the manual page say", lambda: tap_of_down(source, program)),
    ])


if __name__ == "__main__":
    main()
