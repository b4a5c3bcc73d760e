#!/usr/bin/env python3
"""The command line of each built program: --help, --version, an unknown or
misused option, and no option, by status, stream and text; on a terminal the
same, with the terminal's settings untouched.

usage: programs.py VERSION NAME=PATH...
VERSION is the version the build was configured with."""

import os
import shutil
import subprocess
import sys
import tempfile
import termios

import harness
from cases import check, DEFAULT_TIMEOUT, Failure, run_cases

# The programs that play the game show its keys in their help.
PLAYING = {"ochimono", "ochimono-window"}
KEYS = ["Left", "Right", "Down", "Up", "Space", "Q"]
# What the programs that take operands name them in their usage.
OPERANDS = {"ochimono-sim": " SCRIPT", "ochimono-soak": " [GAMES [SEED]]",
            "ochimono-make-icon": " SIZE OUTPUT.pam | --header OUTPUT.h SIZE...",
            "ochimono-make-screenshot": " SCRIPT SCALE OUTPUT.pam"}


def run(path, *args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, input=None):
    if input is not None:
        stdin = None
    result = subprocess.run([path, *args], stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                            input=input, timeout=DEFAULT_TIMEOUT)
    out = result.stdout.decode("utf-8") if result.stdout is not None else ""
    return result.returncode, out, result.stderr.decode("utf-8")


def check_usage_error(name, status, out, err, what):
    check(status == 2, "exit status %d, expected 2" % status)
    check(out == "", "wrote %r to standard output" % out)
    lines = err.splitlines()
    check(len(lines) == 2, "standard error is not two lines: %r" % err)
    check(lines[0] == "%s: %s" % (name, what), "first line %r" % lines[0])
    check(lines[1].startswith("Usage: %s [OPTION]..." % name) and ("'%s --help'" % name) in lines[1],
          "second line is not the usage hint: %r" % lines[1])


def help_case(name, path):
    status, out, err = run(path, "--help")
    check(status == 0, "exit status %d" % status)
    check(err == "", "wrote %r to standard error" % err)
    lines = out.splitlines()
    synopsis = "Usage: %s [OPTION]..." % name + OPERANDS.get(name, "")
    check(lines[0] == synopsis, "first line %r, expected %r" % (lines[0], synopsis))
    for option in ("--help", "--version"):
        check(any(line.split()[:1] == [option] for line in lines), "%s is not listed" % option)
    if name in PLAYING:
        keys = lines[lines.index("Keys:") + 1:] if "Keys:" in lines else []
        named = {word.rstrip(",") for line in keys for word in line.split()[:2]}
        for key in KEYS:
            check(key in named, "the keys do not name %s: %r" % (key, keys))


def version_case(name, path, version):
    status, out, err = run(path, "--version")
    check((status, out, err) == (0, "%s %s\n" % (name, version), ""),
          "got status %d, output %r, error %r" % (status, out, err))


def usage_error_cases(name, path):
    for args, what in [(["--no-such-option"], "unknown option '--no-such-option'"),
                       (["-x"], "unknown option '-x'"),
                       (["--version=2"], "option '--version' takes no argument"),
                       (["--no-such-option", "--help"], "unknown option '--no-such-option'")]:
        status, out, err = run(path, *args)
        try:
            check_usage_error(name, status, out, err, what)
        except Failure as e:
            raise Failure("%s: %s" % (" ".join(args), e))


def replay_option_cases(name, path):
    """--replay's options are checked before any file, terminal or window:
    none of these names a file that exists."""
    status, out, _ = run(path, "--help")
    for option in ("--replay FILE", "--speed N"):
        check(any(line.split()[:2] == option.split() for line in out.splitlines()), "--help lists no %s" % option)
    for args, what in [(["--replay", "absent.txt", "--speed", "3"], "--speed takes 1, 2, 4 or 8, not '3'"),
                       (["--replay", "absent.txt", "--speed", "0"], "--speed takes 1, 2, 4 or 8, not '0'"),
                       (["--replay", "absent.txt", "--speed=4x"], "--speed takes 1, 2, 4 or 8, not '4x'"),
                       (["--speed", "4"], "--speed goes with --replay"),
                       (["--record", "absent.txt", "--replay", "absent.txt"], "--record and --replay exclude each other"),
                       # Every option is checked before the file is read.
                       (["--force", "--replay", "absent.txt"], "--force goes with --record")]:
        status, out, err = run(path, *args)
        try:
            check_usage_error(name, status, out, err, what)
        except Failure as e:
            raise Failure("%s: %s" % (" ".join(args), e))


