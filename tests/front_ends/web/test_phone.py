#!/usr/bin/env python3
"""The page as a player on a phone meets it, served by a real ochimono-board,
in headless Chromium with touch emulation, every act a touch sent through
the DevTools protocol: at each size Submit to the board is in the bar at
GAME OVER and a tap on it sends the game, the rank is shown where the
player looks and said in the live line, and from the sheet behind More…
the sheet closes on it; no control moves under a finger from GAME OVER
into the next game's first second; the board's own page fits every width
with each name whole; a replay has its Stop and dims the keys that do
nothing; a blur pauses only a game in play; a pinch zooms; the bytes of
the program's code are shown while it comes on a slow link; a board that
does not serve the game's page still names the game's icon and is asked
for nothing it does not have; and the page's accessibility: the live line at GAME OVER, a name for every control from
the accessibility tree, and every text's contrast at least 4.5:1.

OCHIMONO_SCREENSHOTS=DIR keeps a screenshot of each size and state in DIR.

usage: test_phone.py PAGE_DIR BOARD"""
import base64
import os
import re
import socket
import sys
import tempfile
import time

import board
import browser
from cases import check, run_cases, wait_until
from page_play import is_game_over, is_play_screen, is_prompt, is_title, whole_piece
from test_touch import emulate, inside, overlap

# (width, height, pixel ratio): phones upright, a phone on its side, the
# smallest phone, a tablet upright.
VIEWPORTS = [(360, 740, 4), (390, 844, 3), (844, 390, 3), (320, 480, 2), (768, 1024, 2)]

# Every control shown, each with the box it has: the game's keys, the bar's
# offers and the board's field and button.
CONTROLS = """
const rect = e => { const r = e.getBoundingClientRect(); return {x: r.left, y: r.top, w: r.width, h: r.height}; };
const name = e => e.dataset.key ? 'key ' + e.dataset.key : e.dataset.action ? e.dataset.action +
  (e.dataset.speed ? ':' + e.dataset.speed : '') : e.closest('#board') ? 'board ' + e.tagName.toLowerCase() : e.id;
const shown = e => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
return [...document.querySelectorAll('.keys button, #bar > button, #bar > a, #board input, #board button')]
  .filter(shown).map(e => ({name: name(e), label: e.textContent.trim(), r: rect(e)}));
"""

# The control at each point, by the name CONTROLS gives it, or null.
CONTROL_AT = """
return arguments[0].map(([x, y]) => {
  const e = document.elementFromPoint(x, y);
  const c = e && e.closest('.keys button, #bar > button, #bar > a, #board input, #board button');
  if (!c) return null;
  return c.dataset.key ? 'key ' + c.dataset.key : c.dataset.action ? c.dataset.action +
    (c.dataset.speed ? ':' + c.dataset.speed : '') : 'board ' + c.tagName.toLowerCase();
});
"""

# Each text shown on the page, its colour and the colour behind it, both as
# the eye gets them (the alpha of each layer laid over the ones below), and
# the name field's placeholder while it shows. Controls that say they do
# nothing (aria-disabled) are left out, as the contrast rule leaves them.
TEXTS = """
const parse = c => { const m = c.match(/[\\d.]+/g).map(Number); return [m[0], m[1], m[2], m.length > 3 ? m[3] : 1]; };
const over = (top, below) => [0, 1, 2].map(i => top[i] * top[3] + below[i] * (1 - top[3])).concat([1]);
function behind(e) {
  const layers = [];
  for (let at = e; at; at = at.parentElement) {
    const bg = parse(getComputedStyle(at).backgroundColor);
    if (bg[3] > 0) layers.push(bg);
    if (bg[3] >= 1) break;
  }
  let colour = [255, 255, 255, 1];
  for (const layer of layers.reverse()) colour = over(layer, colour);
  return colour;
}
function opacity(e) {
  let o = 1;
  for (let at = e; at; at = at.parentElement) o *= Number(getComputedStyle(at).opacity);
  return o;
}
const found = [];
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const e = node.parentElement;
  if (!node.textContent.trim() || !e || !e.getClientRects().length || e.closest('[aria-disabled=true]')) continue;
  const style = getComputedStyle(e);
  if (style.visibility === 'hidden') continue;
  const back = behind(e);
  const colour = parse(style.color);
  found.push({text: node.textContent.trim().slice(0, 40), colour: over([...colour.slice(0, 3), colour[3] * opacity(e)], back),
              back: back});
}
for (const input of document.querySelectorAll('input[placeholder]')) {
  if (input.value || !input.getClientRects().length) continue;
  const colour = parse(getComputedStyle(input, '::placeholder').color);
  const back = behind(input);
  found.push({text: 'placeholder ' + input.placeholder, colour: over(colour, back), back: back});
}
return found;
"""


