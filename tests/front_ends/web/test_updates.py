#!/usr/bin/env python3
"""Who holds a new build back, in headless Chromium: a tab in the middle of
a replay answers that it is busy, and is neither reloaded nor interrupted
while its replay plays, nor once Q has stopped it (its link would replay
again); a tab of the page's scope that never answers the
worker's question (an older build that cannot say) counts as busy too, and
the new build takes over once that tab answers that it is idle, even
late.

test_updates.py PAGE_DIR (the folder scripts/web builds)
"""

import os
import sys

from cases import check, run_cases, wait_until

from test_links import link_to
from test_offline import Run, stamp
from browser import hold

# Replays for ten minutes: the title, then a game started and left alone.
LONG_REPLAY = """recording 1 ochimono 1.0.0
time 3
at 1500 down space
at 1550 up space
at 600000 end
"""

# A tab of the page's scope that hears the worker's question and keeps
# quiet until window.answer is set, as an older build would.
QUIET = """<!doctype html><title>quiet</title><script>
window.asked = [];
window.changed = false;
window.answer = false;
navigator.serviceWorker.addEventListener('message', function (event) {
  if (event.data !== 'busy?') return;
  window.asked.push(performance.now());
  if (window.answer) event.ports[0].postMessage('idle');
});
navigator.serviceWorker.addEventListener('controllerchange', function () { window.changed = true; });
navigator.serviceWorker.startMessages();
</script>
"""

# A stand-in for a tab starved of the processor on a busy machine: it
# answers that it is idle, but only 1.5 s after each question.
SLOW = """<!doctype html><title>slow</title><script>
window.changed = false;
navigator.serviceWorker.addEventListener('message', function (event) {
  if (event.data !== 'busy?') return;
  setTimeout(function () { event.ports[0].postMessage('idle'); }, 1500);
});
navigator.serviceWorker.addEventListener('controllerchange', function () { window.changed = true; });
navigator.serviceWorker.startMessages();
</script>
"""

# The worker counts a tab that has not answered within its ASK_MS (1 s) as
# busy; the quiet tab is watched for five times that, by its own clock.
SILENT_MS = 5 * 1000

UPDATE = """
const done = arguments[arguments.length - 1];
navigator.serviceWorker.getRegistration().then(r => r.update()).then(() => done(), () => done());"""

WAITING = """
const done = arguments[arguments.length - 1];
navigator.serviceWorker.getRegistration().then(r => done(!!(r && r.waiting)));"""

ASK_AGAIN = """
const done = arguments[arguments.length - 1];
navigator.serviceWorker.getRegistration().then(r => { r.waiting.postMessage('take over'); done(); });"""


def new_build(run, mark):
    with open(os.path.join(run.folder, "page.js"), "a", encoding="utf-8") as f:
        f.write("\nwindow.ochimonoBuild = '%s';\n" % mark)
    return stamp(run.folder)


def replay_is_not_reloaded(page_dir):
    run = Run(page_dir)
    try:
        page, driver = run.page, run.page.driver
        run.visit()
        run.visit()  # served by the worker, as a returning player's page is
        page.open(link_to(LONG_REPLAY))
        wait_until(lambda: (page.stats()["replay"] or {}).get("state") == "playing", what="the link's replay")
        replay_tab = driver.current_window_handle

        def other_tab_answered():
            driver.switch_to.window(idle_tab)
            try:
                return page.stats()["answered"]
            finally:
                driver.switch_to.window(replay_tab)

        new = new_build(run, "R")
        # A second tab, idle, finds the new build and asks for it.
        driver.switch_to.new_window("tab")
        idle_tab = driver.current_window_handle
        run.visit()
        driver.execute_async_script(UPDATE)
        wait_until(lambda: driver.execute_async_script(WAITING) or page.script("return window.ochimonoBuild;") == "R",
                   timeout=15, what="the new build installed")
        driver.switch_to.window(replay_tab)
        wait_until(lambda: page.stats()["answered"] or page.script("return window.ochimonoBuild;") == "R",
                   timeout=15, what="the worker to ask the tab in a replay")
        stats = page.stats()
        check(page.script("return window.ochimonoBuild;") is None and (stats["replay"] or {}).get("state") == "playing",
              "the update reloaded the tab in the middle of its replay: the replay is gone (%s)" % stats)
        check(stats["answered"] == ["busy"], "the tab in a replay told the worker %s: the new build takes over and"
              " reloads it in the middle of its replay" % stats["answered"])
        check(driver.execute_async_script(WAITING), "the new build took over while a tab was replaying")
        # Q stops the replay: the new build takes over, and the tab keeps its stopped replay.
        page.script("window.sameTab = true;")  # gone with a reload
        same_tab = "return window.sameTab === true;"
        hold(page, "q", 0.05)
        wait_until(lambda: not page.script(same_tab) or (page.stats()["replay"] or {}).get("state") == "stopped",
                   what="Q to stop the replay")
        wait_until(lambda: list(run.caches()) == ["ochimono-" + new], timeout=15,
                   what="the new build to take over once the replay stopped",
                   shows=lambda: "caches %s, a build waiting: %s, this tab: %s, the other tab answered %s since it last loaded" % (
                       list(run.caches()), driver.execute_async_script(WAITING), page.stats(),
                       other_tab_answered()))
        check(page.script(same_tab) and (page.stats()["replay"] or {}).get("state") == "stopped",
              "the new build reloaded the tab whose replay Q had stopped, and its link replays again from the start: %s"
              % page.stats())
    finally:
        run.close()


