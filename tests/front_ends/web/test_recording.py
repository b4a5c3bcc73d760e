#!/usr/bin/env python3
"""Recordings in the page, in headless Chromium: a game played with random
keys (held and tapped) and ended with Q Q is offered for download and as a
link, at the GAME OVER prompt and at the end; ochimono-sim on either file ends
on the screen the canvas showed (text and attributes, read from its pixels
with the font's glyphs); the link opened in a fresh page replays to the same
screen and says its score, lines and level, and at 8x keeps 8 times the
wall clock's pace in its own game time (what it says it dropped added); the link is the recording in raw deflate with its CRC-32 as zlib
computes it, and a link made with zlib replays; every page row of the key
table (src/shared/key_bindings.h) reaches the game and, in a replay, neither
the game nor the browser; a dropped file replays too; a recording too long
for a link is offered as a file only; a damaged link, a text that is not a
recording and a recording of an unknown format each give their line, and
the page plays on.

test_recording.py PAGE_DIR OCHIMONO_SIM HALF.pcf.gz FULL.pcf.gz
"""

import base64
import os
import random
import re
import subprocess
import sys
import tempfile
import time
import zlib

from cases import check, Failure, press_until, run_cases, seed, skip, wait_until

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import browser
import key_table
from browser import fetch_text, hold, line_text

try:
    import window_harness  # the window tests' reading of the screen from pixels
except OSError as e:  # no libX11 to load
    window_harness = None
    NO_READER = str(e)

from page_play import is_game_over, is_play_screen, is_prompt, is_title, whole_piece, WELL_COLUMNS, WELL_ROWS

COLUMNS, ROWS = 80, 25
KEYS = [Keys.LEFT, Keys.RIGHT, Keys.DOWN, Keys.UP, Keys.SPACE]
TICK_MS = 10
# A replay that falls behind catches up to this far (ms), and beyond it goes
# on from where it is, counting the game time it dropped (the page's
# replay.droppedTicks); the page hands the game its wake-ups and ends within
# DELIVERY_MS (its pace test's bound).
REPLAY_CATCH_UP_MS = 100
DELIVERY_MS = 40

READ_PIXELS = """
const data = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 400).data;
let binary = '';
for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
return btoa(binary);
"""

# A small recording: Space starts a game, Left moves its first piece, Q ends it.
FIXTURE = """recording 1 ochimono 1.0.0
time 3
at 1500 down space
at 1550 up space
at 3000 down left
at 3060 up left
at 4000 down q
at 4050 up q
at 6000 end
"""


# ---- The screen: text and attributes ------------------------------------------------

def wide(ch):
    """Whether the screen model holds ch in two columns: all but ASCII and the
    half-width katakana."""
    return not (ord(ch) < 0x80 or 0xFF61 <= ord(ch) <= 0xFF9F)


def shown_style(attr, ch):
    """How an attribute byte shows on a character: None when nothing shows,
    else its colour with the flags that show (reverse 08h, bright 20h)."""
    if attr == 0 or (ch in (" ", "\u3000") and not attr & 0x08) or attr & 0x27 == 0:
        return None
    return attr & 0x2F


class Screen:
    """A screen as rows of text (a full-width character once), each column's
    shown style, and the cursor's cell or None."""

    def __init__(self, rows, styles, cursor):
        # A blank full-width space reads from pixels as two spaces.
        self.rows = [row.replace("\u3000", "  ") for row in rows]
        self.styles, self.cursor = styles, cursor

    def differences(self, other):
        out = []
        for r in range(ROWS):
            if self.rows[r] != other.rows[r]:
                out.append("row %d text: %r / %r" % (r, self.rows[r], other.rows[r]))
            if self.styles[r] != other.styles[r]:
                out.append("row %d styles: %s / %s" % (r, self.styles[r], other.styles[r]))
        if self.cursor != other.cursor:
            out.append("cursor %s / %s" % (self.cursor, other.cursor))
        return out


