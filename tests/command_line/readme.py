#!/usr/bin/env python3
"""The README's commands, run as a newcomer runs them: in a fresh copy of
the source tree (its files, no build), one after another, each as the README
writes it, with HOME a folder of the test's own. Every command of the
README's code blocks must be one that this test knows how to run, and every
one it knows must still be in the README.

./scripts/play is watched on a pseudo-terminal: it says what it is doing
while it builds (configuring, building N of M, starting) and then shows the
title; a second run builds nothing and says so in its own words. The
recording commands record a game and replay it; ./scripts/package builds the
packages and apt-get installs and removes them (as root only).

./scripts/test itself is the runner of this test, and is not run here.

usage: readme.py SOURCE_DIR"""

import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.request

import harness
import vt
from cases import check, DEFAULT_TIMEOUT, Failure, run_cases, skip, wait_until

BUILD_TIMEOUT = 900  # a first build on a loaded machine
ALT_SCREEN = b"\x1b[?1049h"


def readme_commands(source):
    """The lines of the README's sh blocks, comments left out."""
    commands, inside = [], False
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("```"):
                inside = line == "```sh"
                continue
            if inside:
                command = re.sub(r"\s+#.*$", "", line).strip()
                if command:
                    commands.append(command)
    return commands


def copy_tree(source, to):
    """The tree's own files (tracked, or new and not ignored), no build."""
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            capture_output=True, check=True).stdout.split(b"\0")
    for name in filter(None, (n.decode() for n in listed)):
        path = os.path.join(source, name)
        if not os.path.lexists(path):
            continue  # removed in the worktree, not yet in the index
        os.makedirs(os.path.dirname(os.path.join(to, name)), exist_ok=True)
        shutil.copy2(path, os.path.join(to, name), follow_symlinks=False)


class Newcomer:
    def __init__(self, tree, home):
        self.tree = tree
        self.env = dict(os.environ, HOME=home)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)

    def pty(self, command, timeout=DEFAULT_TIMEOUT):
        """The command on a pseudo-terminal of 80x25, started from the tree."""
        return harness.PtyRun("/bin/sh", vt.Screen(), rows=25, columns=80,
                              args=["-c", "cd %s && exec %s" % (self.tree, command)], env=self.env)

    def run(self, command, timeout=BUILD_TIMEOUT):
        done = subprocess.run(["/bin/sh", "-c", command], cwd=self.tree, env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)
        check(done.returncode == 0, "%s: status %d\n%s%s" % (command, done.returncode, done.stdout[-2000:],
                                                            done.stderr[-2000:]))
        return done


def before_screen(run):
    """What a script wrote to the terminal before the game took the screen."""
    log = run.log()
    return log[:log.index(ALT_SCREEN)] if ALT_SCREEN in log else log


def play_first(newcomer, command):
    run = newcomer.pty(command)
    try:
        wait_until(lambda: ALT_SCREEN in run.log(), BUILD_TIMEOUT, "the game to take the screen after the build")
        said = before_screen(run).decode("utf-8", "replace")
        run.wait_text("遊びかた")
        run.send(b"q")
        check(run.wait_exit() == 0, "the game did not end with status 0")
    finally:
        run.close()
    check("scripts/play: configuring build-release" in said, "it did not say it configures: %r" % said[:300])
    steps = [(int(n), int(m)) for n, m in re.findall(r"scripts/play: building (\d+) of (\d+)", said)]
    check(steps, "it did not count the build's steps: %r" % said[-500:])
    check(all(n <= m for n, m in steps) and steps[-1][0] == steps[-1][1] and
          all(a[0] < b[0] for a, b in zip(steps, steps[1:])), "the steps do not count up to the total: %s" % steps)
    check(len(steps) >= 10, "only %d steps were shown for a whole build" % len(steps))
    check("scripts/play: starting build-release/ochimono" in said.split("building")[-1],
          "it did not say it starts the game after the build: %r" % said[-300:])


def play_again(newcomer, command):
    run = newcomer.pty(command)
    try:
        run.wait_text("遊びかた", timeout=120)
        said = before_screen(run).decode("utf-8", "replace")
        run.send(b"q")
        check(run.wait_exit() == 0, "the game did not end with status 0")
    finally:
        run.close()
    check("building: nothing to do" in said and "ninja" not in said, "a second run says: %r" % said)