def beside_a_stand_in(run, name, text, mark):
    """The page's tab, served by the worker, and a stand-in tab of its scope
    opened beside it; then a new build, found by the page's tab. Returns
    the two tabs' handles."""
    page, driver = run.page, run.page.driver
    with open(os.path.join(run.folder, name), "w", encoding="utf-8") as f:
        f.write(text)
    run.visit()
    run.visit()  # now served by the worker: a tab asks for a new build only then
    game_tab = driver.current_window_handle
    driver.switch_to.new_window("tab")
    page.open(name)
    stand_in = driver.current_window_handle
    driver.switch_to.window(game_tab)
    new_build(run, mark)
    driver.execute_async_script(UPDATE)
    return game_tab, stand_in


def silent_tab_counts_as_busy(page_dir):
    run = Run(page_dir)
    try:
        page, driver = run.page, run.page.driver
        game_tab, quiet_tab = beside_a_stand_in(run, "quiet.html", QUIET, "S")
        wait_until(lambda: page.stats()["answered"] or page.script("return window.ochimonoBuild;") == "S",
                   timeout=15, what="the worker to ask the idle tab")
        driver.switch_to.window(quiet_tab)
        wait_until(lambda: page.script("return window.asked.length;"), timeout=5, what="the worker to ask the quiet tab")
        wait_until(lambda: page.script("return window.changed || performance.now() - window.asked[0] > %d;"
                                       % SILENT_MS), timeout=30, what="the quiet tab's wait")
        check(not page.script("return window.changed;"),
              "the new build took over while a tab had not answered: that tab's game would be reloaded under it")
        # The control: once it answers, the same tab lets the new build in.
        page.script("window.answer = true;")
        driver.switch_to.window(game_tab)
        check(page.script("return window.ochimonoBuild;") is None, "the idle tab was reloaded before the quiet one answered")
        driver.execute_async_script(ASK_AGAIN)
        driver.switch_to.window(quiet_tab)
        wait_until(lambda: page.script("return window.changed;"), timeout=15,
                   what="the new build to take over once the quiet tab answered idle")
    finally:
        run.close()


def slow_tab_lets_the_update_in(page_dir):
    run = Run(page_dir)
    try:
        page, driver = run.page, run.page.driver
        _, slow_tab = beside_a_stand_in(run, "slow.html", SLOW, "L")
        driver.switch_to.window(slow_tab)
        wait_until(lambda: page.script("return window.changed;"), timeout=20,
                   what="the new build to take over: the slow tab answers idle, only late")
    finally:
        run.close()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: %s PAGE_DIR" % sys.argv[0])
    page_dir = sys.argv[1]
    run_cases([
        ("an update does not reload a tab in the middle of a replay", lambda: replay_is_not_reloaded(page_dir)),
        ("a tab that does not answer holds the update back until it answers",
         lambda: silent_tab_counts_as_busy(page_dir)),
        ("a tab that answers idle, but always late, lets the update in", lambda: slow_tab_lets_the_update_in(page_dir)),
    ])


if __name__ == "__main__":
    main()