def masked(rows, cursor):
    """The rows with the cursor's cell as '_': a cell under the cursor reads as no glyph."""
    if cursor is None:
        return rows
    r, c = cursor
    line, column, out = rows[r], 0, []
    for ch in line:
        out.append("_" if column == c else ch)
        column += 2 if wide(ch) else 1
    return rows[:r] + ["".join(out)] + rows[r + 1:]


def screen_of_dump(text):
    """The last dump that ochimono-sim printed."""
    lines = text.splitlines()
    at = max(i for i, l in enumerate(lines) if l.startswith("@ "))
    rows = [l[1:-1] for l in lines[at + 1:at + 1 + ROWS]]
    attrs = [bytes.fromhex(l.split()[2]) for l in lines[at + 1 + ROWS:at + 1 + 2 * ROWS]]
    cursor_words = lines[at + 1 + 2 * ROWS].split()
    cursor = (int(cursor_words[1]), int(cursor_words[2])) if cursor_words[3] == "shown" else None
    styles = []
    for r in range(ROWS):
        row, column = [], 0
        for ch in rows[r]:
            style = shown_style(attrs[r][column], ch)
            row += [style] * (2 if wide(ch) else 1)
            column += 2 if wide(ch) else 1
        styles.append(row)
    if cursor:
        styles[cursor[0]][cursor[1]] = "cursor"
    return Screen(masked(rows, cursor), styles, cursor)


def palette(rgb):
    """A drawn colour to its colour number and brightness (the pixel screen's palette)."""
    if rgb == (0x55, 0x55, 0x55):
        return 0, True
    levels = set(rgb) - {0}
    check(len(levels) == 1 and levels <= {0xAA, 0xFF}, "a colour the palette does not have: %s" % (rgb,))
    r, g, b = (1 if v else 0 for v in rgb)
    return b | r << 1 | g << 2, levels == {0xFF}


def half_glyph(glyphs, bits):
    """None when bits are no half-width glyph, else whether they are one reversed."""
    if glyphs.half.get(bits):
        return False
    if glyphs.half.get(tuple(0xFF ^ v for v in bits)):
        return True
    return None


def screen_of_canvas(page, glyphs, cursor):
    """The canvas read back: text with the window tests' reading of glyphs,
    and for every column its colour, brightness and whether its glyph is
    drawn reversed."""
    rgba = base64.b64decode(page.script(READ_PIXELS))
    bgra = bytearray(len(rgba))
    bgra[0::4], bgra[1::4], bgra[2::4], bgra[3::4] = rgba[2::4], rgba[1::4], rgba[0::4], rgba[3::4]
    picture = window_harness.Picture(640, 400, 640 * 4, bytes(bgra))
    rows = masked(picture.lines(glyphs), cursor)
    styles = []
    for r in range(ROWS):
        row, c = [], 0
        while c < COLUMNS:
            bits = picture.cell_bits(r, c)
            if cursor == (r, c):
                row.append("cursor")
                c += 1
                continue
            if not any(bits):
                row.append(None)
                c += 1
                continue
            right = picture.cell_bits(r, c + 1) if c + 1 < COLUMNS else None
            pair = tuple(a << 8 | b for a, b in zip(bits, right)) if right else None
            single = half_glyph(glyphs, bits)
            # As the window tests read: two half-width glyphs side by side are two characters.
            if single is not None and (right is None or half_glyph(glyphs, right) is not None):
                reverse, span = single, 1
            elif pair and glyphs.full.get(pair):
                reverse, span = False, 2
            elif pair and glyphs.full.get(tuple(0xFFFF ^ v for v in pair)):
                reverse, span = True, 2
            elif single is not None:
                reverse, span = single, 1
            else:
                row.append("?")
                c += 1
                continue
            y, x = next((r * 16 + y, c * 8 + x) for y in range(16) for x in range(8)
                        if picture.lit[r * 16 + y][c * 8 + x])
            colour, bright = palette(picture.colour(x, y))
            row += [colour | (0x08 if reverse else 0) | (0x20 if bright else 0)] * span
            c += span
        styles.append(row[:COLUMNS])
    return Screen(rows, styles, cursor)


