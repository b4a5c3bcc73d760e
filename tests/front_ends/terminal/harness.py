"""What the end-to-end tests share: ochimono in a tmux pane, ochimono in a
pseudo-terminal of the test's own, and reading the screen by columns. How
cases run and wait is tests/support/cases.py's.

Every wait is bounded; every tmux server and child process is ended when the
test ends, whatever happens.
"""

import atexit
import contextlib
import errno
import fcntl
import os
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unicodedata

import vt
from cases import check, DEFAULT_TIMEOUT, Failure, skip, wait_until
# A test that still takes the runner from here finds it.
from cases import run_cases, Skipped, SKIP_STATUS  # noqa: F401


def quoted_path(path):
    """A path of plain ASCII as the programs' messages name it: quoted, and
    past 32 bytes only its last 32."""
    return "'%s'" % path if len(path) <= 32 else "...'%s'" % path[-32:]


def program_path():
    check(len(sys.argv) == 2, "usage: %s path/to/ochimono" % sys.argv[0])
    path = os.path.abspath(sys.argv[1])
    check(os.access(path, os.X_OK), "%s is not an executable" % path)
    return path


def require_tmux():
    if shutil.which("tmux") is None:
        skip("tmux is not installed")


# ---- Columns of a screen line ----------------------------------------------------

def pending_output(fd):
    """What the other end of a pseudo-terminal has been sent and not yet read."""
    data = b""
    while select.select([fd], [], [], 0.2)[0]:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


@contextlib.contextmanager
def untouched_terminal():
    """A pseudo-terminal (master, slave) that the block's program is to leave
    as it was: its settings unchanged and not a byte written to it."""
    master, slave = os.openpty()
    try:
        settings = termios.tcgetattr(slave)
        yield master, slave
        check(termios.tcgetattr(slave) == settings, "the terminal's settings changed")
        written = pending_output(master)
        check(written == b"", "wrote %r to the terminal" % written)
    finally:
        os.close(master)
        os.close(slave)


def columns_of(line, ambiguous_wide):
    """Maps each character of a captured line to the column it starts at."""
    result, column = [], 0
    for ch in line:
        result.append((column, ch))
        column += vt.char_width(ch, ambiguous_wide)
    return result


def text_at(line, column, length, ambiguous_wide):
    """The characters of line that start in columns column .. column+length-1."""
    return "".join(ch for c, ch in columns_of(line, ambiguous_wide) if column <= c < column + length)


def column_of(line, needle, ambiguous_wide):
    index = line.find(needle)
    if index < 0:
        return -1
    return columns_of(line, ambiguous_wide)[index][0]


# ---- tmux --------------------------------------------------------------------------

