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
packages and apt-get installs and removes them (as root only) in a package
root of the test's own, so that what the system has installed stays as it
was.

./scripts/test itself is the runner of this test, and is not run here.

usage: readme.py SOURCE_DIR"""

import fnmatch
import glob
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
    """The tree's own files, as a clone or a tarball of it has them: all but
    .git and what .gitignore names (the builds). Git is not needed."""
    with open(os.path.join(source, ".gitignore"), encoding="utf-8") as f:
        patterns = [p.strip() for p in f if p.strip() and not p.startswith("#")]

    def ignored(folder, names):
        out = {".git"}
        for name in names:
            is_dir = os.path.isdir(os.path.join(folder, name)) and not os.path.islink(os.path.join(folder, name))
            for pattern in patterns:
                if pattern.endswith("/") and not is_dir:
                    continue
                if fnmatch.fnmatchcase(name, pattern.rstrip("/")):
                    out.add(name)
        return out

    shutil.copytree(source, to, symlinks=True, ignore=ignored)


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
    # Nothing built, nothing said of it: only what it starts (then the game's
    # own questions to the terminal).
    lines = [l for l in re.split(r"\r?\n", said) if l and not l.startswith("\x1b")]
    check(lines == ["scripts/play: starting build-release/ochimono"], "a second run says: %r" % said)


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
    said_in_own_words(process.stderr.read(), "build-web")


def said_in_own_words(said, folder):
    """What a first build of folder says: that it configures, then its steps
    counted up, each line the script's own (no tool's raw output)."""
    lines = said.splitlines()
    check("scripts/web: configuring %s" % folder in lines, "it did not say it configures %s: %r" % (folder, said[:300]))
    steps = [l for l in lines if re.match(r"scripts/web: building \d+ of \d+$", l)]
    check(steps and not any(" 0 of " in l for l in steps), "the page's build steps: %r" % steps[:5])
    foreign = [l for l in lines if not l.startswith("scripts/") and not l.startswith("installing ")]
    check(not foreign, "lines not its own: %r" % foreign[:5])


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
        # The page was built by --web: nothing is said of it; what the board's build says is its own.
        building = said[:-1]
        check(not any("scripts/web" in l or "ninja" in l or " 0 of " in l for l in building),
              "before it listened it said: %s" % "".join(building[-20:]))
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
    unit = os.path.join(prefix, "lib", "systemd", "system", "ochimono-board.service")
    if os.path.exists(os.path.join(newcomer.tree, "build-release", "ochimono-board")):
        with open(unit, encoding="utf-8") as f:
            start = re.search(r"^ExecStart=(\S+)", f.read(), re.M)
        check(start and start.group(1) == os.path.join(prefix, "bin", "ochimono-board"),
              "installed in ~/.local, the board's unit starts %s" % (start and start.group(1)))
    check(not os.path.exists(os.path.join(prefix, "share", "lintian")), "lintian's override is installed")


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


OUR_PACKAGES = ("ochimono", "ochimono-window", "ochimono-board")
SYSTEM_ADMINDIR = "/var/lib/dpkg"


def installed(admindir, package):
    """The version dpkg's database in admindir has installed, or None."""
    done = subprocess.run(["dpkg-query", "--admindir", admindir, "-W", "-f", "${Status} ${Version}", package],
                          capture_output=True, text=True)
    words = done.stdout.split()
    return words[-1] if done.returncode == 0 and words[:3] == ["install", "ok", "installed"] else None


def package_root(root, system_admindir):
    """A root of dpkg's own that apt-get installs into and removes from,
    apart from the system: its database lists the system's packages as
    installed (their files are the system's, so what ours depend on is
    there), ours left out; the system's database and files are never written.
    Returns the apt configuration that points apt-get and dpkg at it."""
    admindir = os.path.join(root, "var", "lib", "dpkg")
    for folder in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/apt/lists/partial",
                   "var/cache/apt/archives/partial", "var/log/apt", "etc/apt/apt.conf.d",
                   "etc/apt/preferences.d", "etc/apt/sources.list.d"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(system_admindir, "status"), encoding="utf-8") as f:
        stanzas = [s for s in f.read().split("\n\n") if s.strip()]
    kept = []
    for stanza in stanzas:
        fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", stanza, re.M))
        if fields.get("Package") in OUR_PACKAGES:
            continue
        kept.append(stanza.strip("\n"))
        # An empty list of files: they stay the system's.
        name = fields["Package"] + (":" + fields["Architecture"] if fields.get("Multi-Arch") == "same" else "")
        open(os.path.join(admindir, "info", name + ".list"), "w").close()
    with open(os.path.join(admindir, "status"), "w", encoding="utf-8") as f:
        f.write("\n\n".join(kept) + "\n")
    open(os.path.join(admindir, "available"), "w").close()
    open(os.path.join(root, "etc", "apt", "sources.list"), "w").close()
    config = os.path.join(root, "apt.conf")
    with open(config, "w") as f:
        f.write('Dir "%s/";\nDir::Bin::dpkg "/usr/bin/dpkg";\nDPkg::Options { "--root=%s"; };\n' % (root, root))
    return config