def record(newcomer, command):
    run = newcomer.pty(command)
    try:
        run.wait_text("遊びかた")
        run.send(b" ")
        run.wait_text("HI-SCORE")
        harness.wait_first_piece(run, False)
        run.send(b"q")
        run.wait_text("GAME  OVER")
        wait_until(lambda: run.send(b"q") or run.process.poll() is not None, what="Q at the prompt to end it")
        check(run.wait_exit() == 0, "the recorded game did not end with status 0")
    finally:
        run.close()
    with open(os.path.join(newcomer.tree, "game.txt")) as f:
        check(f.readline().startswith("recording 1 ochimono "), "game.txt is not a recording")


def replay(newcomer, command):
    run = newcomer.pty(command)
    try:
        check(run.wait_exit(timeout=120) == 0, "the replay did not end with status 0")
    finally:
        run.close()
    check(b"GAME  OVER" in run.log(), "the replay never showed GAME OVER")


def sim_check(newcomer, command):
    out = newcomer.run(command, timeout=60).stdout
    check("GAME  OVER" in out and "\nexit 0\n" in out, "ochimono-sim printed:\n%s" % out[-1500:])


def window(newcomer, command):
    import window_harness as wh
    wh.require_tools()
    server = wh.Xvfb()
    process = subprocess.Popen(["/bin/sh", "-c", "exec " + command], cwd=newcomer.tree,
                               env=dict(newcomer.env, DISPLAY=server.name), stdin=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    try:
        def found():
            if process.poll() is not None:
                raise Failure("it ended at its start: %s" % process.stderr.read())
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^ochimono$"],
                                 env=dict(newcomer.env, DISPLAY=server.name), capture_output=True, text=True)
            return int(ids.stdout.split()[0]) if ids.stdout.split() else None
        server.x.close_politely(wait_until(found, what="the window titled ochimono"))
        check(process.wait(timeout=DEFAULT_TIMEOUT) == 0, "closed, it ended with status %d" % process.returncode)
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        server.close()


def web(newcomer, command):
    process = subprocess.Popen(["/bin/sh", "-c", "exec " + command], cwd=newcomer.tree, env=newcomer.env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, start_new_session=True)
    try:
        line = process.stdout.readline()  # waits for the build and the server: what it prints first
        address = re.search(r"open (http://127\.0\.0\.1:\d+/) in a browser", line)
        check(address, "it printed %r; standard error: %s" % (line, process.stderr.read() if not line else ""))
        with urllib.request.urlopen(address.group(1), timeout=30) as page:
            text = page.read().decode()
        check("ochimono" in text and "<canvas" in text, "the address serves %r" % text[:200])
        page = os.path.join(newcomer.tree, "build-web", "page")
        runnable = [n for n in os.listdir(page) if os.stat(os.path.join(page, n)).st_mode & 0o111]
        check(not runnable, "files of the page are executable: %s" % runnable)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGINT)
        process.wait(timeout=30)


def board(newcomer, command):
    """The board on its SQLite file, serving the page; Ctrl+C stops it cleanly."""
    process = subprocess.Popen(["/bin/sh", "-c", "exec " + command], cwd=newcomer.tree, env=newcomer.env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True, start_new_session=True)
    try:
        said, address = [], None
        for line in process.stderr:  # the build's progress, then the board's address
            said.append(line)
            address = re.search(r"listening on (http://127\.0\.0\.1:\d+/)", line)
            if address:
                break
        check(address, "it never said where it listens: %s" % "".join(said[-20:]))
        with urllib.request.urlopen(address.group(1), timeout=30) as page:
            text = page.read().decode()
        check("ochimono board" in text and 'href="/game/"' in text, "the board's page is %r" % text[:300])
        with urllib.request.urlopen(address.group(1) + "game/", timeout=30) as page:
            text = page.read().decode()
        check("<canvas" in text, "/game/ serves %r" % text[:200])
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGINT)
        status = process.wait(timeout=30)
    check(status == 0, "the board ended with status %d after Ctrl+C" % status)
    check(os.path.exists(os.path.join(newcomer.tree, "build-release", "board.sqlite")), "no database was made")


def install_prefix(newcomer, command):
    newcomer.run(command)
    prefix = os.path.join(newcomer.env["HOME"], ".local")
    for path in ["bin/ochimono", "bin/ochimono-sim", "bin/ochimono-window", "share/man/man6/ochimono.6.gz",
                 "share/doc/ochimono/copyright", "share/applications/ochimono.desktop",
                 "share/icons/hicolor/64x64/apps/ochimono.png", "share/metainfo/ochimono.metainfo.xml"]:
        check(os.path.exists(os.path.join(prefix, path)), "%s is not installed under ~/.local" % path)


