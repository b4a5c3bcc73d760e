#!/usr/bin/env python3
"""ochimono --record FILE and --replay FILE on a pseudo-terminal of the
test's own.

A session played with random keys (held through the kitty protocol's press,
repeat and release, and through legacy autorepeat) and ended with Q and Q is
recorded; ochimono-sim, given the recording, must end on the very screen,
text and attributes, that the live console model ended on (the recording
closes with it as a comment), at the same virtual time; and the replay in a
terminal must end on the screen the live terminal ended on, at 1x and 4x,
keeping the speed in its own game time (what it dropped after a stall, which
it says at the end, added). A recording cut short by SIGTERM still replays to the
screen it was cut at; one cut by SIGKILL (no end line) replays to its last
line and says so. A recording that
cannot be created, and a replay of a malformed file, stop before the terminal
is touched, as does a second game asked to record into a file in use."""

import os
import random
import re
import shutil
import signal
import subprocess
import tempfile
import time

import harness
import vt
from cases import check, DEFAULT_TIMEOUT, Failure, press_until, run_cases, seed
from pace import runner_dumps, Session, TICK_MS

# A replay that falls behind the wall clock catches up to this far (ms) and
# goes on from where it is beyond it, saying at the end how many ticks of
# game time it dropped so (a line on standard error).
REPLAY_CATCH_UP_MS = 100

LEGACY = {"left": b"\x1b[D", "right": b"\x1b[C", "up": b"\x1b[A", "down": b"\x1b[B", "space": b" "}
KITTY_FINAL = {"left": b"D", "right": b"C", "up": b"A", "down": b"B"}


def kitty_event(key, event):
    """A key event with its type: 1 press, 2 repeat, 3 release."""
    if key == "space":
        return b"\x1b[32;1:%du" % event
    return b"\x1b[1;1:%d%s" % (event, KITTY_FINAL[key])


