"""Recordings for the board's tests and bench: a random player's keys,
written as the recorder writes a session, closed with what ochimono-sim
prints at its end, as the recorder closes one."""
import random
import subprocess
import time

# The board takes games played in the last days: these were played today at
# midnight, or yesterday's in the first hours of a day.
PLAYED = (int(time.time()) - 3 * 3600) // 86400 * 86400

CLOSING_MARK = "# ochimono-sim ends this recording with:\n"
HEADER = "recording 1 ochimono 1.0.0\n# ochimono recording: ochimono --replay FILE shows it, ochimono-sim FILE checks it\n"
KEYS = ["left", "right", "up", "down", "space"]


def keys_of(seed, length_ms, quit_at_end=False):
    """The lines of a session: Space starts a game at once, then random
    presses; Space at the prompt starts the next game."""
    rnd = random.Random(seed)
    lines = ["time %d" % (PLAYED + seed), "at 300 down space", "at 360 up space"]
    t = 400
    while t < length_ms:
        key = rnd.choice(KEYS)
        hold = rnd.randint(20, 180)
        lines.append("at %d down %s" % (t, key))
        lines.append("at %d up %s" % (t + hold, key))
        t += hold + rnd.randint(40, 500)
    if quit_at_end:
        lines.append("at %d down q" % t)
        lines.append("at %d up q" % (t + 100))
        t += 200
    return lines, t


def close(sim, body):
    """A whole recording of the script body: its `end` and closing comments."""
    out = subprocess.run([sim, "-"], input=body.encode(), stdout=subprocess.PIPE, check=True).stdout.decode()
    return body + CLOSING_MARK + "".join("# " + line + "\n" for line in out.splitlines())


def make(sim, seed, length_ms=300000):
    lines, t = keys_of(seed, length_ms)
    body = HEADER + "\n".join(lines) + "\nat %d end\n" % (t + 1)
    return close(sim, body)


def score_of(text):
    """The score that a recording's closing screen shows."""
    row = [line for line in text.splitlines() if line.startswith("# |")][10]
    return int("".join(c for c in row[12:28] if c.isdigit()) or 0)


def worst(sim, played=None):
    """The costliest recording found to check: 6 hours with left, right and
    up held and Space pressed every second."""
    lines = ["time %d" % (PLAYED if played is None else played), "at 300 down space", "at 360 up space",
             "at 400 down left right up"]
    for t in range(1000, 6 * 3600 * 1000 - 1000, 1000):
        lines.append("at %d down space" % t)
        lines.append("at %d up space" % (t + 50))
    body = HEADER + "\n".join(lines) + "\nat %d end\n" % (6 * 3600 * 1000 - 500)
    return close(sim, body)
