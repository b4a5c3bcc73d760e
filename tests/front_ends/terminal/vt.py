"""A small terminal screen for end-to-end tests that drive ochimono through a
pseudo-terminal of their own: it keeps the characters on a grid and answers
the queries a terminal answers. It knows the sequences ochimono writes
(cursor position, row, column and relative moves, carriage return and
backspace, erase, modes, colours) and ignores the rest.

Width follows Unicode's East Asian Width: wide and full-width characters take
two columns, ambiguous ones one or two as the terminal's setting says.
"""

import re
import unicodedata

_SEQUENCE = re.compile(rb"\x1b\[([<=>?]?)([0-9;:]*)([ -/]*)([@-~])|\x1b[^\[]")


def char_width(ch, ambiguous_wide):
    eaw = unicodedata.east_asian_width(ch)
    if eaw in ("W", "F"):
        return 2
    if eaw == "A" and ambiguous_wide:
        return 2
    return 1


class Screen:
    def __init__(self, rows=24, columns=80, ambiguous_wide=False,
                 keyboard_protocol=False, answer_cursor_reports=True, synchronized_output=None):
        """synchronized_output: what the terminal answers when asked about DEC
        mode 2026 (0 not known, 2 known and off), or None for no answer."""
        self.rows, self.columns = rows, columns
        self.ambiguous_wide = ambiguous_wide
        self.keyboard_protocol = keyboard_protocol
        self.answer_cursor_reports = answer_cursor_reports
        self.synchronized_output = synchronized_output
        self.grid = [[" "] * columns for _ in range(rows)]
        self.row = self.column = 0
        self.pending = b""
        self.log = b""  # every byte received, for checks of the order of sequences
        self.shown = None  # the grid as of the end of the last synchronized update
        self.modes = {}  # each DEC private mode the program set (True) or reset (False)
        self.keyboard_flags = [0]  # the kitty keyboard protocol's stack of flags, when it is known
        # Called as on_sync(begin, start, end) at each set (begin True) or reset
        # of synchronized output, with the offsets in the log at which its
        # sequence starts and ends.
        self.on_sync = None

    def resize(self, rows, columns):
        """Keeps what fits, as terminals do; the program redraws anyway."""
        def kept(old):
            grid = [[" "] * columns for _ in range(rows)]
            for r, line in enumerate(old[:rows]):
                grid[r][:min(columns, self.columns)] = line[:columns]
            return grid
        self.grid = kept(self.grid)
        if self.shown is not None:  # the last synchronized update's screen, likewise
            self.shown = kept(self.shown)
        self.rows, self.columns = rows, columns
        self.row, self.column = min(self.row, rows - 1), min(self.column, columns - 1)

    def text(self, row, grid=None):
        """The row as text: a wide character once, its second column left out."""
        return "".join(ch for ch in (grid or self.grid)[row] if ch is not None)

    def lines(self):
        """What the terminal shows: with synchronized output (DEC mode 2026),
        the screen as it stood at the end of the last update."""
        grid = self.shown or self.grid
        return [self.text(r, grid) for r in range(self.rows)]

    def feed(self, data):
        """Takes output of the program; returns the bytes the terminal answers."""
        self.log += data
        data = self.pending + data
        self.pending = b""
        self._base = len(self.log) - len(data)  # where data starts in the log
        replies = b""
        i = 0
        while i < len(data):
            if data[i] == 0x1B:
                m = _SEQUENCE.match(data, i)
                if not m:
                    self.pending = data[i:]  # cut: wait for the rest
                    break
                replies += self._escape(m)
                i = m.end()
                continue
            end = data.find(b"\x1b", i)
            end = len(data) if end < 0 else end
            chunk = data[i:end]
            try:
                text = chunk.decode("utf-8")
            except UnicodeDecodeError as e:
                if len(chunk) - e.start < 4 and end == len(data):
                    text = chunk[:e.start].decode("utf-8")
                    self.pending = chunk[e.start:]
                    self._print(text)
                    break
                text = chunk.decode("utf-8", "replace")
            self._print(text)
            i = end
        return replies

    def _print(self, text):
        for ch in text:
            if ch == "\r":
                self.column = 0
            elif ch == "\b":
                self.column = max(self.column - 1, 0)
            elif ch == "\n":
                self.row = min(self.row + 1, self.rows - 1)
            elif ch >= " ":
                self._put(ch)

    def _put(self, ch):
        w = char_width(ch, self.ambiguous_wide)
        if self.column + w > self.columns:
            return
        r, c = self.row, self.column
        line = self.grid[r]
        for k in range(c, c + w):
            self._clear_cell(r, k)
        line[c] = ch
        if w == 2:
            line[c + 1] = None
        self.column = min(c + w, self.columns - 1) if c + w >= self.columns else c + w

    def _clear_cell(self, r, c):
        line = self.grid[r]
        if line[c] is None and c > 0:
            line[c - 1] = " "
        elif c + 1 < self.columns and line[c + 1] is None:
            line[c + 1] = " "
        line[c] = " "

    def _escape(self, m):
        if m.group(4) is None:
            return b""
        marker, params, intermediates, final = m.group(1), m.group(2), m.group(3), m.group(4)
        nums = [int(p) if p.isdigit() else 0 for p in params.split(b";")] if params else []
        count = max(nums[0] if nums else 1, 1)
        if marker == b"?" and intermediates == b"$" and final == b"p":
            if self.synchronized_output is None or nums != [2026]:
                return b""
            return b"\x1b[?2026;%d$y" % self.synchronized_output
        if marker == b"?" and final == b"u":
            return b"\x1b[?0u" if self.keyboard_protocol else b""
        if marker in (b">", b"<", b"=") and final == b"u" and self.keyboard_protocol:
            flags = self.keyboard_flags
            if marker == b">":
                flags.append(nums[0] if nums else 0)
            elif marker == b"<":
                del flags[max(len(flags) - count, 1):]
            else:
                flags[-1] = nums[0] if nums else 0
        if marker == b"" and final == b"c":
            return b"\x1b[?62;22c"
        if marker == b"?" and final in (b"h", b"l") and not intermediates:
            for mode in nums:
                self.modes[mode] = final == b"h"
            if nums == [2026] and self.on_sync:
                self.on_sync(final == b"h", self._base + m.start(), self._base + m.end())
        if marker == b"?" and params == b"2026" and final == b"l":
            self.shown = [list(line) for line in self.grid]
        if marker or intermediates:
            return b""
        if final == b"H":
            self.row = min(max((nums[0] if nums else 1) or 1, 1), self.rows) - 1
            self.column = min(max((nums[1] if len(nums) > 1 else 1) or 1, 1), self.columns) - 1
        elif final == b"G":
            self.column = min(max((nums[0] if nums else 1) or 1, 1), self.columns) - 1
        elif final == b"d":
            self.row = min(count, self.rows) - 1
        elif final == b"A":
            self.row = max(self.row - count, 0)
        elif final == b"B":
            self.row = min(self.row + count, self.rows - 1)
        elif final == b"C":
            self.column = min(self.column + count, self.columns - 1)
        elif final == b"D":
            self.column = max(self.column - count, 0)
        elif final == b"X":
            for k in range(self.column, min(self.column + count, self.columns)):
                self._clear_cell(self.row, k)
        elif final == b"J" and nums == [2]:
            self.grid = [[" "] * self.columns for _ in range(self.rows)]
        elif final == b"n" and nums == [6] and self.answer_cursor_reports:
            return b"\x1b[%d;%dR" % (self.row + 1, self.column + 1)
        return b""