def random_legacy_keys(run, rng, seconds):
    """Taps with random gaps, and holds: the key sent again every 30-45 ms,
    as a terminal's autorepeat does."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        key = rng.choice(list(LEGACY))
        if rng.random() < 0.3:
            hold_end = time.monotonic() + rng.uniform(0.1, 0.7)
            while time.monotonic() < hold_end:
                run.send(LEGACY[key])
                time.sleep(rng.uniform(0.030, 0.045))
        else:
            run.send(LEGACY[key])
        time.sleep(rng.uniform(0, 0.08))


def random_kitty_keys(run, rng, seconds):
    """Presses that overlap, repeat events while held, releases after a
    random time; now and then several events in one write."""
    end = time.monotonic() + seconds
    held = {}  # key -> release time
    while time.monotonic() < end or held:
        now = time.monotonic()
        out = b""
        for key, until in list(held.items()):
            if now >= until:
                out += kitty_event(key, 3)
                del held[key]
            elif rng.random() < 0.3:
                out += kitty_event(key, 2)
        if now < end and len(held) < 2 and rng.random() < 0.4:
            key = rng.choice([k for k in LEGACY if k not in held])
            held[key] = now + rng.choice([0.005, rng.uniform(0.02, 0.12), rng.uniform(0.2, 0.8)])
            out += kitty_event(key, 1)
        if out:
            run.send(out)
        time.sleep(rng.uniform(0, 0.03))


def tap_q(run, kitty):
    if kitty:
        run.send(b"\x1b[113;1:1u")
        time.sleep(0.05)
        run.send(b"\x1b[113;1:3u")
    else:
        run.send(b"q")


def end_game(run, kitty):
    """Q until the game ends: a Q in the pause before a piece goes unseen."""
    press_until(lambda: tap_q(run, kitty), lambda: harness.well_closing(run.lines(), False),
                "the well to close after Q", shows=run.lines, each=0.6, timeout=12)


def quit_at_prompt(run, kitty):
    """At the GAME OVER prompt, Q until the program ends: in a legacy
    terminal a Q soon after the one that ended the game reads as its
    autorepeat."""
    run.wait_text("to quit.")
    press_until(lambda: tap_q(run, kitty), lambda: run.process.poll() is not None,
                "the program to end after Q at the prompt", shows=run.lines)


class Recording:
    def __init__(self, program):
        self.program = program
        self.sim = os.path.join(os.path.dirname(program), "ochimono-sim")
        check(os.access(self.sim, os.X_OK), "no ochimono-sim beside %s" % program)
        self.dir = tempfile.mkdtemp(prefix="ochimono-recording-")
        self.path = os.path.join(self.dir, "game.txt")

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def text(self):
        with open(self.path, encoding="utf-8") as f:
            return f.read()

    def closing(self):
        """What the recording says ochimono-sim ends it with: its comment."""
        lines = self.text().split("\n")
        start = lines.index("# ochimono-sim ends this recording with:")
        return [line[2:] for line in lines[start + 1:] if line.startswith("# ")]

    def simulate(self):
        result = subprocess.run([self.sim, self.path], capture_output=True, timeout=60)
        check(result.returncode == 0, "ochimono-sim: status %d: %s" % (result.returncode, result.stderr))
        return result.stdout.decode("utf-8").rstrip("\n").split("\n")

    def check_simulated(self):
        closing = self.closing()
        check(len(closing) == 54 or len(closing) == 53, "the closing comment has %d lines" % len(closing))
        simulated = self.simulate()
        tail = simulated[-len(closing):]
        if tail != closing:
            diff = [" live %s\n  sim %s" % (a, b) for a, b in zip(closing, tail) if a != b]
            raise Failure("ochimono-sim ends elsewhere than the live session:\n" + "\n".join(diff[:12]))

    def runner_blocks(self, times):
        """The runner's screen dumps on the recording at the game times given,
        each as its text (rows and attributes), by time."""
        output, end = runner_dumps(self.sim, self.text().split("\n"), times)
        blocks = {}
        for block in output.split("\n@ ")[1:]:
            time_of, rest = block.split("\n", 1)
            blocks[int(time_of)] = rest.split("\nexit ")[0]
        return blocks, end

    def last_screen_ms(self):
        """The game time at which the recording's last screen first shows, to
        the ms: where the runner's screen last changes."""
        lines = [l for l in self.text().split("\n") if l.startswith("at ")]
        end = int(next(l for l in lines if l.endswith(" end")).split()[1])
        coarse, _ = self.runner_blocks(range(0, end, TICK_MS))
        times = sorted(coarse)
        final = coarse[times[-1]]
        changed = max((t for t in times if coarse[t] != final), default=-TICK_MS)
        fine, _ = self.runner_blocks(range(changed + 1, changed + TICK_MS + 1))
        return min(t for t in fine if fine[t] == final and all(fine[u] == final for u in fine if u > t))

    def key_lines(self):
        return [line for line in self.text().split("\n") if line.startswith("at ") and (" down " in line or " up " in line)]


def play_session(program, recording, kitty, default_seed, seconds):
    """Title, Space, random keys in the game; returns the running session."""
    run = harness.PtyRun(program, vt.Screen(keyboard_protocol=kitty), args=["--record", recording.path])
    run.wait_text("遊びかた")
    if kitty:
        run.send(kitty_event("space", 1))
        time.sleep(0.03)
        run.send(kitty_event("space", 3))
    else:
        run.send(b" ")
    harness.wait_first_piece(run, False)
    rng = random.Random(seed(default_seed))
    (random_kitty_keys if kitty else random_legacy_keys)(run, rng, seconds)
    return run


def recorded_game_replays(program, kitty):
    recording = Recording(program)
    try:
        run = play_session(program, recording, kitty, default_seed=15 + kitty, seconds=2.5)
        end_game(run, kitty)
        quit_at_prompt(run, kitty)
        status = run.wait_exit()
        check(status == 0, "exit status %d" % status)
        live_screen = run.lines()
        run.close()

        keys = recording.key_lines()
        check(sum(" down " in k for k in keys) >= 5 and sum(" up " in k for k in keys) >= 5,
              "the recording holds only %d key changes" % len(keys))
        check(recording.closing()[-2:] == ["exit 0", "timer free"], "the recording does not end with exit 0")
        recording.check_simulated()

        # At 1x and at 4x, and at 4x stopped for a while on the way: the same
        # last screen, at the speed asked in the replay's own game time.
        end_ms = recording.last_screen_ms()
        for speed, stop in ((1, 0), (4, 0), (4, 0.8)):
            replay_keeps_its_speed(program, recording, kitty, speed, stop, live_screen, end_ms)
    finally:
        recording.close()


