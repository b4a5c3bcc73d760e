#!/usr/bin/env python3
"""The command line of every script: --help prints its usage on standard
output and exits 0, --version its name and the project's version, and says what each option of the usage does; an unknown option or a wrong operand is named on standard
error beside the usage and exits 2. Neither installs, builds nor creates
anything. Each script is called through a symbolic link in a folder of its
own, which is also the working folder.

usage: scripts.py SOURCE_DIR"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

from cases import check, Failure, run_cases
import hostile_words

SCRIPTS = ["scripts/play", "scripts/test", "scripts/web", "scripts/fuzz", "scripts/soak", "scripts/package",
           "bench/run"]

# Wrong command lines beside the unknown option, each one that a script
# once took for something to do.
MISUSES = [
    ("scripts/fuzz", ["0"], "a fuzzing time of 0 (libFuzzer: no limit)"),
    ("scripts/fuzz", ["10", "no-such-target"], "an unknown target"),
    ("scripts/web", [], "no DIR"),
    ("scripts/web", ["a", "b"], "two DIRs"),
    ("scripts/soak", ["many"], "GAMES not a number"),
    ("scripts/soak", ["10", "1", "2"], "a third operand"),
    ("scripts/play", ["game"], "an operand"),
    ("scripts/test", ["plain"], "an operand"),
    ("scripts/test", ["--stress"], "--stress without its number"),
    ("scripts/test", ["--stress", "many"], "--stress not a number"),
    ("scripts/test", ["--stress", "0"], "--stress 0 (no runs)"),
    ("scripts/test", ["--repeat", "0"], "--repeat 0 (no rounds)"),
    ("scripts/test", ["--repeat", "2", "--stress", "2"], "--repeat with --stress"),
    ("bench/run", ["--runs", "three"], "--runs not a number"),
]

TIMEOUT = 30  # a script that starts to build instead of answering is stopped


def run(link, args, cwd):
    """Runs the script in a session of its own, so that whatever it started
    ends with it on a timeout."""
    process = subprocess.Popen([link] + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = process.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        raise Failure("still running after %d s" % TIMEOUT)
    return process.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


class Links:
    """A folder holding a link to each script, and nothing else."""

    def __init__(self, source):
        self.dir = tempfile.mkdtemp(prefix="ochimono-scripts-")
        self.links = {}
        for script in SCRIPTS:
            link = os.path.join(self.dir, script.replace("/", "-"))
            os.symlink(os.path.join(source, script), link)
            self.links[script] = link
        self.entries = sorted(os.listdir(self.dir))

    def run(self, script, args):
        result = run(self.links[script], args, self.dir)
        left = sorted(os.listdir(self.dir))
        check(left == self.entries, "it created %s in its working folder" % sorted(set(left) - set(self.entries)))
        return result


def usage_named(text, script):
    return ("Usage: %s" % script) in text or ("usage: %s" % script) in text


# What a script's help must name besides its usage.
HELP_NAMES = {"scripts/web": ["recording.js", "ochimono.wasm"], "bench/run": ["--headless-runs", "--only"]}


def help_case(links, script):
    status, out, err = links.run(script, ["--help"])
    missing = [name for name in HELP_NAMES.get(script, []) if name not in out]
    check(not missing, "the help does not name %s" % missing)
    check(status == 0, "exit status %d; standard error %r" % (status, err))
    check(usage_named(out.splitlines()[0] if out else "", script), "the first line is not the usage: %r" % out[:200])
    check(err == "", "wrote %r to standard error" % err)
    # The usage line (with the lines that continue it, indented) names the
    # options; the text after it says what each does.
    lines = out.splitlines()
    usage = 1
    while usage < len(lines) and lines[usage][:1].isspace():
        usage += 1
    rest = "\n".join(lines[usage:])
    for option in sorted(set(re.findall(r"--[a-z][a-z-]*", " ".join(lines[:usage])))):
        check(re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(option), rest),
              "the usage names %s, but the help never says what it does:\n%s" % (option, out))


def version_case(links, script, version):
    status, out, err = links.run(script, ["--version"])
    check((status, out, err) == (0, "%s %s\n" % (script, version), ""),
          "status %d, standard output %r, standard error %r" % (status, out[:200], err[:200]))


def refused_case(links, script, args, what):
    status, out, err = links.run(script, args)
    check(status == 2, "%s: exit status %d, expected 2; standard error %r" % (what, status, err))
    check(out == "", "%s: wrote %r to standard output" % (what, out[:200]))
    check(usage_named(err, script), "%s: standard error does not give the usage: %r" % (what, err))


def hostile_case(links, script):
    """An option and an operand that a terminal would act on are named
    without a byte it acts on."""
    word = b"\x1b[2J\xc2\x9b2J\x9b\xff"
    for args in ([b"--\x1b]0;pwned\x07"], [word] * 4):  # a DIR, SECONDS or GAMES, and operands too many
        process = subprocess.run([links.links[script].encode()] + args, cwd=links.dir, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=TIMEOUT)
        fault = hostile_words.clean(process.stderr)
        check(process.returncode == 2 and fault is None, "%r: status %d, standard error holds %s: %r" %
              (args, process.returncode, fault, process.stderr))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    source = os.path.abspath(sys.argv[1])
    links = Links(source)
    with open(os.path.join(source, "CMakeLists.txt"), encoding="utf-8") as f:
        version = re.search(r"^project\(ochimono VERSION ([0-9.]+)", f.read(), re.M).group(1)
    before = sorted(os.listdir(source))
    cases = []
    for script in SCRIPTS:
        cases += [
            ("%s --help" % script, lambda s=script: help_case(links, s)),
            ("%s --version" % script, lambda s=script: version_case(links, s, version)),
            ("%s with words a terminal acts on" % script, lambda s=script: hostile_case(links, s)),
            ("%s --no-such-option" % script,
             lambda s=script: refused_case(links, s, ["--no-such-option"], "an unknown option")),
        ]
    for script, args, what in MISUSES:
        cases.append(("%s %s" % (script, " ".join(args)), lambda s=script, a=args, w=what: refused_case(links, s, a, w)))

    def nothing_made():
        made = sorted(set(os.listdir(source)) - set(before))
        check(not made, "the scripts created %s in the source tree" % made)

    cases.append(("nothing new in the source tree", nothing_made))
    try:
        run_cases(cases)
    finally:
        shutil.rmtree(links.dir, ignore_errors=True)


if __name__ == "__main__":
    main()
