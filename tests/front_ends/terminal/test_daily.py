#!/usr/bin/env python3
"""ochimono --daily [DATE] on a pseudo-terminal of the test's own: the run's
recording has the day's seed (its 00:00 UTC in calendar seconds) for its
`time` line, the row below the screen and the line on standard error at the
end say which day's pieces they were, and the runner, given that `time`,
deals the same first ten pieces for two runs of one day and others for the
next day; a date that is not one is a usage error. (That Space at the daily GAME OVER prompt does not reach the game
is tested on the machine, where the moment of a key is exact.)"""

import calendar
import os
import subprocess
import tempfile
import time

import harness
import vt
from cases import check, run_cases, wait_until

ROWS = 26  # a row below the screen (all 25 of the model) for the daily line


def seed_of(date):
    return calendar.timegm(time.strptime(date, "%Y-%m-%d"))


def time_line(text):
    lines = [line for line in text.split("\n") if line.startswith("time ")]
    check(len(lines) == 1, "the recording's time lines: %r" % lines)
    return int(lines[0].split()[1])


def daily_run(program, folder, args, play):
    """ochimono with args and --record; play(run) plays it to its end.
    Returns (the recording's path, its text, what it said on standard error)."""
    path = os.path.join(folder, "daily-%d.txt" % len(os.listdir(folder)))
    err = open(os.path.join(folder, "stderr"), "w+b")
    run = harness.PtyRun(program, vt.Screen(rows=ROWS), rows=ROWS, args=list(args) + ["--record", path], stderr=err)
    try:
        run.wait_text("遊びかた")
        play(run)
        status = run.wait_exit()
        check(status == 0, "exit status %d" % status)
    finally:
        run.close()
    err.seek(0)
    said = err.read().decode()
    err.close()
    with open(path) as f:
        return path, f.read(), said


def one_game(date):
    """Space, the first piece, Q ends the game; at the prompt the line says
    that Q ends the run."""
    def play(run):
        wait_until(lambda: run.lines()[ROWS - 1].strip() == "The pieces of %s" % date,
                   what="the daily line below the title", shows=run.lines)
        run.send(b" ")
        harness.wait_first_piece(run, False)
        run.send(b"q")
        run.wait_text("to quit.")
        wait_until(lambda: run.lines()[ROWS - 1].strip() == "The pieces of %s - one game: Q ends" % date,
                   what="the daily line at the prompt", shows=run.lines)
        run.send(b"q")
    return play


def first_ten_pieces(sim, seed):
    """The runner's first ten pieces for a calendar time: five games, each
    ended by Q just after its first piece enters, each giving the piece in
    the well and the one in the NEXT box (their colours, one a piece)."""
    script = ["time %d" % seed, "at 0 down space", "at 10 up space"]
    spawn, spawns = 1250, []
    for game in range(5):
        spawns.append(spawn)
        script += ["at %d dump" % (spawn + 1), "at %d down down q" % (spawn + 50), "at %d up down q" % (spawn + 60)]
        script += ["at %d down space" % (spawn + 1600), "at %d up space" % (spawn + 1610)]
        spawn += 2810
    script.append("at %d end" % spawn)
    out = subprocess.run([sim, "-"], input="\n".join(script) + "\n", capture_output=True, text=True, timeout=60)
    check(out.returncode in (0, 3), "ochimono-sim: status %d: %s" % (out.returncode, out.stderr))
    attrs = {}  # dump time -> the attribute rows
    for block in out.stdout.split("@ ")[1:]:
        lines = block.split("\n")
        rows = [bytes.fromhex(l.split()[2]) for l in lines if l.startswith("attr ")]
        attrs[int(lines[0])] = rows

    def piece(rows, top, bottom, left, right):
        found = {a for r in range(top, bottom + 1) for a in rows[r][left:right + 1] if 0x29 <= a <= 0x2F}
        check(len(found) == 1, "not one piece's colour there: %r" % found)
        return found.pop()

    pieces = []
    for at in spawns:
        rows = attrs[at + 1]
        pieces += [piece(rows, 2, 22, 32, 51), piece(rows, 5, 6, 56, 69)]
    return pieces


def case_a_day_deals_its_own_pieces(program):
    sim = os.path.join(os.path.dirname(program), "ochimono-sim")
    check(os.access(sim, os.X_OK), "no ochimono-sim beside %s" % program)
    folder = tempfile.mkdtemp(prefix="ochimono-daily-")
    deals = []
    for date in ("2027-01-05", "2027-01-05", "2027-01-06"):
        path, text, said = daily_run(program, folder, ["--daily", date], one_game(date))
        seed = time_line(text)
        check(seed == seed_of(date), "the recording of %s has time %d, not %d" % (date, seed, seed_of(date)))
        check(said.startswith("ochimono: the pieces of %s, one game, recorded in " % date),
              "standard error at the end: %r" % said)
        replayed = subprocess.run([sim, path], capture_output=True, timeout=60)
        check(replayed.returncode == 0, "ochimono-sim on the recording: status %d" % replayed.returncode)
        deals.append(first_ten_pieces(sim, seed))
    check(deals[0] == deals[1], "two runs of one day dealt %r and %r" % (deals[0], deals[1]))
    check(deals[0] != deals[2], "the next day dealt the same ten pieces %r" % deals[2])


def case_today_without_a_date(program):
    folder = tempfile.mkdtemp(prefix="ochimono-daily-")
    seen = {}

    def quit_at_title(run):
        seen["line"] = wait_until(lambda: run.lines()[ROWS - 1].strip(), what="the daily line", shows=run.lines)
        run.send(b"q")

    before = time.time()
    _, text, said = daily_run(program, folder, ["--daily"], quit_at_title)
    days = {time.strftime("%Y-%m-%d", time.gmtime(t)) for t in (before, time.time())}
    check(time_line(text) in {seed_of(d) for d in days}, "--daily played %d, not today's" % time_line(text))
    check(seen["line"] in {"Today's pieces, %s" % d for d in days}, "the row below the title: %r" % seen["line"])
    check(said == "", "a run that played no game said %r" % said)


def case_a_date_that_is_not_one(program):
    """A usage error, said before the terminal is touched (here there is none)."""
    for args, said in ((["--daily", "2027-02-29"], "'2027-02-29' is not a date YYYY-MM-DD"),
                       (["--daily=05.01.2027"], "'05.01.2027' is not a date YYYY-MM-DD"),
                       (["--daily", "--replay", "x.txt"], "--daily does not go with --replay")):
        done = subprocess.run([program] + args, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        check(done.returncode == 2 and done.stderr.startswith("ochimono: %s\n" % said) and done.stdout == "",
              "%s: status %d, %r" % (" ".join(args), done.returncode, done.stderr))


def main():
    program = harness.program_path()
    run_cases([
        ("a day's pieces: the same for two runs of it, others the next day",
         lambda: case_a_day_deals_its_own_pieces(program)),
        ("--daily alone plays today's", lambda: case_today_without_a_date(program)),
        ("a date that is not one, or --replay beside it: a usage error", lambda: case_a_date_that_is_not_one(program)),
    ])


if __name__ == "__main__":
    main()