def replay_keeps_its_speed(program, recording, kitty, speed, stop, live_screen, end_ms):
    """The replay at speed, stopped (SIGSTOP) for stop seconds on the way if
    given: its game time from the title (0 ms, where its clock starts) to the
    moment the last screen first shows (end_ms, from the runner) over the
    wall time between the two screens, read as they come, is the speed
    within 1 %, the game time it says it dropped after stalls added. Each of
    the two moments is read within the front end's delivery bound of when
    the replay showed it, and the replay shows a screen within its catch-up
    of its moment; what it dropped is said for the whole replay, of which
    the part between the two screens is at most all."""
    replay = harness.PtyRun(program, vt.Screen(keyboard_protocol=kitty), reader=False,
                            args=["--replay", recording.path, "--speed", str(speed)])
    what = "the replay at %dx%s" % (speed, " stopped for %.1f s" % stop if stop else "")
    try:
        title_at = last_at = stopped = None
        while replay.read():
            now = time.monotonic()
            lines = replay.lines()
            if title_at is None and any("遊びかた" in line for line in lines):
                title_at = now
            if lines != live_screen:
                last_at = None
            elif last_at is None:
                last_at = now
            if stop and title_at is not None and stopped is None and now - title_at > 0.3:
                replay.process.send_signal(signal.SIGSTOP)
                stopped = time.monotonic()
                time.sleep(stop)
                replay.process.send_signal(signal.SIGCONT)
        status = replay.wait_exit(timeout=30)
        check(status == 0, "%s: exit status %d" % (what, status))
        check(replay.lines() == live_screen, "%s ends on another screen:\n%s\n---- live:\n%s"
              % (what, "\n".join(replay.lines()), "\n".join(live_screen)))
        check(replay.settings() == replay.settings_before, "%s did not restore the terminal" % what)
        check(title_at is not None and last_at is not None, "%s: the title or the last screen never showed" % what)
        said = re.findall(rb"the replay dropped (\d+) ticks after a stall", replay.log())
        dropped = int(said[-1]) * TICK_MS if said else 0
        bound = 2 * (Session.delivery_ms + REPLAY_CATCH_UP_MS)
        wall = (last_at - title_at) * 1000
        check(0.99 * speed * (wall - bound) <= end_ms + dropped and end_ms <= 1.01 * speed * (wall + bound),
              "%s: %d ms of game time (%d ms dropped after stalls) took %.0f ms of the wall clock, %d ms of"
              " reading allowed: %.2f times real speed" % (what, end_ms, dropped, wall, bound,
                                                        (end_ms + dropped) / max(wall, 1)))
        print("     %s: %d ms of game time, %d dropped, in %.0f ms: %.3fx" % (
            what, end_ms, dropped, wall, (end_ms + dropped) / max(wall, 1)))
    finally:
        replay.close()


def cut_short_by_sigterm(program):
    recording = Recording(program)
    try:
        with open(recording.path, "w") as f:
            f.write("an earlier recording\n")
        run = harness.PtyRun(program, vt.Screen(), args=["--record", recording.path, "--force"])
        run.wait_text("遊びかた")
        run.send(b" ")
        harness.wait_first_piece(run, False)
        random_legacy_keys(run, random.Random(seed(3)), 1.0)
        run.process.send_signal(signal.SIGTERM)
        status = run.wait_exit()
        check(status == -signal.SIGTERM, "exit status %d, expected death by SIGTERM" % status)
        run.close()
        check("earlier" not in recording.text(), "--force did not replace the file")
        check(recording.closing()[-1] == "exit none", "the closing comment does not end with exit none")
        recording.check_simulated()
    finally:
        recording.close()