def panel_numbers(rows):
    """The score (the row under its label), level and lines on the panel left of the well."""
    panel = [row.split("|")[1] if row.count("|") >= 2 else "" for row in rows]
    label = {name: next(i for i, row in enumerate(panel) if re.search(pattern, row))
             for name, pattern in (("score", "(^|[^-])SCORE"), ("level", "LEVEL"), ("lines", "LINE"))}
    number = lambda row: int(re.search(r"\d+", panel[row]).group())  # noqa: E731
    return {"score": number(label["score"] + 1), "level": number(label["level"]), "lines": number(label["lines"])}


# ---- The page ------------------------------------------------------------------------

def well_closing(cells):
    """The closing curtain has begun: the well's five bottom rows are solid
    (no more than four rows flash at once)."""
    return all(cells[3 + row][32 + 2 * column] == "#"
               for row in range(WELL_ROWS - 5, WELL_ROWS) for column in range(WELL_COLUMNS))


def sim(program, text):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(text)
    try:
        done = subprocess.run([program, f.name], capture_output=True, text=True, timeout=60)
    finally:
        os.unlink(f.name)
    return done


def link_fragment(text):
    """The fragment of a link to text, as any correct build makes it: the text
    in raw deflate, base64url without padding, then a dot and the CRC-32 of
    the text, as zlib computes it, in eight hex digits."""
    data = text.encode()
    squeezer = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = squeezer.compress(data) + squeezer.flush()
    return "#rec=%s.%08x" % (base64.urlsafe_b64encode(packed).decode().rstrip("="), zlib.crc32(data))


def check_link_holds(fragment, text):
    """The link's fragment is the text in raw deflate, and ends with the text's
    CRC-32 as zlib computes it."""
    data, crc = fragment.split("#rec=")[1].split(".")
    inflated = zlib.decompress(base64.urlsafe_b64decode(data + "=" * (-len(data) % 4)), -15)
    check(inflated == text.encode(), "the link does not hold the recording offered")
    check(crc == "%08x" % zlib.crc32(inflated),
          "the link ends with %s, but the CRC-32 of its text is %08x" % (crc, zlib.crc32(inflated)))


def drop(page, text, name):
    """A file dropped on the page: a synthetic drop event with a DataTransfer
    holding it, as the browser makes for a real drop."""
    page.script("""
        const transfer = new DataTransfer();
        transfer.items.add(new File([arguments[0]], arguments[1], { type: 'text/plain' }));
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    """, text, name)


def key_event(page, kind, code):
    """A KeyboardEvent of that code dispatched to the page: whether the page
    kept it from the browser."""
    return page.script("const e = new KeyboardEvent(arguments[0], {code: arguments[1], bubbles: true,"
                       " cancelable: true}); document.body.dispatchEvent(e); return e.defaultPrevented;", kind, code)


def tap_code(page, code):
    """That code pressed for 50 ms: whether the page kept both events from the browser."""
    down = key_event(page, "keydown", code)
    time.sleep(0.05)
    return key_event(page, "keyup", code) and down


def key_changes(text):
    return re.findall(r"^at \d+ (down|up) (\w+)", text, re.MULTILINE)


def click(page, selector):
    page.driver.find_element(By.CSS_SELECTOR, selector).click()


