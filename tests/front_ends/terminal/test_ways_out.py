#!/usr/bin/env python3
"""Every way out of ochimono gives the terminal back exactly as it was (the
same `stty -g`, the normal screen): Q at the title, signals sent by kill, a
crash, a stop and the continue after it, the terminal going away (which,
with no SIGHUP, ends with status 1 and says so), and the abnormal end when
the timer service fails."""

import os
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import time

import harness
import vt
from cases import check, DEFAULT_TIMEOUT, run_cases, wait_until


def at_title(program):
    run = harness.TmuxRun(program)
    run.wait_text("遊びかた")
    return run


def quit_at_title(program):
    run = at_title(program)
    run.keys("q")
    run.check_restored(0)
    run.close()


def ended_by(program, sig):
    run = at_title(program)
    os.kill(run.pid, sig)
    # The shell reports a death by signal n as 128 + n: the signal, not an exit.
    run.check_restored(128 + sig)
    check(not run.screen_has("遊びかた"), "the game's screen is still shown")
    run.close()


def stopped_and_continued(program):
    # In a job of its own, as a shell with job control runs it: a process group
    # whose parent is outside it, so that the stop is not discarded.
    run = harness.TmuxRun(program, wrapper=harness.helper("job_control.py"))
    run.wait_text("遊びかた")
    before = run.stty_before()
    os.kill(run.pid, signal.SIGTSTP)
    wait_until(lambda: run.state() == "T", what="the program to stop")
    # While stopped, the terminal is the shell's again.
    wait_until(lambda: run.stty_now() == before, what="the settings to be restored while stopped")
    wait_until(lambda: run.screen_has(run.BEFORE) and not run.screen_has("遊びかた"),
               what="the normal screen while stopped")
    os.kill(run.pid, signal.SIGCONT)
    # Back in raw mode and redrawn, paused until P.
    run.wait_text("PAUSED  P: resume")
    check(run.screen_has("遊びかた"), "the screen was not redrawn after the stop")
    check(run.stty_now() != before, "raw mode was not taken back after the stop")
    run.keys("p")
    wait_until(lambda: not run.screen_has("PAUSED"), what="P to resume")
    harness.check_title(run.lines(), False)
    run.keys("q")
    run.check_restored(0)
    run.close()


def terminal_goes_away(program):
    run = at_title(program)
    run.keys("Space")
    run.wait_text("HI-SCORE")
    pid = run.pid
    run.tmux("kill-server")  # closes the pane's terminal under the program
    # The program ends by itself instead of spinning on a dead terminal (the
    # sanitizer build's leak check at the exit takes a while on a loaded machine).
    wait_until(lambda: not run.alive(), timeout=2 * DEFAULT_TIMEOUT,
               what="the program %d to end" % pid, shows=lambda: "its state %s (/proc)" % run.state())
    run.close()


def terminal_gone_unheld(program):
    """A terminal that goes away under a program it does not control (as
    under setsid: no SIGHUP comes): the program says so and ends with status
    1, not as a success."""
    # No reader thread: a read under way would hold the terminal open.
    run = harness.PtyRun(program, vt.Screen(), stderr=subprocess.PIPE, controlling=False, reader=False)
    try:
        def title_read():
            if select.select([run.master], [], [], 0.1)[0]:
                run.read()
            return run.screen_has("遊びかた")

        wait_until(title_read, what="the title")
        os.close(run.master)
        run.closed = True
        status = run.wait_exit()
        err = run.process.stderr.read().decode("utf-8", "replace")
        check((status, err) == (1, "ochimono: the terminal has gone away\n"),
              "after the terminal went away: status %d, standard error %r" % (status, err))
    finally:
        run.close()


def abnormal_end(program):
    # A replayed script whose first timer registration fails, as the
    # scenario runner's `fail register` makes it: the program ends
    # abnormally. The message was written to the alternate screen, which the
    # player never saw: it stands on the normal screen after the end.
    script = os.path.join(tempfile.mkdtemp(prefix="ochimono-e2e-"), "fails.script")
    with open(script, "w") as f:
        f.write("fail register 1\nat 5000 end\n")
    run = harness.TmuxRun(program, wrapper=["sh", "-c", 'echo $$ > "$0"; exec "$1" --replay ' + shlex.quote(script)])
    run.check_restored(1)
    lines = run.lines()
    after = next(i for i, l in enumerate(lines) if run.AFTER in l)
    check(any("ﾌﾟﾛｸﾞﾗﾑは異常終了しました｡" in l for l in lines[:after]),
          "the abnormal end's message is not on the normal screen:\n" + "\n".join(lines))
    run.close()
    shutil.rmtree(os.path.dirname(script))


def main():
    harness.require_tmux()
    program = harness.program_path()
    cases = [("Q at the title", lambda: quit_at_title(program))]
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGSEGV, signal.SIGABRT):
        cases.append(("%s sent by kill" % sig.name, lambda sig=sig: ended_by(program, sig)))
    cases.append(("SIGTSTP then SIGCONT", lambda: stopped_and_continued(program)))
    cases.append(("the terminal goes away", lambda: terminal_goes_away(program)))
    cases.append(("the terminal goes away under a program it does not control: status 1",
                  lambda: terminal_gone_unheld(program)))
    cases.append(("the abnormal end", lambda: abnormal_end(program)))
    run_cases(cases)


if __name__ == "__main__":
    main()