def untouched_terminal(program, args, status_expected, message_has):
    """The program stops with a message, without a byte to the terminal."""
    with harness.untouched_terminal() as (_, slave):
        result = subprocess.run([program] + args, stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                timeout=DEFAULT_TIMEOUT)
        err = result.stderr.decode("utf-8", "replace")
        check(result.returncode == status_expected, "exit status %d, expected %d" % (result.returncode, status_expected))
        check(message_has in err and err.startswith("ochimono: "), "standard error %r lacks %r" % (err, message_has))


def refused_files(program):
    directory = tempfile.mkdtemp(prefix="ochimono-recording-")
    try:
        existing = os.path.join(directory, "kept.txt")
        with open(existing, "w") as f:
            f.write("an earlier recording\n")
        malformed = os.path.join(directory, "bad.txt")
        with open(malformed, "w") as f:
            f.write("time 3\nat 100 down left\nat 200 down sideways\n")
        fifo = os.path.join(directory, "fifo")
        os.mkfifo(fifo)  # with no writer: opening it must not wait for one
        cases = [
            (["--record", os.path.join(directory, "missing", "game.txt")], 1, "cannot create"),
            (["--record", existing], 1, "--force"),
            (["--replay", malformed], 2, "bad.txt': line 3: unknown key 'sideways'"),
            (["--replay", os.path.join(directory, "absent.txt")], 2, "absent.txt': No such file or directory"),
            (["--replay", directory], 2, "cannot read %s: a directory, not a script file" % harness.quoted_path(directory)),
            (["--replay", fifo], 2, "cannot read %s: a FIFO, not a script file" % harness.quoted_path(fifo)),
            (["--replay", "/dev/zero"], 2, "cannot read '/dev/zero': a device, not a script file"),
        ]
        for args, status, message in cases:
            untouched_terminal(program, args, status, message)
        with open(existing) as f:
            check(f.read() == "an earlier recording\n", "an existing file was changed without --force")
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def files_before_the_terminal(program):
    """Without a terminal, the files are still checked first; and a run that
    cannot start leaves an existing file of --record --force as it was, and
    removes only a file it created."""
    directory = tempfile.mkdtemp(prefix="ochimono-recording-")
    try:
        existing = os.path.join(directory, "kept.txt")
        with open(existing, "w") as f:
            f.write("an earlier recording\n")
        new = os.path.join(directory, "new.txt")
        cases = [
            (["--record", os.path.join(directory, "missing", "game.txt")], 1, "cannot create"),
            (["--replay", directory], 2, "a directory, not a script file"),
            (["--record", existing, "--force"], 1, "are not terminals"),
            (["--record", new], 1, "are not terminals"),
        ]
        for args, status, message in cases:
            result = subprocess.run([program] + args, stdin=subprocess.DEVNULL, capture_output=True,
                                    timeout=DEFAULT_TIMEOUT)
            err = result.stderr.decode("utf-8", "replace")
            check(result.returncode == status and message in err,
                  "%s: status %d, standard error %r" % (" ".join(args), result.returncode, err))
        with open(existing) as f:
            check(f.read() == "an earlier recording\n", "--force changed the file of a run that did not start")
        check(not os.path.exists(new), "the file of a run that did not start is still there")
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def cut_by_sigkill(program):
    """No end line: ochimono-sim replays up to the last line and says it was cut."""
    recording = Recording(program)
    try:
        run = harness.PtyRun(program, vt.Screen(), args=["--record", recording.path])
        run.wait_text("遊びかた")
        run.send(b" ")
        harness.wait_first_piece(run, False)
        random_legacy_keys(run, random.Random(seed(4)), 1.5)
        time.sleep(1.0)  # the lines are out within a second
        run.process.kill()
        run.wait_exit()
        run.close()
        lines = [line for line in recording.text().split("\n") if line.startswith("at ")]
        check(lines and not lines[-1].endswith(" end"), "the recording has an end: %r" % lines[-1:])
        last = int(lines[-1].split()[1])
        result = subprocess.run([recording.sim, recording.path], capture_output=True, timeout=60)
        out = result.stdout.decode("utf-8").split("\n")
        err = result.stderr.decode("utf-8")
        check(result.returncode == 4, "ochimono-sim: status %d, expected 4: %s" % (result.returncode, err))
        check("@ %d" % (last + 1) in out and out[-2] == "exit none", "no last screen just after %d ms" % last)
        check(err == "ochimono-sim: the recording was cut short (it has no end line): it stops after its last line, "
              "at %d ms\n" % last, "standard error %r" % err)

        # The replay stops there too, and says so once the terminal is given back.
        replay = harness.PtyRun(program, vt.Screen(), args=["--replay", recording.path, "--speed", "8"])
        status = replay.wait_exit(timeout=30)
        check(status == 4, "the replay's exit status %d, expected 4" % status)
        said = ("ochimono: %s: " % harness.quoted_path(recording.path) + err[len("ochimono-sim: "):]).replace("\n", "\r\n").encode()
        # After the terminal is given back: the last bytes it got.
        check(replay.log().endswith(said), "the terminal's last bytes: %r" % replay.log()[-300:])
        check(replay.settings() == replay.settings_before, "the replay did not restore the terminal")
        replay.close()
    finally:
        recording.close()


