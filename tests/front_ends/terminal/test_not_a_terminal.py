#!/usr/bin/env python3
"""Standard input or output not a terminal: one line on standard error naming
what is missing, exit status 1, and the terminal (where there is one)
untouched: not a byte written to it, its settings unchanged."""

import subprocess

import harness
from cases import check, DEFAULT_TIMEOUT, run_cases


def run(program, stdin, stdout):
    result = subprocess.run([program], stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                            timeout=DEFAULT_TIMEOUT)
    return result.returncode, result.stderr.decode("utf-8", "replace"), result.stdout


def with_terminal(program, terminal_is_input):
    with harness.untouched_terminal() as (_, slave):
        if terminal_is_input:
            status, err, out = run(program, slave, subprocess.PIPE)
            expected = "ochimono: standard output is not a terminal\n"
            check(out == b"", "wrote %r to standard output" % out)
        else:
            status, err, _ = run(program, subprocess.DEVNULL, slave)
            expected = "ochimono: standard input is not a terminal\n"
        check(status == 1, "exit status %d, expected 1" % status)
        check(err == expected, "standard error %r, expected %r" % (err, expected))


def neither(program):
    status, err, out = run(program, subprocess.DEVNULL, subprocess.PIPE)
    check(status == 1, "exit status %d, expected 1" % status)
    check(err == "ochimono: standard input and standard output are not terminals\n", "standard error %r" % err)
    check(out == b"", "wrote %r to standard output" % out)


def main():
    program = harness.program_path()
    run_cases([
        ("standard input not a terminal", lambda: with_terminal(program, False)),
        ("standard output not a terminal", lambda: with_terminal(program, True)),
        ("neither a terminal", lambda: neither(program)),
    ])


if __name__ == "__main__":
    main()
