"""A small terminal emulator: enough of ECMA-48 and the common private modes to
keep the screen that a program in a pseudo-terminal draws, to answer the
queries it sends, and to cut its output into the frames of synchronized
output (DEC mode 2026)."""

import unicodedata

ESC = 0x1B


def char_width(ch, ambiguous_wide):
    if ch == "":
        return 0
    if unicodedata.combining(ch):
        return 0
    eaw = unicodedata.east_asian_width(ch)
    if eaw in ("W", "F"):
        return 2
    if eaw == "A" and ambiguous_wide:
        return 2
    return 1


class Screen:
    """The grid: each cell is [text, rendition]; the right half of a wide
    character holds the text None."""

    def __init__(self, rows, cols, ambiguous_wide=False):
        self.ambiguous_wide = ambiguous_wide
        self.rendition = ()
        self.cells = []
        self.row = self.col = 0
        self.resize(rows, cols)
        self.saved = (0, 0)
        self.alternate = None
        self.cursor_shown = True

    def resize(self, rows, cols):
        """Keeps what fits, as terminals do; the program redraws anyway."""
        old = self.cells
        self.rows, self.cols = rows, cols
        self.cells = [[[" ", ()] for _ in range(cols)] for _ in range(rows)]
        for r, line in enumerate(old[:rows]):
            for c, cell in enumerate(line[:cols]):
                self.cells[r][c] = list(cell)
        self.row = min(self.row, rows - 1)
        self.col = min(self.col, cols - 1)

    def clear(self, rows=None):
        for r in rows if rows is not None else range(self.rows):
            self.cells[r] = [[" ", self.rendition] for _ in range(self.cols)]

    def erase(self, r, c0, c1):
        for c in range(max(c0, 0), min(c1, self.cols)):
            self.cells[r][c] = [" ", self.rendition]

    def put(self, ch):
        w = char_width(ch, self.ambiguous_wide)
        if w == 0:
            return
        if self.col + w > self.cols:  # col == cols is the pending wrap
            self.col = 0
            self.line_feed()
        line = self.cells[self.row]
        c = self.col
        if line[c][0] is None and c > 0:  # the left half of a wide character goes too
            line[c - 1] = [" ", line[c - 1][1]]
        line[c] = [ch, self.rendition]
        if w == 2:
            line[c + 1] = [None, self.rendition]
        after = c + w
        if after < self.cols and line[after][0] is None:
            line[after] = [" ", line[after][1]]
        self.col = after

    def line_feed(self):
        if self.row + 1 < self.rows:
            self.row += 1
        else:
            self.cells.pop(0)
            self.cells.append([[" ", ()] for _ in range(self.cols)])

    def text(self, r, c):
        return self.cells[r][c][0]

    def cell(self, r, c):
        return tuple(self.cells[r][c])