class TmuxRun:
    """ochimono started by a shell script in a tmux pane of its own server.

    The script records `stty -g` before and after, the exit status, and the pid
    of ochimono, and prints a marker line before and after on the normal screen.
    """

    BEFORE = "ochimono-e2e-before"
    AFTER = "ochimono-e2e-after"

    def __init__(self, program, rows=24, columns=80, preload=None, wrapper=None, file_limit=None):
        """preload: a library for tmux (see wide_ambiguous_preload); wrapper: a
        command that runs ochimono, given a pid file and ochimono's path;
        file_limit: the number of file descriptors ochimono may open."""
        self.dir = tempfile.mkdtemp(prefix="ochimono-e2e-")
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.ambiguous_wide = preload is not None
        files = {k: os.path.join(self.dir, k) for k in ("before", "after", "status", "pid")}
        self.files = files
        script = os.path.join(self.dir, "run.sh")
        with open(script, "w") as f:
            f.write("stty -g > %s\n" % files["before"])
            f.write("echo %s\n" % self.BEFORE)
            if wrapper:
                # A wrapper runs ochimono and writes its pid: WRAPPER... PIDFILE PROGRAM.
                f.write("env -u LD_PRELOAD %s %s %s\n" % (" ".join(shlex.quote(a) for a in wrapper),
                                                          shlex.quote(files["pid"]), shlex.quote(program)))
            else:
                # The inner shell gives ochimono its pid, then becomes it.
                limit = "ulimit -n %d; " % file_limit if file_limit else ""
                f.write("sh -c 'echo $$ > %s; %sexec env -u LD_PRELOAD %s'\n"
                        % (files["pid"], limit, shlex.quote(program)))
            f.write("echo $? > %s.tmp && mv %s.tmp %s\n" % (files["status"], files["status"], files["status"]))
            f.write("stty -g > %s\n" % files["after"])
            f.write("echo %s\n" % self.AFTER)
            f.write("exec sleep 600\n")
        env = dict(os.environ)
        env["LANG"] = env["LC_ALL"] = "C.UTF-8"
        env.setdefault("TERM", "xterm-256color")
        env.pop("TMUX", None)
        if preload:
            env["LD_PRELOAD"] = preload
        self.env = env
        atexit.register(self.close)
        self.tmux("new-session", "-d", "-x", str(columns), "-y", str(rows), "sh " + shlex.quote(script))
        self.pane_tty = self.tmux_output("display-message", "-p", "#{pane_tty}").strip()
        self.pid = int(wait_until(lambda: (self._read("pid") or "").strip(), what="ochimono's pid"))

    def tmux(self, *args):
        subprocess.run(["tmux", "-u", "-f", "/dev/null", "-S", self.socket] + list(args),
                       env=self.env, check=True, timeout=DEFAULT_TIMEOUT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def tmux_output(self, *args):
        return subprocess.run(["tmux", "-u", "-f", "/dev/null", "-S", self.socket] + list(args),
                              env=self.env, check=True, timeout=DEFAULT_TIMEOUT,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout.decode("utf-8", "replace")

    def _read(self, name):
        try:
            with open(self.files[name]) as f:
                return f.read()
        except OSError:
            return None

    def lines(self):
        return self.tmux_output("capture-pane", "-p").split("\n")

    def screen_has(self, text):
        return any(text in line for line in self.lines())

    def wait_text(self, text, timeout=DEFAULT_TIMEOUT):
        return wait_until(lambda: self.screen_has(text), timeout, "%r on the screen" % text, shows=self.lines)

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "0", *keys)

    def alive(self):
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            return state != "Z"
        except OSError:
            return False

    def state(self):
        with open("/proc/%d/stat" % self.pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]

    def status(self, timeout=DEFAULT_TIMEOUT):
        return int(wait_until(lambda: self._read("status"), timeout, "the exit status", shows=self.lines).strip())

    def stty_now(self):
        return subprocess.run(["stty", "-g", "-F", self.pane_tty], check=True, timeout=DEFAULT_TIMEOUT,
                              stdout=subprocess.PIPE).stdout.decode().strip()

    def stty_before(self):
        return wait_until(lambda: self._read("before"), what="stty before").strip()

    def stty_after(self):
        return wait_until(lambda: self._read("after"), what="stty after").strip()

    def check_restored(self, status_expected):
        status = self.status()
        check(status == status_expected, "exit status %d, expected %d" % (status, status_expected))
        before, after = self.stty_before(), self.stty_after()
        check(before == after, "stty -g changed:\n  before %s\n  after  %s" % (before, after))
        # The normal screen is back: the line printed before the start shows.
        wait_until(lambda: self.screen_has(self.AFTER), what="the normal screen after the end", shows=self.lines)
        check(self.screen_has(self.BEFORE), "the normal screen did not come back:\n" + "\n".join(self.lines()))

    def close(self):
        try:
            subprocess.run(["tmux", "-f", "/dev/null", "-S", self.socket, "kill-server"],
                           env=self.env, timeout=DEFAULT_TIMEOUT,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except Exception:
            pass
        try:
            if self.alive():
                os.kill(self.pid, signal.SIGKILL)
        except Exception:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)


def helper(name):
    """The command that runs one of the helper scripts next to the tests."""
    return [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), name)]


def wide_ambiguous_preload():
    """A library that makes tmux count East Asian ambiguous characters as wide,
    built from source with the C compiler the project is built with."""
    source = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <wchar.h>