def apt_install(newcomer, command, system_admindir=SYSTEM_ADMINDIR):
    """The README's apt-get command, as written, in a package root of the
    test's own (APT_CONFIG points it there): what the system has installed,
    an ochimono among them, is left as it was."""
    if os.getuid() != 0:
        skip("installing a package needs root")
    before = {p: installed(system_admindir, p) for p in OUR_PACKAGES}
    root = tempfile.mkdtemp(prefix="ochimono-apt-root-")
    try:
        apt = Newcomer(newcomer.tree, newcomer.env["HOME"])
        apt.env["APT_CONFIG"] = package_root(root, system_admindir)
        apt.run(command)
        admindir = os.path.join(root, "var", "lib", "dpkg")
        for program in ("ochimono", "ochimono-window"):
            done = subprocess.run([os.path.join(root, "usr", "games", program), "--version"], capture_output=True,
                                  text=True)
            check(done.returncode == 0 and done.stdout.startswith(program + " "),
                  "the installed %s: %r" % (program, done.stdout))
        check(os.path.exists(os.path.join(root, "usr/share/applications/ochimono.desktop")),
              "the desktop entry is not installed")
        board = glob.glob(os.path.join(newcomer.tree, "build-package", "ochimono-board_*.deb"))
        if board:
            apt.run("apt-get install -y -qq " + board[0])
            with open(os.path.join(root, "usr/lib/systemd/system/ochimono-board.service"), encoding="utf-8") as f:
                start = re.search(r"^ExecStart=(\S+)", f.read(), re.M)
            check(start and start.group(1) == "/usr/games/ochimono-board", "the package's unit starts %s" %
                  (start and start.group(1)))
            check(os.path.exists(os.path.join(root, "usr/share/lintian/overrides/ochimono-board")),
                  "the board's package has no lintian override")
        apt.run("apt-get remove -y -qq ochimono-window ochimono")  # as the README says
        left = [p for p in ("usr/games/ochimono", "usr/games/ochimono-window", "usr/games/ochimono-sim",
                            "usr/share/doc/ochimono", "usr/share/doc/ochimono-window",
                            "usr/share/applications/ochimono.desktop", "usr/share/metainfo/ochimono.metainfo.xml")
                if os.path.lexists(os.path.join(root, p))]
        check(not left, "apt-get remove left %s" % left)
        if board:
            check(installed(admindir, "ochimono-board"), "removing the game removed the board")
            check(os.path.exists(os.path.join(root, "usr/games/ochimono-board")), "the board's program is gone")
    finally:
        shutil.rmtree(root, ignore_errors=True)
        after = {p: installed(system_admindir, p) for p in OUR_PACKAGES}
        check(after == before, "the system's packages were %s before the test and are %s after" % (before, after))


def fake_package(folder, version):
    """A package ochimono of another version, as one installed from elsewhere."""
    tree = os.path.join(folder, "fake")
    os.makedirs(os.path.join(tree, "DEBIAN"))
    os.makedirs(os.path.join(tree, "usr", "games"))
    with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
        f.write("Package: ochimono\nVersion: %s\nArchitecture: all\nMaintainer: someone <someone@example.org>\n"
                "Description: an ochimono from elsewhere\n one the test must leave alone\n" % version)
    with open(os.path.join(tree, "usr", "games", "ochimono"), "w") as f:
        f.write("#!/bin/sh\necho elsewhere\n")
    os.chmod(os.path.join(tree, "usr", "games", "ochimono"), 0o755)
    deb = os.path.join(folder, "fake.deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", tree, deb], check=True, capture_output=True)
    return deb


def apt_install_beside_another(newcomer, command):
    """A system with an ochimono installed from elsewhere (a root standing in
    for it, made as package_root makes one) keeps it through the apt stage."""
    if os.getuid() != 0:
        skip("installing a package needs root")
    system = tempfile.mkdtemp(prefix="ochimono-system-")
    try:
        package_root(system, SYSTEM_ADMINDIR)
        subprocess.run(["dpkg", "--root", system, "-i", fake_package(system, "0.1")], check=True, capture_output=True)
        admindir = os.path.join(system, "var", "lib", "dpkg")
        check(installed(admindir, "ochimono") == "0.1", "the stand-in system has no ochimono")
        apt_install(newcomer, command, admindir)
        check(installed(admindir, "ochimono") == "0.1", "the ochimono installed before is gone")
        with open(os.path.join(system, "usr", "games", "ochimono")) as f:
            check("elsewhere" in f.read(), "the program installed before was replaced")
    finally:
        shutil.rmtree(system, ignore_errors=True)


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
        cases += [(c + ", beside an ochimono installed from elsewhere",
                   lambda c=c: apt_install_beside_another(newcomer, c)) for c in commands if APT.match(c)]
        run_cases(cases)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
