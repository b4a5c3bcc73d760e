"""How every test script runs its cases: each reported on its own line with
its time, a failure of one not stopping the next; bounded waits that say what
they waited for and what the screen showed instead; and the seeds of random
keys, told with the command that runs the failed case again with them.

OCHIMONO_TEST_CASE=NAME runs the case of that name alone;
OCHIMONO_TEST_SEED=N gives every seed that case draws (see seed).
"""

import os
import random
import shlex
import sys
import time

DEFAULT_TIMEOUT = 10.0

# ctest counts a test that ends with this status as skipped, not passed
# (SKIP_RETURN_CODE in tests/CMakeLists.txt).
SKIP_STATUS = 77


class Failure(Exception):
    pass


class Skipped(Exception):
    """Raised by a case that cannot run here, with what it lacks."""


def skip(reason):
    """Ends the whole test as skipped: what it needs is not installed."""
    print("SKIP: %s" % reason)
    sys.exit(SKIP_STATUS)


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, what="a condition", interval=0.05, shows=None):
    """predicate's first true value, looked for every interval. Past the
    timeout a Failure names what, and what shows() returns (the screen as
    lines, or a text) as what was there instead."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %.1f s waiting for %s%s" % (timeout, what, shown(shows)))
        time.sleep(interval)


def shown(shows):
    if shows is None:
        return ""
    try:
        seen = shows()
    except Exception as e:  # the screen could not be read: say so, not instead of the timeout
        return "; the screen could not be read: %s: %s" % (type(e).__name__, e)
    if not isinstance(seen, str):
        seen = "\n".join(seen)
    return "; the screen shows:\n" + seen


def press_until(press, predicate, what, shows=None, each=1.0, timeout=DEFAULT_TIMEOUT):
    """Presses (calls press) and waits up to each seconds for predicate, again
    until timeout: for a key the game may rightly not see, in the stretches
    where it looks at no key (a curtain, the pause before a piece)."""
    deadline = time.monotonic() + timeout
    presses = 0
    while True:
        press()
        presses += 1
        left = deadline - time.monotonic()
        try:
            return wait_until(predicate, max(0.0, min(each, left)), what)
        except Failure:
            if time.monotonic() >= deadline:
                raise Failure("%d presses in %.1f s did not bring %s%s" % (presses, timeout, what, shown(shows)))


# ---- Seeds ---------------------------------------------------------------------------

_seeds = []  # those the running case drew


def seed(default=None):
    """The seed for the running case's random keys: OCHIMONO_TEST_SEED when it
    is set, else default, else a new one. A failed case tells the seeds it
    drew and how to run it again with them."""
    given = os.environ.get("OCHIMONO_TEST_SEED")
    if given:
        value = int(given)
    elif default is not None:
        value = default
    else:
        value = random.randrange(1 << 30)
    _seeds.append(value)
    return value


def rerun_command(name, seed_value):
    """One line that runs this script's case name alone, with the seed."""
    env = ["OCHIMONO_TEST_SEED=%d" % seed_value, "OCHIMONO_TEST_CASE=" + shlex.quote(name)]
    if os.environ.get("PYTHONPATH"):
        env.append("PYTHONPATH=" + shlex.quote(os.environ["PYTHONPATH"]))
    return " ".join(env + [shlex.quote(sys.executable), shlex.quote(os.path.abspath(sys.argv[0]))]
                    + [shlex.quote(a) for a in sys.argv[1:]])


# ---- The runner ----------------------------------------------------------------------

def run_cases(cases):
    """Runs (name, function) pairs and reports each. Exits 1 if any failed,
    else SKIP_STATUS if any could not run, so that no skipped case passes."""
    only = os.environ.get("OCHIMONO_TEST_CASE")
    if only:
        chosen = [(name, case) for name, case in cases if name == only]
        if not chosen:
            print("no case is named %r; the cases:\n  %s" % (only, "\n  ".join(name for name, _ in cases)))
            sys.exit(1)
        cases = chosen
    failed, skipped = [], []
    for name, case in cases:
        started = time.monotonic()
        del _seeds[:]
        try:
            case()
        except Skipped as e:
            skipped.append(name)
            print("SKIP %s: %s" % (name, e))
            sys.stdout.flush()
            continue
        except Exception as e:  # a failure or an error: report, go on with the next
            failed.append(name)
            print("FAIL %s (%.1f s): %s: %s" % (name, time.monotonic() - started, type(e).__name__, e))
            for drawn in sorted(set(_seeds)):
                print("  seed %d; this case again with it:\n  %s" % (drawn, rerun_command(name, drawn)))
            sys.stdout.flush()
            continue
        print("ok   %s (%.1f s)" % (name, time.monotonic() - started))
        sys.stdout.flush()
    if failed:
        print("%d of %d failed: %s" % (len(failed), len(cases), ", ".join(failed)))
        sys.exit(1)
    if skipped:
        print("%d of %d skipped: %s" % (len(skipped), len(cases), ", ".join(skipped)))
        sys.exit(SKIP_STATUS)