class Run:
    def __init__(self, page_dir, program, glyphs):
        self.page_dir, self.program, self.glyphs = page_dir, program, glyphs
        self.page = browser.Page(page_dir)
        self.played = None  # (recording, link, the canvas at the end)

    def game(self):
        """What the first case played, for the cases that replay it."""
        check(self.played, "no game was played: the first case failed")
        return self.played

    def canvas(self, cursor):
        return screen_of_canvas(self.page, self.glyphs, cursor)

    def check_sim_ends_on_canvas(self, text, what):
        done = sim(self.program, text)
        check(done.returncode == 0, "ochimono-sim on %s: exit %d, %s" % (what, done.returncode, done.stderr))
        expected = screen_of_dump(done.stdout)
        seen = self.canvas(expected.cursor)
        diff = expected.differences(seen)
        check(not diff, "ochimono-sim on %s does not end on the page's screen (sim / page):\n%s"
              % (what, "\n".join(diff[:12])))
        return expected

    def offer(self):
        return wait_until(lambda: (self.page.stats().get("offer") or {}).get("share") and self.page.stats()["offer"],
                          what="the recording offered")

    def play_and_q_q(self):
        page = self.page
        page.open()
        wait_until(lambda: page.stats()["frames"] > 0, what="the title")
        check(page.stats()["offer"] is None, "a recording offered at the title")
        hold(page, Keys.SPACE, 0.05)
        wait_until(lambda: is_play_screen(page.cells()), what="the play screen", shows=page.cells)
        wait_until(lambda: whole_piece(page.cells()), timeout=15, what="the first piece, whole, in the open well",
                   shows=page.cells)
        rng = random.Random(seed())
        end = time.monotonic() + 8
        while time.monotonic() < end:
            key = rng.choice(KEYS)
            hold(page, key, rng.choice([0.03, 0.06, rng.uniform(0.1, 0.7)]))
            time.sleep(rng.uniform(0, 0.3))
        # Q held until the well closes: a tap may fall where the game looks
        # at no key (a curtain, the pause before a piece).
        ActionChains(page.driver).key_down("q").perform()
        wait_until(lambda: well_closing(page.cells()) or is_game_over(page.cells()), timeout=15,
                   what="the well to close under a held Q", shows=page.cells)
        ActionChains(page.driver).key_up("q").perform()
        wait_until(lambda: is_prompt(page.cells()), timeout=15, what="the GAME OVER prompt", shows=page.cells)
        offer = self.offer()
        for selector in ("[data-action=download]", "[data-action=share]", "[data-action=watch]"):
            check(page.driver.find_element(By.CSS_SELECTOR, selector).is_displayed(), "%s not shown" % selector)
        check(re.fullmatch(r"ochimono-\d{8}-\d{6}\.txt", offer["file"]), "the file's name: %s" % offer["file"])
        check(page.script("return document.querySelector('[data-action=download]').download") == offer["file"],
              "the download link does not save as %s" % offer["file"])
        prompt_text = fetch_text(page, offer["download"])
        check(prompt_text.startswith("recording 1 ochimono "), "not a recording: %r" % prompt_text[:60])
        self.check_sim_ends_on_canvas(prompt_text, "the file offered at the prompt")

        press_until(lambda: hold(page, "q", 0.05), lambda: page.stats()["state"] == "ended", "the end after Q Q",
                    shows=page.cells)
        at_prompt = offer["download"]
        offer = wait_until(lambda: (lambda o: o if o and o["download"] != at_prompt and o["share"] else None)(
            page.stats()["offer"]), what="the whole recording offered")
        text = fetch_text(page, offer["download"])
        check(text.startswith(prompt_text.split("\nat ")[0]), "the whole recording does not begin as the prompt's")
        check(len(text) > len(prompt_text) and "timer free" in text, "the whole recording: %r" % text[-200:])
        expected = self.check_sim_ends_on_canvas(text, "the whole recording")
        check(offer["share"].startswith(page.url + "#rec="), "the share link: %s" % offer["share"][:80])
        # The fragment alone: a fresh page is served from another port.
        self.played = (text, offer["share"][len(page.url):], expected)
        check_link_holds(self.played[1], text)

    def fresh_page(self):
        self.page.close()
        self.page = browser.Page(self.page_dir)

    def replay_ended(self, timeout=60):
        return wait_until(lambda: (lambda r: r if r and r["state"] == "ended" else None)(self.page.stats()["replay"]),
                          timeout=timeout, what="the replay's end")

    def link_replays(self):
        text, link, expected = self.game()
        self.fresh_page()
        self.page.open(link)
        replay = self.replay_ended()
        seen = self.canvas(expected.cursor)
        diff = expected.differences(seen)
        check(not diff, "the link's replay does not end on the game's screen:\n%s" % "\n".join(diff[:12]))
        numbers = panel_numbers(expected.rows)
        check(replay["result"] == numbers, "the replay says %s, the screen holds %s" % (replay["result"], numbers))
        words = line_text(self.page)
        check("score %d, lines %d, level %d" % (numbers["score"], numbers["lines"], numbers["level"]) in words,
              "the line under the screen: %r" % words)
        print("figure: the share link for this %.1f s game is %d characters; the page drew the replay's first"
              " frame %.0f ms after navigation" % (replay["endedAt"]["virtualMs"] / 1000, len(link),
                                                    self.page.stats()["firstFrameMs"]))

    def eight_times(self):
        text, link, expected = self.game()
        page = self.page
        page.driver.get("about:blank")
        page.open(link)
        wait_until(lambda: page.stats()["replay"] and page.stats()["frames"] > 0, what="the replay's start")
        click(page, "[data-action=speed][data-speed='8']")
        replay = self.replay_ended()
        check(replay["speed"] == 8, "the replay ran at %s" % replay["speed"])
        # From the game time the speed took effect at (the replay's own, at the
        # page's moment of the click) to its last wake-up (the last screen),
        # as the page's clock saw them: 8 times the wall time within 1 %,
        # with the game time the page says it dropped after stalls. The page
        # learns of the end once the game's last wake-up has run: within the
        # replay's catch-up of its moment and the page's delivery bound.
        virtual = replay["endedAt"]["virtualMs"] - replay["speedAt"]["virtualMs"]
        wall = replay["endedAt"]["wallMs"] - replay["speedAt"]["wallMs"]
        dropped = replay["droppedTicks"] * TICK_MS
        check(virtual > 2000, "too little of the replay was left at 8x: %d ms" % virtual)
        late = REPLAY_CATCH_UP_MS + DELIVERY_MS
        check(virtual <= 1.01 * 8 * wall and 0.99 * 8 * (wall - late) <= virtual + dropped,
              "%d ms of game time at 8x (%d ms dropped after stalls) took %.0f ms of the page's clock, %d ms"
              " late allowed: %.2f times real speed" % (virtual, dropped, wall, late, (virtual + dropped) / wall))
        diff = expected.differences(self.canvas(expected.cursor))
        check(not diff, "the replay at 8x ends elsewhere:\n%s" % "\n".join(diff[:12]))
        print("8x: %d ms of game time, %d dropped, in %.0f ms: %.3fx" % (virtual, dropped, wall,
                                                                     (virtual + dropped) / wall))

    def stop_with_q_and_esc(self):
        page = self.page
        for key in ("q", Keys.ESCAPE):
            drop(page, self.game()[0], "game.txt")
            wait_until(lambda: (page.stats()["replay"] or {}).get("state") == "playing", what="the replay")
            before = page.stats()["runs"]
            hold(page, Keys.SPACE, 0.05)  # does nothing in a replay
            hold(page, Keys.LEFT, 0.05)
            check(page.stats()["replay"]["state"] == "playing" and page.stats()["runs"] == before,
                  "a game key did something in a replay: %s" % page.stats())
            hold(page, key, 0.05)
            wait_until(lambda: page.stats()["replay"]["state"] == "stopped", what="%r stopping the replay" % key)
            frames = page.stats()["frames"]
            time.sleep(0.3)
            check(page.stats()["frames"] == frames, "the screen went on after the replay stopped")

    def table_keys(self):
        # Every page row of the key table (src/shared/key_bindings.h): the
        # game sees it (its recording says so), the browser does not, and in
        # a replay it does nothing but Q's stop.
        rows = key_table.bindings("page")
        self.fresh_page()
        page = self.page
        page.open()
        wait_until(lambda: page.stats()["frames"] > 0 and is_title(page.cells()), what="the title", shows=page.cells)
        keys = page.script("return window.ochimonoPage.KEYS;")
        check(sorted((k["name"], code) for k in keys for code in k["codes"]) == sorted(rows),
              "the page's keys %s are not the table's %s" % (keys, rows))
        # At the title the moves are seen and do nothing; Q ends the program.
        moves = [(key, code) for key, code in rows if key not in ("space", "q")]
        quits = [code for key, code in rows if key == "q"]
        for code in [code for _, code in moves] + quits[:1]:
            check(tap_code(page, code), "%s was not kept from the browser" % code)
            time.sleep(0.1)
        wait_until(lambda: page.stats()["state"] == "ended", what="%s to end the program at the title" % quits[0])
        text = fetch_text(page, self.offer()["download"])
        expected = [change for key, _ in moves for change in (("down", key), ("up", key))] + [("down", "q")]
        check(key_changes(text)[:len(expected)] == expected,
              "the table's rows %s gave %s, not %s" % (moves, key_changes(text), expected))
        for code in [code for key, code in rows if key == "space"]:  # starts a game from the title
            page.driver.get("about:blank")
            page.open()
            wait_until(lambda: page.stats()["frames"] > 0 and is_title(page.cells()), what="the title")
            press_until(lambda: tap_code(page, code), lambda: is_play_screen(page.cells()),
                        "%s to start a game" % code, shows=page.cells)

        # In a replay: kept from the browser and from the devices; Q's codes stop it.
        for code in quits:
            drop(page, self.game()[0], "game.txt")
            wait_until(lambda: (page.stats()["replay"] or {}).get("state") == "playing", what="the replay")
            page.script("window.ochimono.pressed = false;")
            runs = page.stats()["runs"]
            for key, other in rows:
                if key == "q":
                    continue
                check(key_event(page, "keydown", other), "%s in a replay was not kept from the browser" % other)
                key_event(page, "keyup", other)
                stats = page.stats()
                check(not stats["pressed"] and stats["runs"] == runs and stats["replay"]["state"] == "playing",
                      "%s did something in a replay: %s" % (other, stats))
            check(key_event(page, "keydown", code), "%s in a replay was not kept from the browser" % code)
            key_event(page, "keyup", code)
            wait_until(lambda: page.stats()["replay"]["state"] == "stopped", what="%s stopping the replay" % code)
            check(not page.stats()["pressed"], "%s in a replay reached the devices" % code)

    def drop_replays(self):
        text, link, expected = self.game()
        page = self.page
        drop(page, text, "game.txt")
        wait_until(lambda: (page.stats()["replay"] or {}).get("state") == "playing", what="the dropped file's replay")
        click(page, "[data-action=speed][data-speed=end]")
        self.replay_ended(timeout=30)
        diff = expected.differences(self.canvas(expected.cursor))
        check(not diff, "the dropped file's replay does not end on the game's screen:\n%s" % "\n".join(diff[:12]))

    def too_long_for_a_link(self):
        """A recording whose link would pass what a browser opens (a game of
        hours; here a short one with comments that do not compress) is
        offered as a file only, and the line says so."""
        page = self.page
        page.driver.get("about:blank")
        page.open()
        wait_until(lambda: page.stats()["frames"] > 0, what="the title")
        noise = base64.b64encode(random.Random(seed(5)).randbytes(1900000)).decode()
        comments = "".join("# %s\n" % noise[i:i + 76] for i in range(0, len(noise), 76))
        drop(page, FIXTURE.replace("time 3\n", comments + "time 3\n"), "long.txt")
        wait_until(lambda: (page.stats()["replay"] or {}).get("state") == "playing", timeout=30,
                   what="the long file's replay")
        click(page, "[data-action=speed][data-speed=end]")
        self.replay_ended(timeout=30)
        offer = wait_until(lambda: (lambda o: o if o and (o["tooLong"] or o["share"]) else None)(page.stats()["offer"]),
                           what="the offer of the long recording, with a link or without")
        check(offer["tooLong"] and offer["share"] is None and offer["download"],
              "a recording whose link is %s characters long is offered with it: the link would open as the bare page"
              % (len(offer["share"]) if offer["share"] else "?"))
        check(not page.driver.find_element(By.CSS_SELECTOR, "[data-action=share]").is_displayed(),
              "Share is offered for a recording too long for a link")
        words = line_text(page)
        check(words == "This game is too long for a link: Download keeps it.", "the line under the screen: %r" % words)

    def bad_input(self):
        text, link, expected = self.game()
        page = self.page
        fragment = link.split("#rec=")[1]
        check(re.fullmatch(r"[A-Za-z0-9_-]+\.[0-9a-f]{8}", fragment), "the fragment: %s" % fragment)
        middle = len(fragment) // 2
        damaged = "#rec=" + fragment[:middle] + "AAAAAAAAAAAAAAAA" + fragment[middle + 16:]
        runner_says = sim(self.program, "hello, this is not a recording\n").stderr.strip()
        check("line 1: unknown command 'hello,'" in runner_says, "the runner says: %r" % runner_says)
        future = FIXTURE.replace("recording 1 ", "recording 2 ")
        cases = [
            ("a link damaged in its middle", lambda: (page.driver.get("about:blank"), page.open(damaged)),
             r"This link is damaged: its recording cannot be read \(.+\)\."),
            ("a text file that is not a recording", lambda: drop(page, "hello, this is not a recording\n", "notes.txt"),
             re.escape("Cannot replay the file notes.txt: line 1: unknown command 'hello,'")),
            ("a recording of an unknown format", lambda: drop(page, future, "future.txt"),
             re.escape("Cannot replay the file future.txt: line 1: a recording of format '2', which this program"
                       " cannot read")),
        ]
        for what, give, words in cases:
            give()
            try:
                said = wait_until(lambda: re.search(words, line_text(page)) and line_text(page))
            except Failure:
                raise Failure("for %s the line says %r, the replay is %s" % (what, line_text(page), page.stats()["replay"]))
            check(page.stats()["replay"] is None, "%s replays: %s" % (what, page.stats()["replay"]))
            wait_until(lambda: page.stats()["frames"] > 0 and page.stats()["state"] == "running", what="the program")
            wait_until(lambda: is_title(page.cells()), what="the title after %s" % what, shows=page.cells)
            press_until(lambda: hold(page, Keys.SPACE, 0.05), lambda: is_play_screen(page.cells()),
                        "a game after %s" % what, shows=page.cells)
            check(said != line_text(page), "the line still says %r once play goes on" % said)
        # The fixture itself replays, so only its version was refused; so does
        # its link as zlib makes it.
        drop(page, FIXTURE, "fixture.txt")
        self.replay_ended(timeout=20)
        page.driver.get("about:blank")
        page.open(link_fragment(FIXTURE))
        try:
            self.replay_ended(timeout=20)
        except Failure:
            raise Failure("a link made with zlib's CRC-32 does not replay; the line says %r" % line_text(page))
        errors = [e for e in page.console() if e.get("level") == "SEVERE"]
        check(not errors, "errors in the browser console: %s" % errors)


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: %s PAGE_DIR OCHIMONO_SIM HALF.pcf.gz FULL.pcf.gz" % sys.argv[0])
    if window_harness is None:
        skip("cannot read the screen from pixels: %s" % NO_READER)
    page_dir, program, half, full = sys.argv[1:]
    run = Run(page_dir, program, window_harness.Glyphs(half, full))
    try:
        run_cases([
            ("a game of random keys ended with Q Q: its file at the prompt and at the end ends on the page's screen",
             run.play_and_q_q),
            ("its link in a fresh page replays to the same screen and says its score, lines and level",
             run.link_replays),
            ("at 8x the replay keeps 8 times the pace in its own game time", run.eight_times),
            ("Q and Esc stop a replay; other keys do nothing in it", run.stop_with_q_and_esc),
            ("every page row of the key table plays, and does nothing in a replay but Q's stop", run.table_keys),
            ("a dropped file replays to the same screen", run.drop_replays),
            ("a recording too long for a link is offered as a file only", run.too_long_for_a_link),
            ("a damaged link, a text that is not a recording, an unknown format: their line, and play goes on",
             run.bad_input),
        ])
    finally:
        run.page.close()


if __name__ == "__main__":
    main()
