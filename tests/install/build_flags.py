#!/usr/bin/env python3
"""The flags the release build compiles and links with, read from a configure
of the release preset into a folder of the test's own (nothing is built):
the compile commands (compile_commands.json) and the link of ochimono-sim.
With no flags in the environment it has the hardening that costs nothing;
with a packager's CXXFLAGS and LDFLAGS it takes their optimisation and
hardening as they are, and puts none of its own after them.

usage: build_flags.py SOURCE_DIR CMAKE"""

import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from cases import check, run_cases

PACKAGER = {"CXXFLAGS": "-g -O1 -D_FORTIFY_SOURCE=1 -fstack-protector", "LDFLAGS": "-Wl,-z,relro"}

# (what, environment, for each compile of our sources: flags it has and
# flags it has not, the last optimisation level, and the same for the link)
CASES = [
    ("no flags in the environment", {},
     ["-D_FORTIFY_SOURCE=2", "-fstack-protector-strong"], [], "-O3",
     ["-Wl,-z,relro,-z,now"], []),
    ("a packager's flags", PACKAGER,
     ["-D_FORTIFY_SOURCE=1", "-fstack-protector"], ["-D_FORTIFY_SOURCE=2", "-fstack-protector-strong"], "-O1",
     ["-Wl,-z,relro"], ["-Wl,-z,relro,-z,now", "-O3"]),
]


def configure(source, cmake, environment):
    build = tempfile.mkdtemp(prefix="ochimono-flags-")
    env = {k: v for k, v in os.environ.items() if k not in ("CFLAGS", "CPPFLAGS", "CXXFLAGS", "LDFLAGS")}
    env.update(environment)
    done = subprocess.run([cmake, "--preset", "release", "-B", build], cwd=source, env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    check(done.returncode == 0, "the configure failed: %s" % done.stderr.decode("utf-8", "replace"))
    return build


def compiles(build, source):
    """The argument lists of the compiles of the sources under src/."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    ours = [e for e in entries if os.path.realpath(e["file"]).startswith(os.path.realpath(source) + "/src/")]
    check(ours, "no compile of src/ in compile_commands.json")
    return [(e["file"], shlex.split(e["command"])) for e in ours]


def link_of(build, target):
    done = subprocess.run(["ninja", "-C", build, "-t", "commands", target], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60, check=True)
    return shlex.split(done.stdout.decode().strip().splitlines()[-1])


def last_optimisation(args):
    levels = [a for a in args if a.startswith("-O")]
    return levels[-1] if levels else None


def check_flags(what, args, has, has_not, level):
    for flag in has:
        check(flag in args, "%s: no %s in %s" % (what, flag, " ".join(args)))
    for flag in has_not:
        check(flag not in args, "%s: %s in %s" % (what, flag, " ".join(args)))
    if level:
        check(last_optimisation(args) == level,
              "%s: optimised at %s, expected %s" % (what, last_optimisation(args), level))


def flags_case(source, cmake, environment, has, has_not, level, link_has, link_has_not):
    build = configure(source, cmake, environment)
    try:
        for path, args in compiles(build, source):
            check_flags(os.path.relpath(path, source), args, has, has_not, level)
        check_flags("the link of ochimono-sim", link_of(build, "ochimono-sim"), link_has, link_has_not, None)
    finally:
        shutil.rmtree(build, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, cmake = os.path.abspath(sys.argv[1]), sys.argv[2]
    run_cases([(what, lambda c=case: flags_case(source, cmake, *c)) for what, *case in CASES])


if __name__ == "__main__":
    main()
