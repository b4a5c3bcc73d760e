#!/usr/bin/env python3
"""Turns two bitmap fonts in PCF form into the pixel screen's glyph tables.

make_glyphs.py HALF.pcf[.gz] FULL.pcf[.gz] OUT.cpp

HALF is an 8x16 font in JIS X 0201 encoding (ASCII and half-width katakana),
FULL a 16x16 font in JIS X 0208 encoding. The tables come out indexed by the
bytes the console model stores, so nothing is looked up by character at run
time. Codes the fonts lack stay blank.
"""
import gzip
import struct
import sys

PCF_PROPERTIES = 1 << 0
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8
PCF_ACCELERATORS = 1 << 1

PCF_COMPRESSED_METRICS = 0x100
PCF_BYTE_MASK = 1 << 2  # most significant byte first
PCF_BIT_MASK = 1 << 3   # most significant bit first

CELL_HEIGHT = 16


class PcfFont:
    def __init__(self, path):
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as f:
            self.data = f.read()
        if self.data[:4] != b"\x01fcp":
            raise SystemExit(f"{path}: not a PCF font")
        (count,) = struct.unpack_from("<I", self.data, 4)
        self.tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from("<IIII", self.data, 8 + 16 * i)
            self.tables[kind] = (fmt, size, offset)
        self.path = path
        self._read_ascent()
        self._read_metrics()
        self._read_bitmaps()
        self._read_encodings()

    def _table(self, kind):
        if kind not in self.tables:
            raise SystemExit(f"{self.path}: no table {kind:#x}")
        fmt, _, offset = self.tables[kind]
        (stored_fmt,) = struct.unpack_from("<I", self.data, offset)
        order = ">" if stored_fmt & PCF_BYTE_MASK else "<"
        return stored_fmt, order, offset + 4

    def _read_ascent(self):
        kind = PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in self.tables else PCF_ACCELERATORS
        _, order, at = self._table(kind)
        # eight flag bytes, then font ascent and descent
        self.ascent, self.descent = struct.unpack_from(order + "ii", self.data, at + 8)

    def _read_metrics(self):
        fmt, order, at = self._table(PCF_METRICS)
        self.metrics = []
        if fmt & PCF_COMPRESSED_METRICS:
            (n,) = struct.unpack_from(order + "H", self.data, at)
            at += 2
            for i in range(n):
                lsb, rsb, width, asc, desc = (b - 0x80 for b in self.data[at + 5 * i : at + 5 * i + 5])
                self.metrics.append((lsb, rsb, width, asc, desc))
        else:
            (n,) = struct.unpack_from(order + "I", self.data, at)
            at += 4
            for i in range(n):
                lsb, rsb, width, asc, desc, _ = struct.unpack_from(order + "hhhhhH", self.data, at + 12 * i)
                self.metrics.append((lsb, rsb, width, asc, desc))

    def _read_bitmaps(self):
        fmt, order, at = self._table(PCF_BITMAPS)
        (n,) = struct.unpack_from(order + "I", self.data, at)
        self.offsets = struct.unpack_from(order + f"{n}I", self.data, at + 4)
        sizes_at = at + 4 + 4 * n
        self.pad = 1 << (fmt & 3)
        self.unit = 1 << ((fmt >> 4) & 3)
        self.msb_first_bits = bool(fmt & PCF_BIT_MASK)
        self.msb_first_bytes = bool(fmt & PCF_BYTE_MASK)
        size = struct.unpack_from(order + "4I", self.data, sizes_at)[fmt & 3]
        start = sizes_at + 16
        self.bitmaps = self.data[start : start + size]

    def _read_encodings(self):
        _, order, at = self._table(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, default = struct.unpack_from(order + "5H", self.data, at)
        cols = max2 - min2 + 1
        rows = max1 - min1 + 1
        indices = struct.unpack_from(order + f"{cols * rows}H", self.data, at + 10)
        self.encoding = {}
        for r in range(rows):
            for c in range(cols):
                glyph = indices[r * cols + c]
                if glyph != 0xFFFF:
                    code = ((min1 + r) << 8 | (min2 + c)) if rows > 1 or min1 else (min2 + c)
                    self.encoding[code] = glyph

    def _bit(self, row_bytes, x):
        byte = row_bytes[x >> 3]
        if not self.msb_first_bits:
            return (byte >> (x & 7)) & 1
        return (byte >> (7 - (x & 7))) & 1

    def cell(self, code, width):
        """Rows of the glyph for code as integers, bit width-1 the leftmost pixel."""
        rows = [0] * CELL_HEIGHT
        glyph = self.encoding.get(code)
        if glyph is None:
            return None
        lsb, rsb, _, asc, desc = self.metrics[glyph]
        glyph_width = rsb - lsb
        stride = ((glyph_width + 7) // 8 + self.pad - 1) // self.pad * self.pad
        at = self.offsets[glyph]
        top = self.ascent - asc
        for y in range(asc + desc):
            raw = bytearray(self.bitmaps[at + y * stride : at + (y + 1) * stride])
            if self.msb_first_bits != self.msb_first_bytes and self.unit > 1:
                for u in range(0, len(raw), self.unit):
                    raw[u : u + self.unit] = raw[u : u + self.unit][::-1]
            cy = top + y
            if not 0 <= cy < CELL_HEIGHT:
                continue
            for x in range(glyph_width):
                cx = lsb + x
                if 0 <= cx < width and self._bit(raw, x):
                    rows[cy] |= 1 << (width - 1 - cx)
        return rows


def emit(out, name, ctype, glyphs, digits):
    out.write(f"const {ctype} {name}[{len(glyphs)}][16] = {{\n")
    for g in glyphs:
        out.write("    {" + ",".join(f"0x{r:0{digits}X}" for r in g) + "},\n")
    out.write("};\n\n")


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    half = PcfFont(sys.argv[1])
    full = PcfFont(sys.argv[2])

    half_glyphs = []
    for b in range(256):
        shown = 0x20 <= b <= 0x7E or 0xA1 <= b <= 0xDF
        half_glyphs.append((half.cell(b, 8) if shown else None) or [0] * 16)

    full_glyphs = []
    present = 0
    for first in range(0x21, 0x7F):
        for second in range(0x21, 0x7F):
            rows = full.cell(first << 8 | second, 16)
            present += rows is not None
            full_glyphs.append(rows or [0] * 16)
    if present < 6000:
        raise SystemExit(f"{sys.argv[2]}: only {present} JIS X 0208 glyphs; is it a JIS X 0208 font?")

    with open(sys.argv[3], "w") as out:
        out.write("// Generated by make_glyphs.py from the font files named in CMakeLists.txt.\n")
        out.write('#include "shared/pixels/glyphs.h"\n\n')
        emit(out, "HALF_GLYPHS", "std::uint8_t", half_glyphs, 2)
        emit(out, "FULL_GLYPHS", "std::uint16_t", full_glyphs, 4)


if __name__ == "__main__":
    main()