def package(newcomer, command):
    """scripts/package fails on any lintian tag (--pedantic) itself."""
    newcomer.run(command)
    folder = os.path.join(newcomer.tree, "build-package")
    debs = {n.split("_")[0]: os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".deb")}
    check({"ochimono", "ochimono-window"} <= set(debs), "the packages built: %s" % sorted(debs))
    depends = subprocess.run(["dpkg-deb", "--field", debs["ochimono"], "Depends"], capture_output=True, text=True,
                             check=True).stdout
    check(not re.search(r"sdl|libx|wayland", depends, re.I), "the terminal game's package depends on %s" % depends)
    contents = subprocess.run(["dpkg-deb", "--contents", debs["ochimono"]], capture_output=True, text=True,
                              check=True).stdout
    check("ochimono-window" not in contents and "applications" not in contents and "icons" not in contents,
          "the terminal game's package holds the window's files:\n%s" % contents)


def apt_install(newcomer, command):
    if os.getuid() != 0:
        skip("installing a package needs root")
    names = re.findall(r"build-package/([a-z-]+)_\*\.deb", command)  # the packages the command installs
    # One install on this machine at a time; apt waits for dpkg's own lock.
    with open(os.path.join(tempfile.gettempdir(), "ochimono-package-test.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        config = os.path.join(newcomer.env["HOME"], "apt.conf")
        with open(config, "w") as f:
            f.write('DPkg::Lock::Timeout "600";\n')
        newcomer.env["APT_CONFIG"] = config
        try:
            newcomer.run(command)
            for program in ("ochimono", "ochimono-window"):
                done = subprocess.run(["/usr/games/" + program, "--version"], capture_output=True, text=True)
                check(done.returncode == 0 and done.stdout.startswith(program + " "),
                      "the installed %s: %r" % (program, done.stdout))
            check(os.path.exists("/usr/share/applications/ochimono.desktop"), "the desktop entry is not installed")
        finally:
            newcomer.run("apt-get remove -y -qq " + " ".join(reversed(names)))
        left = [p for p in ("/usr/games/ochimono", "/usr/games/ochimono-window", "/usr/games/ochimono-sim",
                            "/usr/share/doc/ochimono", "/usr/share/doc/ochimono-window",
                            "/usr/share/applications/ochimono.desktop", "/usr/share/metainfo/ochimono.metainfo.xml")
                if os.path.lexists(p)]
        check(not left, "apt-get remove left %s" % left)


# Every command of the README, and how it is run; in this order, since each
# builds on what the one before left.
RUNNERS = [
    ("./scripts/play", lambda newcomer, command: (play_first(newcomer, command), play_again(newcomer, command))),
    ("build-release/ochimono --record game.txt", record),
    ("build-release/ochimono --replay game.txt", replay),
    ("build-release/ochimono --replay game.txt --speed 4", replay),
    ("build-release/ochimono-sim game.txt", sim_check),
    ("build-release/ochimono-window", window),
    ("cmake --install build-release --prefix ~/.local", install_prefix),
    ("./scripts/play --web", web),
    ("./scripts/play --board", board),
    ("./scripts/package", package),
]
APT = re.compile(r"^apt-get install( \./build-package/[a-z-]+_\*\.deb)+$")
NOT_RUN = {"./scripts/test"}  # the runner of this very test


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    # Its builds would take every processor for minutes from the tests that
    # run beside it and keep real time: it yields to them, and builds with
    # what they leave.
    os.nice(10)
    source = os.path.abspath(sys.argv[1])
    commands = readme_commands(source)
    known = {c for c, _ in RUNNERS} | NOT_RUN
    unknown = [c for c in commands if c not in known and not APT.match(c)]
    gone = [c for c in known if c not in commands]
    root = tempfile.mkdtemp(prefix="ochimono-readme-")
    tree, home = os.path.join(root, "ochimono"), os.path.join(root, "home")
    os.mkdir(home)
    try:
        copy_tree(source, tree)
        newcomer = Newcomer(tree, home)
        cases = [("every README command is one this test runs",
                  lambda: check(not unknown and not gone, "not run here: %s; no longer in the README: %s" % (unknown, gone)))]
        cases += [(c, lambda c=c, f=f: f(newcomer, c)) for c, f in RUNNERS]
        cases += [(c, lambda c=c: apt_install(newcomer, c)) for c in commands if APT.match(c)]
        run_cases(cases)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