class Terminal:
    """Parses a program's output into a Screen. Replies to queries through
    reply(bytes). kitty=True makes it a terminal that knows the kitty keyboard
    protocol (it answers CSI ? u and keeps a stack of pushed flags)."""

    def __init__(self, rows, cols, reply, kitty=False, ambiguous_wide=False):
        self.screen = Screen(rows, cols, ambiguous_wide)
        self.reply = reply
        self.kitty = kitty
        self.kitty_flags = [0]
        self.modes = {}
        self.state = "ground"
        self.seq = bytearray()
        self.utf8 = bytearray()
        self.queries = []       # what was asked, in order: "kitty", "da1", "cpr", "decrqm"
        self.sync_depth = 0
        self.on_sync_end = None  # called when a synchronized update ends
        self.on_sync_begin = None

    # ---- parsing -----------------------------------------------------------

    def feed(self, data):
        for b in data:
            self.byte(b)

    def byte(self, b):
        st = self.state
        if st == "ground":
            if b == ESC:
                self.state, self.seq = "escape", bytearray()
            elif b < 0x20 or b == 0x7F:
                self.control(b)
            else:
                self.utf8_byte(b)
        elif st == "escape":
            self.escape(b)
        elif st == "escape_intermediate":
            self.state = "ground"  # ESC ( B and the like: designations, ignored
        elif st == "csi":
            if 0x40 <= b <= 0x7E:
                self.state = "ground"
                self.csi(bytes(self.seq), chr(b))
            elif b == ESC:
                self.state, self.seq = "escape", bytearray()
            else:
                self.seq.append(b)
        elif st == "string":  # OSC, DCS, APC, PM, SOS: up to BEL or ST
            if b == 0x07:
                self.state = "ground"
            elif b == ESC:
                self.state = "string_escape"
        elif st == "string_escape":
            self.state = "ground" if b == ord("\\") else "string"

    def utf8_byte(self, b):
        if b < 0x80:
            self.utf8.clear()
            self.screen.put(chr(b))
            return
        self.utf8.append(b)
        try:
            ch = self.utf8.decode("utf-8")
        except UnicodeDecodeError as e:
            if e.reason == "unexpected end of data" and len(self.utf8) < 4:
                return
            self.utf8.clear()
            self.screen.put("\ufffd")
            return
        self.utf8.clear()
        self.screen.put(ch)

    def control(self, b):
        s = self.screen
        if b == 0x0D:
            s.col = 0
        elif b == 0x0A or b == 0x0B or b == 0x0C:
            s.line_feed()
        elif b == 0x08:
            s.col = max(s.col - 1, 0)
        elif b == 0x09:
            s.col = min((s.col // 8 + 1) * 8, s.cols - 1)

    def escape(self, b):
        s = self.screen
        c = chr(b)
        self.state = "ground"
        if c == "[":
            self.state, self.seq = "csi", bytearray()
        elif c in "]P_^X":
            self.state = "string"
        elif c in "()*+#%":
            self.state = "escape_intermediate"
        elif c == "7":
            s.saved = (s.row, s.col)
        elif c == "8":
            s.row, s.col = s.saved
        elif c == "c":
            s.rendition = ()
            s.clear()
            s.row = s.col = 0
        elif c == "M":
            s.row = max(s.row - 1, 0)
        elif c == "D":
            s.line_feed()
        elif c == "E":
            s.col = 0
            s.line_feed()

    @staticmethod
    def params(text, default):
        out = []
        for p in text.split(";"):
            p = p.split(":")[0]
            out.append(int(p) if p.isdigit() else default)
        return out

    def csi(self, seq, final):
        s = self.screen
        text = seq.decode("latin-1")
        lead = text[:1] if text[:1] in "?<>=" else ""
        inter = ""
        while text and text[-1] in " !\"#$%&'()*+,-./":
            inter = text[-1] + inter
            text = text[:-1]
        body = text[len(lead):]
        p = self.params(body, 0) if body else []

        def arg(i, default=1):
            return p[i] if i < len(p) and p[i] > 0 else default

        if lead == "?" and final == "u" and not inter:
            self.queries.append("kitty")
            if self.kitty:
                self.reply(f"\x1b[?{self.kitty_flags[-1]}u".encode())
            return
        if lead == ">" and final == "u":
            if self.kitty:
                self.kitty_flags.append(p[0] if p else 0)
            return
        if lead == "<" and final == "u":
            if self.kitty:
                for _ in range(arg(0)):
                    if len(self.kitty_flags) > 1:
                        self.kitty_flags.pop()
            return
        if lead == "=" and final == "u":
            if self.kitty:
                self.kitty_flags[-1] = p[0] if p else 0
            return
        if final == "c" and lead in ("", "?") and not inter:
            if not p or p[0] == 0:
                self.queries.append("da1")
                self.reply(b"\x1b[?62;22c")
            return
        if final == "c" and lead == ">":
            self.reply(b"\x1b[>1;10;0c")
            return
        if final == "n" and not lead and p and p[0] == 6:
            self.queries.append("cpr")
            self.reply(f"\x1b[{s.row + 1};{min(s.col, s.cols - 1) + 1}R".encode())
            return
        if final == "n" and not lead and p and p[0] == 5:
            self.reply(b"\x1b[0n")
            return
        if final == "p" and inter == "$" and lead == "?":
            self.queries.append("decrqm")
            mode = p[0] if p else 0
            known = {2026: 2, 1049: 2, 25: 1 if s.cursor_shown else 2, 2004: 2, 1004: 2}
            value = known.get(mode, 0)
            if self.modes.get(mode):
                value = 1
            self.reply(f"\x1b[?{mode};{value}$y".encode())
            return
        if lead == "?" and final in "hl":
            on = final == "h"
            for mode in p:
                self.private_mode(mode, on)
            return
        if lead or inter:
            return
        if final != "m":
            s.col = min(s.col, s.cols - 1)  # any other sequence ends a pending wrap
        if final in "Hf":
            s.row = min(arg(0), s.rows) - 1
            s.col = min(arg(1), s.cols) - 1
        elif final == "A":
            s.row = max(s.row - arg(0), 0)
        elif final in "Be":
            s.row = min(s.row + arg(0), s.rows - 1)
        elif final in "Ca":
            s.col = min(s.col + arg(0), s.cols - 1)
        elif final == "D":
            s.col = max(s.col - arg(0), 0)
        elif final in "G`":
            s.col = min(arg(0), s.cols) - 1
        elif final == "d":
            s.row = min(arg(0), s.rows) - 1
        elif final == "J":
            mode = p[0] if p else 0
            if mode == 0:
                s.erase(s.row, s.col, s.cols)
                s.clear(range(s.row + 1, s.rows))
            elif mode == 1:
                s.clear(range(0, s.row))
                s.erase(s.row, 0, s.col + 1)
            else:
                s.clear()
        elif final == "K":
            mode = p[0] if p else 0
            if mode == 0:
                s.erase(s.row, s.col, s.cols)
            elif mode == 1:
                s.erase(s.row, 0, s.col + 1)
            else:
                s.erase(s.row, 0, s.cols)
        elif final == "X":
            s.erase(s.row, s.col, s.col + arg(0))
        elif final == "m":
            self.sgr(self.sgr_params(body))
        elif final == "s":
            s.saved = (s.row, s.col)
        elif final == "u":
            s.row, s.col = s.saved

    def private_mode(self, mode, on):
        s = self.screen
        self.modes[mode] = on
        if mode == 2026:
            if on and self.sync_depth == 0:
                self.sync_depth = 1
                if self.on_sync_begin:
                    self.on_sync_begin()
            elif not on and self.sync_depth:
                self.sync_depth = 0
                if self.on_sync_end:
                    self.on_sync_end()
        elif mode == 25:
            s.cursor_shown = on
        elif mode in (1049, 1047, 47):
            if on and s.alternate is None:
                s.alternate = ([list(map(list, line)) for line in s.cells], s.row, s.col)
                s.clear()
            elif not on and s.alternate is not None:
                cells, s.row, s.col = s.alternate
                s.alternate = None
                s.clear()
                for r, line in enumerate(cells[: s.rows]):
                    for c, cell in enumerate(line[: s.cols]):
                        s.cells[r][c] = cell

    @staticmethod
    def sgr_params(body):
        """SGR parameters, a colon group (38:5:n, 38:2::r:g:b) flattened into
        the semicolon form."""
        out = []
        for part in body.split(";") if body else ["0"]:
            sub = [int(x) if x.isdigit() else 0 for x in part.split(":")]
            if sub[0] == 58 or (sub[0] == 59 and len(sub) == 1):
                continue  # underline colour: not kept
            if len(sub) > 1 and sub[0] in (38, 48, 58) and len(sub) >= 6 and sub[1] == 2:
                sub = [sub[0], 2] + sub[-3:]
            out.extend(sub if sub[0] in (38, 48, 58) else sub[:1])
        return out

    def sgr(self, p):
        # The rendition is kept as the normalised tuple of what is in force, so
        # that two cells drawn alike compare equal however they were reached.
        attrs = dict(self.screen.rendition)
        i = 0
        while i < len(p):
            v = p[i]
            if v == 0:
                attrs = {}
            elif v in (1, 2, 3, 4, 5, 7, 8, 9):
                attrs[v] = True
            elif v == 22:
                attrs.pop(1, None)
                attrs.pop(2, None)
            elif 23 <= v <= 29:
                attrs.pop(v - 20, None)
            elif 30 <= v <= 37 or 90 <= v <= 97:
                attrs["fg"] = v
            elif v == 39:
                attrs.pop("fg", None)
            elif 40 <= v <= 47 or 100 <= v <= 107:
                attrs["bg"] = v
            elif v == 49:
                attrs.pop("bg", None)
            elif v in (38, 48) and i + 1 < len(p):
                key = "fg" if v == 38 else "bg"
                if p[i + 1] == 5 and i + 2 < len(p):
                    attrs[key] = ("256", p[i + 2])
                    i += 2
                elif p[i + 1] == 2 and i + 4 < len(p):
                    attrs[key] = ("rgb", p[i + 2], p[i + 3], p[i + 4])
                    i += 4
            i += 1
        self.screen.rendition = tuple(sorted(attrs.items(), key=lambda kv: str(kv[0])))