def contrast(a, b):
    def luminance(c):
        channels = [v / 255 for v in c[:3]]
        channels = [v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4 for v in channels]
        return 0.2126 * channels[0] + 0.7152 * channels[1] + 0.0722 * channels[2]
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def centre(r):
    return (r["x"] + r["w"] / 2, r["y"] + r["h"] / 2)


class Run:
    def __init__(self, page_dir, program):
        self.folder = tempfile.mkdtemp(prefix="board-phone-")
        self.page_dir, self.program = page_dir, program
        port = free_port()
        self.board = board.Board(program, os.path.join(self.folder, "board.sqlite"), "--listen",
                                 "127.0.0.1:%d" % port, "--site", page_dir, "--submissions-per-minute", "60")
        self.page = browser.Page(page_dir, url="http://127.0.0.1:%d/game/" % port)
        self.origin = "http://127.0.0.1:%d" % port
        self.shots = os.environ.get("OCHIMONO_SCREENSHOTS")

    def close(self):
        self.page.close()
        if self.board.process.poll() is None:
            self.board.stop()

    def screenshot(self, name):
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            self.page.driver.save_screenshot(os.path.join(self.shots, name + ".png"))

    # ---- Touches ------------------------------------------------------------------------

    def touch(self, kind, points):
        self.page.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": kind, "touchPoints": [{"x": x, "y": y, "id": i} for i, (x, y) in enumerate(points)]})

    def tap_at(self, x, y):
        self.touch("touchStart", [(x, y)])
        time.sleep(0.05)
        self.touch("touchEnd", [])

    def box(self, selector):
        return self.page.script("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                                "return {x: r.left, y: r.top, w: r.width, h: r.height};", selector)

    def tap(self, selector):
        self.tap_at(*centre(self.box(selector)))

    def line(self):
        return browser.line_text(self.page)

    def load(self, width, height, ratio):
        emulate(self.page, width, height, ratio, True)
        self.page.open()
        wait_until(lambda: is_title(self.page.cells()), what="the title", shows=self.page.cells)

    def to_game_over(self, what):
        page = self.page
        self.tap("[data-key=space]")
        wait_until(lambda: whole_piece(page.cells()), timeout=15, what="%s: the first piece after a tap of Space"
                   % what, shows=page.cells)
        # ▼ held: a point for each row pushed down, so that the board ranks the game.
        self.touch("touchStart", [centre(self.box("[data-key=down]"))])
        time.sleep(2.5)
        self.touch("touchEnd", [])
        self.end_game(what)
        wait_until(lambda: page.script("return !document.getElementById('board').classList.contains('idle')"),
                   what="%s: Submit to the board offered" % what)

    def end_game(self, what):
        """Q held until the game is over (a tap could fall into the pause
        before the next piece), let go before the prompt takes it as quit."""
        page = self.page
        self.touch("touchStart", [centre(self.box("[data-key=q]"))])
        wait_until(lambda: is_game_over(page.cells()), timeout=15, what="%s: Q to end the game" % what,
                   shows=page.cells)
        self.touch("touchEnd", [])
        wait_until(lambda: is_prompt(page.cells()), timeout=15, what="%s: the GAME OVER prompt" % what,
                   shows=page.cells)

    def type_name(self, name):
        """The name typed into the field, as a phone's keyboard types it, once a tap has focused it."""
        page = self.page
        self.tap("#board input")
        wait_until(lambda: page.script("return document.activeElement === document.querySelector('#board input')"),
                   what="the name field focused by a tap")
        page.script("document.querySelector('#board input').select()")
        page.driver.execute_cdp_cmd("Input.insertText", {"text": name})

    def ranked(self, what):
        state = wait_until(lambda: (lambda b: b if b and b["state"] in ("ranked", "refused") else None)(
            self.page.stats().get("board")), timeout=30, what="%s: the board's answer" % what)
        check(state["state"] == "ranked", "%s: the board's answer is %s" % (what, state))
        return state

    def check_rank_in_view(self, what, rank):
        """The rank said in the live line, which is in view and not covered."""
        page = self.page
        words = self.line()
        check(re.fullmatch(r"GAME OVER: score \d+, lines \d+, level \d+\. On the board at rank %d, score \d+\."
                           % rank, words), "%s: the live line says %r" % (what, words))
        g = page.script("const l = document.getElementById('line'), r = l.getBoundingClientRect();"
                        "const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
                        "return {x: r.left, y: r.top, w: r.width, h: r.height, vw: innerWidth, vh: innerHeight,"
                        " live: l.getAttribute('aria-live'), top: top === l || l.contains(top)};")
        check(g["live"] == "polite" and inside(g, g) and g["top"], "%s: the rank is not in view: %s" % (what, g))

    # ---- Cases --------------------------------------------------------------------------

    def submit_at_every_size(self):
        """At each size, by touch: the board's offer whole in the bar at GAME
        OVER, sent by a tap on Submit, the rank said in the line; then Space
        tapped, and in the next game's first second every control that was
        there is where it was, and a tap where any control was lands on it
        or on nothing."""
        page = self.page
        for number, (width, height, ratio) in enumerate(VIEWPORTS, 1):
            what = "%dx%d@%d" % (width, height, ratio)
            self.load(width, height, ratio)
            self.to_game_over(what)
            self.screenshot(what + "-game-over")
            before = page.script(CONTROLS)
            g = page.script("return {vw: innerWidth, vh: innerHeight, open: document.getElementById('bar')"
                            ".classList.contains('open'), sw: document.scrollingElement.scrollWidth};")
            check(not g["open"] and g["sw"] <= g["vw"], "%s: the sheet is open or the page scrolls: %s" % (what, g))
            board_controls = [c for c in before if c["name"].startswith("board ")]
            check(len(board_controls) == 2, "%s: the name field and Submit are not both in the bar: %s"
                  % (what, [c["name"] for c in before]))
            for c in before:
                check(inside(c["r"], g) and c["r"]["h"] >= 48 and c["r"]["w"] >= 48,
                      "%s: %s is not a whole thumb-sized target in view: %s" % (what, c["name"], c["r"]))
                for other in before:
                    check(other is c or not overlap(c["r"], other["r"]),
                          "%s: %s overlaps %s" % (what, c["name"], other["name"]))
            check(re.fullmatch(r"GAME OVER: score \d+, lines \d+, level \d+\.", self.line()),
                  "%s: at GAME OVER the live line says %r" % (what, self.line()))
            name = "Tapper%d" % number
            self.type_name(name)
            self.tap("#board button")
            self.check_rank_in_view(what, self.ranked(what)["rank"])
            self.screenshot(what + "-ranked")
            # The next game: Space where it was, then every control compared.
            before = page.script(CONTROLS)
            self.tap("[data-key=space]")
            wait_until(lambda: page.stats()["offer"] is None and is_play_screen(page.cells()),
                       what="%s: the next game after a tap of Space" % what, shows=page.cells)
            started = time.monotonic()
            points = [centre(c["r"]) for c in before]
            samples = 0
            while time.monotonic() - started < 1.0 or samples < 2:
                after = {c["name"]: c["r"] for c in page.script(CONTROLS)}
                landed = page.script(CONTROL_AT, points)
                for c, on in zip(before, landed):
                    if c["name"] in after:
                        check(all(abs(c["r"][k] - after[c["name"]][k]) < 0.5 for k in "xywh"),
                              "%s: %s moved from %s to %s" % (what, c["name"], c["r"], after[c["name"]]))
                    check(on in (None, c["name"]), "%s: a tap where %s was lands on %s" % (what, c["name"], on))
                samples += 1
                time.sleep(0.1)
        errors = [e for e in page.console() if e.get("level") == "SEVERE"]
        check(not errors, "errors in the browser console: %s" % errors)

    def submit_from_the_sheet(self):
        """From the sheet behind More…, Submit sends the game, the sheet
        closes, and the rank is in view."""
        page = self.page
        self.load(390, 844, 3)
        self.to_game_over("the sheet")
        self.tap("[data-action=more]")
        wait_until(lambda: page.script("return document.getElementById('bar').classList.contains('open')"),
                   what="the sheet behind More…")
        self.type_name("Sheet")
        self.tap("#board button")
        rank = self.ranked("from the sheet")["rank"]
        check(not page.script("return document.getElementById('bar').classList.contains('open')"),
              "the sheet stays open over the rank")
        self.check_rank_in_view("from the sheet", rank)

    def board_page_fits(self):
        """The board's own page at each size: no horizontal scroll, each name
        on one line (the longest on at most two), each Watch a 48 px target,
        the game's icon found and nothing in the console."""
        page = self.page
        long_name = "Averyveryverylongnamexyz"
        ok, answer = self.board.submit(open(self.recording_of_a_game()).read(), long_name)
        check(ok == 201, "the long name's game was not stored: %s %s" % (ok, answer))
        for width, height, ratio in VIEWPORTS:
            what = "the board's page at %dx%d@%d" % (width, height, ratio)
            emulate(page, width, height, ratio, True)
            page.driver.get(self.origin + "/")
            g = page.script("""
                const rect = e => { const r = e.getBoundingClientRect(); return {x: r.left, y: r.top, w: r.width, h: r.height}; };
                const line = parseFloat(getComputedStyle(document.querySelector('.name')).lineHeight);
                return {vw: innerWidth, sw: document.scrollingElement.scrollWidth, line: line,
                        names: [...document.querySelectorAll('li .name')].map(e => ({text: e.textContent, r: rect(e),
                                cut: e.scrollWidth > e.clientWidth + 1})),
                        watch: [...document.querySelectorAll('li a')].map(rect),
                        icon: (document.querySelector('link[rel=icon]') || {}).href};""")
            self.screenshot(what.replace(" ", "-").replace("'", ""))
            check(g["sw"] <= g["vw"], "%s: the page is %d px wide in a %d px viewport" % (what, g["sw"], g["vw"]))
            check(long_name in [n["text"] for n in g["names"]], "%s: the long name is not listed: %s"
                  % (what, g["names"]))
            for n in g["names"]:
                lines = round(n["r"]["h"] / g["line"])
                check(not n["cut"] and lines <= (2 if n["text"] == long_name else 1),
                      "%s: the name %r takes %d lines of %.0f px" % (what, n["text"], lines, n["r"]["w"]))
            for w in g["watch"]:
                check(w["w"] >= 48 and w["h"] >= 48 and w["x"] + w["w"] <= g["vw"], "%s: a Watch link is %s"
                      % (what, w))
            self.check_icon(what, g["icon"])
        errors = [e for e in page.console() if e.get("level") == "SEVERE"]
        check(not errors, "errors in the board page's console: %s" % errors)

    def check_icon(self, what, href):
        """The icon a board's page names is the game's own, in the page itself."""
        prefix = "data:image/png;base64,"
        check(href and href.startswith(prefix), "%s: the icon is not in the page: %r" % (what, href))
        with open(os.path.join(self.page_dir, "icon-32.png"), "rb") as f:
            check(base64.b64decode(href[len(prefix):]) == f.read(), "%s: the icon is not the game's" % what)

    def board_without_the_game(self):
        """A board with no --site: its page names the game's icon, and a
        browser's visits (two, the second after the first has loaded whole)
        ask it for nothing it answers with an error."""
        page = self.page
        other = board.Board(self.program, os.path.join(self.folder, "alone.sqlite"))
        try:
            emulate(page, 390, 844, 3, True)
            page.console()
            for _ in range(2):
                page.driver.get("http://127.0.0.1:%d/" % other.port)
                wait_until(lambda: page.script("return document.readyState") == "complete",
                           what="the board's page loaded whole")
            self.check_icon("a board without the game", page.script(
                "return (document.querySelector('link[rel=icon]') || {}).href"))
            wait_until(lambda: sum(" GET /board.css " in line for line in other.log) == 2,
                       what="the board's log of both visits", shows=lambda: other.log)
            failed = [line for line in other.log if re.search(r" (GET|HEAD) \S+ [45]\d\d ", line)]
            check(not failed, "a board without the game was asked for what it does not have: %s" % failed)
            errors = [e for e in page.console() if e.get("level") == "SEVERE"]
            check(not errors, "errors in the console of a board without the game: %s" % errors)
        finally:
            other.stop()

    def recording_of_a_game(self):
        """The recording of a game the page played, as a file."""
        path = os.path.join(self.folder, "game.txt")
        if not os.path.exists(path):
            self.load(390, 844, 3)
            self.to_game_over("a recording")
            with open(path, "w") as f:
                f.write(browser.fetch_text(self.page, self.page.stats()["offer"]["download"]))
        return path

    def replay_by_touch(self):
        """In a replay: Stop in the bar, whole and in view; the keys that do
        nothing dimmed and said to be so, Q not; a tap on Stop ends it."""
        page = self.page
        self.load(390, 844, 3)
        self.to_game_over("a replay")
        if not page.script("return document.querySelector('[data-action=watch]').getClientRects().length > 0"):
            self.tap("[data-action=more]")  # Watch again is folded behind More…
            wait_until(lambda: page.script("return document.getElementById('bar').classList.contains('open')"),
                       what="the sheet behind More…")
        self.tap("[data-action=watch]")
        wait_until(lambda: (page.stats()["replay"] or {}).get("state") == "playing", what="the replay")
        g = page.script("""
            const r = document.querySelector('[data-action=stop]').getBoundingClientRect();
            return {stop: {x: r.left, y: r.top, w: r.width, h: r.height}, vw: innerWidth, vh: innerHeight,
                    keys: [...document.querySelectorAll('.keys button')].map(b => [b.dataset.key || b.dataset.action,
                           b.getAttribute('aria-disabled'), Number(getComputedStyle(b).opacity)])};""")
        check(inside(g["stop"], g) and g["stop"]["h"] >= 48, "Stop is not a whole target in view: %s" % g["stop"])
        for key, disabled, opacity in g["keys"]:
            idle = key != "q"
            check((disabled == "true") == idle and (opacity < 0.5) == idle,
                  "in a replay %s is aria-disabled=%s at opacity %.2f" % (key, disabled, opacity))
        check("Stop" in self.line(), "in a replay on a phone the line says %r" % self.line())
        self.tap("[data-action=stop]")
        wait_until(lambda: page.stats()["replay"]["state"] == "stopped", what="a tap on Stop to stop the replay")
        check(not page.script("return document.querySelector('.keys [aria-disabled]')"),
              "the keys stay dimmed after the replay")

    def blur_pinch_and_loading(self):
        """A blur pauses a game in play only; a pinch on the screen zooms the
        page; on a slow link the bar and the bytes of the program's code show
        until it is here."""
        page = self.page
        self.load(390, 844, 3)
        blur = "window.dispatchEvent(new Event('blur')); return window.ochimono.paused;"
        check(not page.script(blur), "a blur at the title paused")
        self.tap("[data-key=space]")
        wait_until(lambda: whole_piece(page.cells()), timeout=15, what="the first piece", shows=page.cells)
        check(page.script(blur), "a blur in a game did not pause it")
        self.tap("[data-action=pause]")
        wait_until(lambda: not page.stats()["paused"], what="the ‖ control to resume")
        self.end_game("the blur")
        check(not page.script(blur) and "PAUSED" not in page.script("return document.body.innerText"),
              "a blur at GAME OVER paused")
        frame = self.box("#frame")
        x, y = centre(frame)
        # The touch source sends no pinch in headless Chromium; the default one does, on the emulated touch screen.
        page.driver.execute_cdp_cmd("Input.synthesizePinchGesture", {"x": x, "y": y, "scaleFactor": 2})
        scale = wait_until(lambda: (lambda s: s if s > 1.2 else None)(page.script("return visualViewport.scale")),
                           timeout=5, what="a pinch on the screen to zoom the page")
        print("a pinch on the screen zoomed the page to %.2fx" % scale)
        # A slow link: the program's code comes at 40 kB/s.
        page.driver.execute_cdp_cmd("Network.enable", {})
        page.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        page.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 100, "downloadThroughput": 40000, "uploadThroughput": 40000})
        try:
            # No offline copy to answer instead of the network.
            page.driver.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                "navigator.serviceWorker.getRegistrations().then(rs => Promise.all(rs.map(r => r.unregister())))"
                ".then(() => caches.keys()).then(names => Promise.all(names.map(n => caches.delete(n))))"
                ".then(() => done(), e => done(String(e)));")
            page.driver.get(self.origin + "/game/?slow")
            words = wait_until(lambda: page.script(
                "const l = document.getElementById('loading'); return !l.hidden && l.getClientRects().length &&"
                " /Loading the game: [1-9]\\d* kB/.test(l.textContent) && l.textContent"), timeout=30,
                what="the bytes of the program's code while it comes")
            print("on a slow link the page says %r" % words)
            wait_until(lambda: page.stats()["frames"] > 0, timeout=60, what="the title on the slow link")
            check(page.script("return document.getElementById('loading').hidden"), "the bar stays after the title")
        finally:
            page.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
            page.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": False})

    def accessibility(self):
        """At the title, at GAME OVER, with the sheet open and on the board's
        page: every control shown has a name in the accessibility tree, and
        every text has a contrast of at least 4.5:1 against what is behind
        it; at GAME OVER the live line says the game's end."""
        page = self.page
        self.load(360, 740, 4)

        def check_names_and_contrast(what):
            nodes = page.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
            nameless = [n.get("role", {}).get("value") for n in nodes if not n.get("ignored")
                        and n.get("role", {}).get("value") in ("button", "link", "textbox", "progressbar")
                        and not (n.get("name") or {}).get("value", "").strip()]
            check(not nameless, "%s: controls with no name: %s" % (what, nameless))
            texts = page.script(TEXTS)
            check(texts, "%s: no text found" % what)
            for t in texts:
                ratio = contrast(t["colour"], t["back"])
                check(ratio >= 4.5, "%s: %r has a contrast of %.2f:1 (%s on %s)"
                      % (what, t["text"], ratio, t["colour"], t["back"]))
            return len(texts)

        counted = check_names_and_contrast("the title")
        self.to_game_over("accessibility")
        page.script("document.querySelector('#board input').value = ''")
        counted += check_names_and_contrast("GAME OVER")
        live = page.script("const l = document.querySelector('[aria-live]'); return [l.id, l.textContent];")
        check(live[0] == "line" and re.fullmatch(r"GAME OVER: score \d+, lines \d+, level \d+\.", live[1]),
              "at GAME OVER the live region says %r" % live)
        self.tap("[data-action=more]")
        wait_until(lambda: page.script("return document.getElementById('bar').classList.contains('open')"),
                   what="the sheet")
        counted += check_names_and_contrast("the sheet")
        page.driver.get(self.origin + "/")
        counted += check_names_and_contrast("the board's page")
        print("figure: %d texts checked for contrast" % counted)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    run = Run(sys.argv[1], sys.argv[2])
    try:
        run_cases([
            ("by touch at every size: Submit in the bar, the rank said in view, no control moved into the next game",
             run.submit_at_every_size),
            ("Submit from the sheet closes it and the rank is in view", run.submit_from_the_sheet),
            ("the board's page fits every width, each name whole, Watch thumb-sized, with the game's icon",
             run.board_page_fits),
            ("a board without the game's page names the game's icon and is asked for nothing it lacks",
             run.board_without_the_game),
            ("a replay by touch: Stop in the bar, the idle keys dimmed", run.replay_by_touch),
            ("a blur pauses only a game in play; a pinch zooms; a slow link shows the bytes coming",
             run.blur_pinch_and_loading),
            ("accessibility: the live line at GAME OVER, every control named, every text at least 4.5:1",
             run.accessibility),
        ])
    finally:
        run.close()


if __name__ == "__main__":
    main()