#ifdef __cplusplus
extern "C"
#endif
int wcwidth(wchar_t c) {
    static int (*next)(wchar_t);
    if (!next) next = (int (*)(wchar_t))dlsym(RTLD_NEXT, "wcwidth");
    if (%s) return 2;
    return next(c);
}
"""
    ambiguous = [c for c in range(0x00A1, 0x3000) if unicodedata.east_asian_width(chr(c)) == "A"]
    condition = " || ".join("c == 0x%X" % c for c in ambiguous)
    compilers = [os.environ.get("CC"), "cc", "gcc", "clang", "c++", "g++", "clang++"]
    compiler = next((shutil.which(c) for c in compilers if c and shutil.which(c)), None)
    check(compiler is not None, "no C or C++ compiler found to build the wide-width library")
    directory = tempfile.mkdtemp(prefix="ochimono-wide-")
    atexit.register(shutil.rmtree, directory, True)
    path = os.path.join(directory, "wide.c")
    with open(path, "w") as f:
        f.write(source % condition)
    library = os.path.join(directory, "libwide.so")
    language = ["-x", "c++"] if compiler.endswith("++") else []
    subprocess.run([compiler] + language + ["-shared", "-fPIC", "-O1", "-o", library, path, "-ldl"],
                   check=True, timeout=120)
    return library


# ---- A pseudo-terminal of the test's own ---------------------------------------------

class PtyRun:
    """ochimono on a pseudo-terminal whose other end is a vt.Screen."""

    def __init__(self, program, screen, rows=24, columns=80, args=(), env=None, reader=True, stderr=None,
                 controlling=True):
        """args: ochimono's command line; env: its environment, if not ours.
        reader=False starts no thread to read its output: the caller calls
        read() when the pseudo-terminal has some. stderr: where its standard
        error goes (subprocess.PIPE: to self.process.stderr) instead of the
        terminal. controlling=False: the terminal is not its controlling
        terminal (as under setsid), so that it gets no SIGHUP from it."""
        self.screen = screen
        self.lock = threading.Lock()
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.master = master
        self.settings_before = termios.tcgetattr(slave)

        def controlling_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen([program] + list(args), stdin=slave, stdout=slave,
                                        stderr=slave if stderr is None else stderr, close_fds=True,
                                        start_new_session=True, preexec_fn=controlling_terminal if controlling else None,
                                        env=env)
        os.close(slave)
        self.closed = False
        self.reader = None
        if reader:
            self.reader = threading.Thread(target=self._pump, daemon=True)
            self.reader.start()
        atexit.register(self.close)

    def _pump(self):
        while self.read():
            pass

    def read(self):
        """Reads what the program wrote next, gives it to the screen and sends
        the screen's answers. Returns it; b"" once the program's side is closed."""
        while True:
            try:
                data = os.read(self.master, 65536)
                break
            except OSError as e:
                if e.errno == errno.EINTR:
                    continue
                return b""
        if data:
            with self.lock:
                reply = self.screen.feed(data)
            if reply:
                self.send(reply)
        return data

    def resize(self, rows, columns):
        """The terminal takes a new size; the kernel tells the program (SIGWINCH)."""
        with self.lock:
            self.screen.resize(rows, columns)
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def send(self, data):
        try:
            os.write(self.master, data)
        except OSError:
            pass

    def lines(self):
        with self.lock:
            return self.screen.lines()

    def log(self):
        with self.lock:
            return self.screen.log

    def screen_has(self, text):
        return any(text in line for line in self.lines())

    def wait_text(self, text, timeout=DEFAULT_TIMEOUT):
        return wait_until(lambda: self.screen_has(text), timeout, "%r on the screen" % text, shows=self.lines)

    def settings(self):
        return termios.tcgetattr(self.master)

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("ochimono did not end within %.1f s" % timeout)
        # What the program wrote last may still be on its way through the
        # pseudo-terminal: the reader ends once it has read it all.
        if self.reader:
            self.reader.join(timeout)
        return status

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if not self.closed:
            self.closed = True
            try:
                os.close(self.master)
            except OSError:
                pass


# ---- The play screen -------------------------------------------------------------------

WELL_LEFT, WELL_RIGHT = 32, 51          # the well's inside, screen columns
WELL_TOP, WELL_BOTTOM = 3, 22           # ... and rows
SQUARE = "\u25a1"


def both_terminals(play, legacy="legacy keys"):
    """play(kitty) with legacy keys and with key events, side by side (they
    only wait); a failure of either is named by its terminal's keys."""
    failures = {}

    def one(kitty):
        try:
            play(kitty)
        except Exception as e:  # reported below, with the terminal's name
            failures["key events" if kitty else legacy] = e

    threads = [threading.Thread(target=one, args=(kitty,)) for kitty in (False, True)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        raise Failure("; ".join("%s: %s: %s" % (name, type(e).__name__, e) for name, e in failures.items()))


def piece_cells(lines, ambiguous_wide):
    """(row, column) of every square inside the well."""
    cells = []
    for row in range(WELL_TOP - 1, WELL_BOTTOM + 1):
        if row >= len(lines):
            break
        for column, ch in columns_of(lines[row], ambiguous_wide):
            if ch == SQUARE and WELL_LEFT <= column <= WELL_RIGHT:
                cells.append((row, column))
    return cells


def well_closing(lines, ambiguous_wide):
    """The closing curtain has begun: the well's five bottom rows are solid
    (no more than four rows flash at once)."""
    cells = piece_cells(lines, ambiguous_wide)
    return all(len([c for r, c in cells if r == row]) == 10 for row in range(WELL_BOTTOM - 4, WELL_BOTTOM + 1))


def wait_piece_falls(run, lines, ambiguous_wide=False):
    """Waits until the piece shown in lines has fallen at least one row."""
    top = min(r for r, _ in piece_cells(lines, ambiguous_wide))
    wait_until(lambda: min(r for r, _ in piece_cells(run.lines(), ambiguous_wide) or [(0, 0)]) > top,
               timeout=3, what="the piece to fall one row", shows=run.lines)


def preview_shown(lines, ambiguous_wide):
    """Whether the NEXT box shows a piece: the curtain has opened the well."""
    return any(SQUARE in text_at(lines[r], 58, 12, ambiguous_wide) for r in (5, 6))


def wait_first_piece(run, ambiguous_wide):
    """The screen once the first piece is in the open well, read twice alike so
    that no half-drawn screen is taken for it."""
    def settled():
        first = run.lines()
        if not preview_shown(first, ambiguous_wide) or not 1 <= len(piece_cells(first, ambiguous_wide)) <= 4:
            return None
        time.sleep(0.02)
        return first if run.lines() == first else None

    return wait_until(settled, what="the first piece in the open well", shows=run.lines)


def check_play_screen(lines, ambiguous_wide):
    """The fixed parts of the play screen stand at their columns."""
    def at(row, column, text):
        got = text_at(lines[row], column, len(text) * 2, ambiguous_wide)
        check(got.startswith(text), "row %d column %d: expected %r, found %r in %r"
              % (row, column, text, got, lines[row]))

    check(len(lines) >= 24, "the pane shows %d rows" % len(lines))
    at(2, 31, "+")
    at(2, 37, "+")
    at(2, 46, "+")
    at(2, 52, "+")
    for row in range(WELL_TOP, WELL_BOTTOM + 1):
        at(row, 31, "|")
        at(row, 52, "|")
    at(23, 31, "+")
    at(23, 52, "+")
    at(2, 57, "+")
    at(2, 70, "+")
    at(3, 62, "NEXT")
    at(3, 70, "|")
    at(7, 9, "+")
    at(7, 26, "+")
    at(9, 12, "SCORE")
    at(12, 12, "HI-SCORE")
    at(13, 19, "50000")
    at(16, 12, "LEVEL")
    at(18, 12, "LINE")
    at(20, 12, "NEXT")
    at(22, 9, "+")
    for row in range(8, 22):
        at(row, 9, "|")
        at(row, 26, "|")


def wait_check(check_lines, get_lines, timeout=DEFAULT_TIMEOUT):
    """Reads the screen until check_lines passes on it; the last failure if never."""
    deadline = time.monotonic() + timeout
    while True:
        lines = get_lines()
        try:
            check_lines(lines)
            return lines
        except Failure:
            if time.monotonic() > deadline:
                raise
        time.sleep(0.05)


def check_title(lines, ambiguous_wide):
    """The help text's key lines continue at their eleventh column."""
    keyed = ["落ちてくるﾌﾞﾛｯｸを動かす", "落ちてくるﾌﾞﾛｯｸを下へ落とす", "落ちてくるﾌﾞﾛｯｸを左回転させる", "ｹﾞｰﾑを終了する"]
    for text in keyed:
        line = next((l for l in lines if text in l and ":" in l), None)
        check(line is not None, "help line %r missing:\n%s" % (text, "\n".join(lines)))
        column = column_of(line, text, ambiguous_wide)
        check(column == 10, "help line %r starts at column %d, not 10: %r" % (text, column, line))
    check(any("遊びかた" in l for l in lines), "the help heading is missing")
    note = next((l for l in lines if "CTRL + C" in l), None)
    check(note is not None and column_of(note, "ｹﾞｰﾑ中は", ambiguous_wide) == 2,
          "the note line is misaligned: %r" % note)