def unwritable_output_case(name, path):
    with open("/dev/full", "wb") as full:
        status, _, err = run(path, "--help", stdout=full)
    check(status == 1, "exit status %d after a failed write, expected 1" % status)
    check(err == "%s: cannot write to standard output\n" % name, "standard error %r" % err)


def on_a_terminal_case(path, args, expected_status, expected_text):
    """All three streams on a pseudo-terminal: only the expected text reaches it
    (the terminal turns LF into CR LF) and its settings stay as they were."""
    master, slave = os.openpty()
    try:
        settings = termios.tcgetattr(slave)
        process = subprocess.run([path, *args], stdin=slave, stdout=slave, stderr=slave,
                                 timeout=DEFAULT_TIMEOUT)
        check(process.returncode == expected_status, "exit status %d" % process.returncode)
        check(termios.tcgetattr(slave) == settings, "the terminal's settings changed")
        written = harness.pending_output(master)
        expected = expected_text.replace("\n", "\r\n").encode("utf-8")
        check(written == expected, "the terminal got %r, expected %r" % (written, expected))
    finally:
        os.close(master)
        os.close(slave)


def sim_operand_cases(path):
    status, out, err = run(path)
    check_usage_error("ochimono-sim", status, out, err, "missing SCRIPT")
    status, out, err = run(path, "-", input=b"at 500 end\n")
    check(status == 0 and err == "", "a script on standard input: status %d, error %r" % (status, err))
    check(out.startswith("@ 500\n") and out.endswith("exit none\n"), "not a run to 500 ms: %r" % out[-200:])
    status, out, err = run(path, "a", "b")
    check_usage_error("ochimono-sim", status, out, err, "unexpected operand 'b'")


def sim_not_a_script_cases(path):
    """What is not a regular file is refused at once, without a run: a FIFO
    with no writer must not block, /dev/zero must not be read to the end."""
    directory = tempfile.mkdtemp(prefix="ochimono-sim-files-")
    try:
        fifo = os.path.join(directory, "fifo")
        os.mkfifo(fifo)
        for operand, says in [(directory, "a directory"), (fifo, "a FIFO"), ("/dev/zero", "a device"),
                              (os.path.join(directory, "absent"), "No such file or directory")]:
            status, out, err = run(path, operand)
            expected = "ochimono-sim: cannot read %s: %s" % (harness.quoted_path(operand), says)
            check(status == 2 and out == "" and err.startswith(expected),
                  "%s: status %d, output %r, error %r" % (operand, status, out[:80], err))
        with open("/dev/zero", "rb") as zero:
            status, out, err = run(path, "-", stdin=zero)
        check(status == 2 and err == "ochimono-sim: standard input is larger than a script may be (64 MiB)\n",
              "- from /dev/zero: status %d, error %r" % (status, err))
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    version = sys.argv[1]
    programs = [arg.split("=", 1) for arg in sys.argv[2:]]
    cases = []
    for name, path in programs:
        cases += [
            ("%s --help" % name, lambda n=name, p=path: help_case(n, p)),
            ("%s --version" % name, lambda n=name, p=path: version_case(n, p, version)),
            ("%s usage errors" % name, lambda n=name, p=path: usage_error_cases(n, p)),
            ("%s --help, output unwritable" % name, lambda n=name, p=path: unwritable_output_case(n, p)),
        ]
        if name in PLAYING:
            cases.append(("%s --replay's options" % name, lambda n=name, p=path: replay_option_cases(n, p)))
            help_text = run(path, "--help")[1]
            error_text = run(path, "--no-such-option")[2]
            cases += [
                ("%s --help on a terminal" % name,
                 lambda p=path, t=help_text: on_a_terminal_case(p, ["--help"], 0, t)),
                ("%s --version on a terminal" % name,
                 lambda n=name, p=path: on_a_terminal_case(p, ["--version"], 0, "%s %s\n" % (n, version))),
                ("%s unknown option on a terminal" % name,
                 lambda p=path, t=error_text: on_a_terminal_case(p, ["--no-such-option"], 2, t)),
            ]
        if name == "ochimono-sim":
            cases.append(("ochimono-sim operands", lambda p=path: sim_operand_cases(p)))
            cases.append(("ochimono-sim refuses what is not a script file", lambda p=path: sim_not_a_script_cases(p)))
    run_cases(cases)


if __name__ == "__main__":
    main()
