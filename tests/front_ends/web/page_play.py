"""What the page's screen shows, cell by cell, and the keys that play it:
shared by the page's tests."""

import time

from cases import check, Failure, wait_until

from browser import hold

WELL_ROWS, WELL_COLUMNS = 20, 10
# The page's calendar time, in ms: its seed makes the first piece a T (three
# cells over one), which every turn changes.
CALENDAR_MS = 3500


# ---- What the screen shows, cell by cell -----------------------------------------

def is_title(cells):
    # The notice on row 1, and no well: row 2 is empty on the title only.
    return cells[1][:8] == "#" * 8 and cells[2].strip() == ""


def is_play_screen(cells):
    # The corners of the well, and the title's notice gone.
    return cells[1].strip() == "" and cells[2][31] == "#" and cells[23][31] == "#" and cells[23][52] == "#"


def is_game_over(cells):
    # " GAME  OVER " inside the closed, solid well, with blank panel rows round it.
    return (cells[8][37:41] == "####" and cells[7][36:48] == " " * 12 and cells[9][36:48] == " " * 12
            and cells[5][34] == "#")


def is_prompt(cells):
    # "Hit SPACE" where the closed well was solid, under a blank panel row.
    return is_game_over(cells) and cells[12][36:48] == " " * 12 and cells[13][36] == " " and cells[13][37:40] == "###"


def piece_cells(cells):
    """(row, column) of the lit cells of the well, row -1 being the gap in its top border."""
    found = [(i, j) for i in range(WELL_ROWS) for j in range(WELL_COLUMNS) if cells[3 + i][32 + 2 * j] == "#"]
    found += [(-1, j) for j in range(3, 7) if cells[2][32 + 2 * j] == "#"]
    return found


def whole_piece(cells):
    found = piece_cells(cells)
    return len(found) == 4 and min(r for r, _ in found) >= 0


def shape(cells):
    found = piece_cells(cells)
    top, left = min(r for r, _ in found), min(c for _, c in found)
    return sorted((r - top, c - left) for r, c in found)


def piece_left(page):
    cells = piece_cells(page.cells())
    check(cells, "no piece in the well")
    return min(c for _, c in cells)


def piece_bottom(page):
    return max(r for r, _ in piece_cells(page.cells()))


# The score's field on the panel, pixel by pixel: a push down scores a point,
# and nothing else at the start of a game changes it (the fall scores none).
SCORE_PIXELS = """
const data = document.getElementById('screen').getContext('2d').getImageData(12 * 8, 10 * 16, 14 * 8, 16).data;
let lit = '';
for (let i = 0; i < data.length; i += 4) lit += data[i] || data[i + 1] || data[i + 2] ? '#' : ' ';
return lit;
"""


def score_pixels(page):
    return page.script(SCORE_PIXELS)


def wait_pushed_down(page, push, what):
    """push() pushes the piece down: it goes a row lower and the score goes
    up, which the piece's own fall does not do."""
    bottom, score = piece_bottom(page), score_pixels(page)
    push()
    try:
        wait_until(lambda: score_pixels(page) != score and piece_bottom(page) > bottom, timeout=2)
    except Failure:
        raise Failure("%s did not push the piece down: from row %d to %d, the score %s" % (
            what, bottom, piece_bottom(page), "unchanged" if score_pixels(page) == score else "changed"))


# ---- Keys ----------------------------------------------------------------------------

def tap(page, key):
    hold(page, key, 0.04)


def settle():
    # Longer than the game's repeat delay (170 ms): a key still held would move on.
    time.sleep(0.45)


def check_stopped(page, start, step, what):
    """The piece moved one column by step from start (two, should a repeat
    slip in before the release on a loaded machine), and stays there."""
    try:
        wait_until(lambda: (piece_left(page) - start) * step >= 1, timeout=2, what="a move")
    except Failure:
        pass  # said below
    now = piece_left(page)
    check(1 <= (now - start) * step <= 2, "%s moved the piece from column %d to %d" % (what, start, now))
    settle()
    later = piece_left(page)
    check(later == now, "after %s the piece went on from column %d to %d" % (what, now, later))