def unwritable_recording(program):
    """--record /dev/full: the game plays on, and at its end the program says
    that the recording is incomplete, and exits 4."""
    run = harness.PtyRun(program, vt.Screen(), args=["--record", "/dev/full", "--force"])
    try:
        run.wait_text("遊びかた")
        run.send(b" ")
        harness.wait_first_piece(run, False)
        random_legacy_keys(run, random.Random(seed(5)), 1.0)
        end_game(run, False)
        quit_at_prompt(run, False)
        status = run.wait_exit()
        check(status == 4, "exit status %d, expected 4" % status)
        # After the terminal is given back: the last bytes it got.
        message = (b"ochimono: the recording '/dev/full' is incomplete (cannot write it: No space left on device); "
                   b"it stops at 0 ms of virtual time\r\n")
        check(run.log().endswith(message), "the terminal's last bytes: %r" % run.log()[-300:])
        check(run.settings() == run.settings_before, "the terminal's settings were not restored")
    finally:
        run.close()


def q_stops_a_replay(program):
    directory = tempfile.mkdtemp(prefix="ochimono-recording-")
    try:
        path = os.path.join(directory, "long.txt")
        with open(path, "w") as f:
            f.write("time 0\nat 500 down space\nat 520 up space\nat 600000 end\n")
        run = harness.PtyRun(program, vt.Screen(), args=["--replay", path])
        run.wait_text("HI-SCORE")  # the script's Space started the game
        run.send(b"q")
        status = run.wait_exit(timeout=3)
        check(status == 0, "exit status %d" % status)
        check(run.settings() == run.settings_before, "the terminal's settings were not restored")
        run.close()
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def replay_does_not_pause(program):
    """P and a focus lost, which pause a game, leave a replay playing: it
    reaches its end and exits by itself, and PAUSED is never drawn."""
    directory = tempfile.mkdtemp(prefix="ochimono-recording-")
    try:
        path = os.path.join(directory, "short.txt")
        with open(path, "w") as f:
            f.write("time 0\nat 500 down space\nat 520 up space\nat 4000 end\n")
        wrong = []
        for what, sent in [("P", b"p"), ("a focus lost", b"\x1b[O")]:
            run = harness.PtyRun(program, vt.Screen(), args=["--replay", path])
            try:
                run.wait_text("HI-SCORE")  # the replay's game is on, 3.5 s before its end
                run.send(sent)
                try:
                    status = run.wait_exit(timeout=15)
                except Failure:
                    wrong.append("after %s the replay stood still and never reached its end; the screen:\n%s"
                                 % (what, "\n".join(run.lines())))
                    continue
                if b"PAUSED" in run.log():
                    wrong.append("%s paused the replay: PAUSED was drawn" % what)
                elif status != 0:
                    wrong.append("after %s the replay ended with status %d" % (what, status))
            finally:
                run.close()
        check(not wrong, "; ".join(wrong))
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def two_recorders(program):
    """While one game records into FILE, a second asked to record into it,
    with or without --force, is refused before it starts, and the first's
    recording replays to its end."""
    recording = Recording(program)
    try:
        run = play_session(program, recording, False, default_seed=7, seconds=0.8)
        for extra in ([], ["--force"]):
            second = subprocess.run([program, "--record", recording.path] + extra, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=harness.DEFAULT_TIMEOUT)
            said = "ochimono: %s is being recorded by another game\n" % harness.quoted_path(recording.path)
            check((second.returncode, second.stderr.decode()) == (1, said) and second.stdout == b"",
                  "a second recorder %s: status %d, stderr %r" % (extra, second.returncode, second.stderr))
        random_legacy_keys(run, random.Random(seed(8)), 0.8)
        end_game(run, False)
        quit_at_prompt(run, False)
        check(run.wait_exit() == 0, "the first game did not end with status 0")
        run.close()
        check(recording.closing()[-2:] == ["exit 0", "timer free"], "the recording does not end with exit 0")
        recording.check_simulated()
    finally:
        recording.close()


def lock_held_to_the_close(program):
    """The recording's lock, seen in the system calls (strace): taken before
    its first write and never let go before its last, so that a second game
    cannot write into it between the game's end and the close."""
    directory = tempfile.mkdtemp(prefix="ochimono-recording-")
    try:
        path = os.path.join(directory, "game.txt")
        trace = os.path.join(directory, "trace.txt")
        # LeakSanitizer cannot run under a tracer; the leaks are checked elsewhere.
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        run = harness.PtyRun("strace", vt.Screen(), env=env, args=["-f", "-qq", "-e", "trace=openat,flock,write,close",
                                                                   "-o", trace, program, "--record", path])
        try:
            run.wait_text("遊びかた")
            press_until(lambda: run.send(b"q"), lambda: run.process.poll() is not None, "Q at the title to end it")
            status = run.wait_exit()
            check(status == 0, "the game under strace ended with status %d: %r" % (status, run.log()[-300:]))
        finally:
            run.close()
        fd, events = None, []
        with open(trace) as f:
            for line in f:
                call = line.split(None, 1)[1] if line[:1].isdigit() else line
                if fd is None:
                    if call.startswith("openat(") and '"%s"' % path in call:
                        fd = call.rsplit("= ", 1)[1].strip()
                    continue
                for name in ("flock", "write", "close"):
                    if call.startswith("%s(%s," % (name, fd)) or call.startswith("%s(%s)" % (name, fd)):
                        events.append((name, call.strip()))
                if events and events[-1][0] == "close":
                    break
        check(fd is not None and events and events[-1][0] == "close", "the trace shows no open and close of the"
              " recording: %s" % events)
        writes = [i for i, (name, _) in enumerate(events) if name == "write"]
        locked = [i for i, (name, call) in enumerate(events) if name == "flock" and "LOCK_EX" in call]
        unlocked = [i for i, (name, call) in enumerate(events) if name == "flock" and "LOCK_UN" in call]
        check(writes and locked and locked[0] < writes[0], "the recording was written before it was locked: %s" % events)
        check(not unlocked or unlocked[0] > writes[-1], "the lock was let go before the last write: a second game"
              " could write into the recording: %s" % events[-4:])
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def main():
    program = harness.program_path()
    run_cases([
        ("games with legacy autorepeat and with key events replay exactly",
         lambda: harness.both_terminals(lambda kitty: recorded_game_replays(program, kitty), "legacy autorepeat")),
        ("a recording cut short by SIGTERM replays", lambda: cut_short_by_sigterm(program)),
        ("files refused before the terminal is touched", lambda: refused_files(program)),
        ("without a terminal the files are checked first, and kept", lambda: files_before_the_terminal(program)),
        ("a recording cut by SIGKILL replays to its last line", lambda: cut_by_sigkill(program)),
        ("a recording that cannot be written is reported at the end", lambda: unwritable_recording(program)),
        ("Q from the keyboard stops a replay", lambda: q_stops_a_replay(program)),
        ("P and a focus lost do not pause a replay", lambda: replay_does_not_pause(program)),
        ("the recording's lock is held from before its first write to its close",
         lambda: lock_held_to_the_close(program)),
        ("a second game recording into the same file is refused", lambda: two_recorders(program)),
    ])


if __name__ == "__main__":
    main()
