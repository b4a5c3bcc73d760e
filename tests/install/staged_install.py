#!/usr/bin/env python3
"""`cmake --install` of the build into a staging root (DESTDIR): the programs
land in the programs' folder and answer --version, the manual page covers
each of them and renders without a warning, each package's copyright file
holds our licence (and the window's the notice of the font it draws with)
in Debian's machine-readable format, the changelog names the package's
maintainer, the window front end has a valid desktop entry, AppStream
metainfo with the screenshot the build drew, and its icon in the icon theme,
a crisp picture at each size, and nothing else is installed.

usage: staged_install.py CMAKE BUILD VERSION BINDIR MANDIR DOCDIR DATADIR PROGRAM..."""

import gzip
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zlib

from cases import check, DEFAULT_TIMEOUT, Failure, run_cases, Skipped

PREFIX = "/usr"
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
ICON_SIZES = [32, 64, 128]
# The pixel screen's colours as an icon may show them: the bright form of a
# piece's colour (each of red, green and blue fully on or off) or the black of
# a glyph's lines; anything else is fully transparent.
ICON_INK = {(r, g, b, 255) for r in (0, 255) for g in (0, 255) for b in (0, 255)}


def read_png(path):
    """The pixels of an 8-bit RGBA PNG as rows of (r, g, b, a) tuples."""
    with open(path, "rb") as f:
        data = f.read()
    check(data.startswith(b"\x89PNG\r\n\x1a\n"), "%s is not a PNG" % path)
    at, chunks = 8, {}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        check(struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0] == zlib.crc32(kind + body),
              "%s: bad CRC in %r" % (path, kind))
        chunks[kind] = chunks.get(kind, b"") + body
        at += 12 + length
    width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    check((depth, colour_type, interlace) == (8, 6, 0), "%s is not 8-bit RGBA, not interlaced" % path)
    raw = zlib.decompress(chunks[b"IDAT"])
    stride, rows, previous = width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up, corner = previous[x], previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(line[x:x + 4]) for x in range(0, stride, 4)])
        previous = line
    return width, height, rows


def deb822(text):
    """The paragraphs of a deb822 file, each a dict of field to value; a
    continuation line goes on its field's value after a newline."""
    paragraphs, fields, last = [], {}, None
    for line in text.split("\n"):
        if not line.strip():
            if fields:
                paragraphs.append(fields)
            fields, last = {}, None
        elif line[0] in " \t":
            check(last is not None, "a continuation line with no field: %r" % line)
            fields[last] += "\n" + line
        else:
            name, colon, value = line.partition(":")
            check(colon and name and " " not in name, "not a field: %r" % line)
            check(name not in fields, "field %s twice in a paragraph" % name)
            fields[name], last = value.strip(), name
    if fields:
        paragraphs.append(fields)
    return paragraphs


def license_text(value):
    """A License field's text, after its first line, as the file it came from."""
    lines = value.split("\n")[1:]
    return "\n".join("" if l.strip() == "." else l[1:] for l in lines)


def render_manual(page):
    """man's rendering of an installed page, with its warnings on standard error."""
    return subprocess.run(["man", "--warnings", "-l", page], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=30,
                          env=dict(os.environ, MANPAGER="cat", MANWIDTH="80", LC_ALL="C.UTF-8"))


def installed_files(root):
    found = set()
    for folder, _, files in os.walk(root):
        for f in files:
            found.add(os.path.relpath(os.path.join(folder, f), root))
    return found


def main():
    if len(sys.argv) < 9:
        sys.exit(__doc__)
    cmake, build, version, bindir, mandir, docdir, datadir = sys.argv[1:8]
    programs = sys.argv[8:]
    desktop_entry = os.path.join(datadir, "applications", "ochimono.desktop")
    metainfo = os.path.join(datadir, "metainfo", "ochimono.metainfo.xml")
    icons = {size: os.path.join(datadir, "icons", "hicolor", "%dx%d" % (size, size), "apps", "ochimono.png")
             for size in ICON_SIZES}
    # The board is built where its libraries are; it comes with its own page, unit and nginx example.
    board = os.path.exists(os.path.join(build, "ochimono-board"))
    board_unit = os.path.join("lib", "systemd", "system", "ochimono-board.service")
    staging = tempfile.mkdtemp(prefix="ochimono-install-")
    try:
        root = os.path.join(staging, PREFIX.lstrip("/"))
        bin_path = os.path.join(root, bindir)
        man_path = os.path.join(root, mandir, "man6")
        doc_path = os.path.join(root, docdir)
        # Each package has its own folder of documents: copyright and changelog.
        packages = ["ochimono"] + (["ochimono-window"] if "ochimono-window" in programs else []) + \
            (["ochimono-board"] if board else [])

        def doc_of(package):
            return os.path.join(os.path.dirname(docdir), package)

        def install():
            env = dict(os.environ, DESTDIR=staging)
            result = subprocess.run([cmake, "--install", build, "--prefix", PREFIX], env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
            check(result.returncode == 0, "cmake --install failed:\n%s" % result.stdout.decode())

        def only_what_a_player_gets():
            expected = {os.path.join(bindir, p) for p in programs}
            expected |= {os.path.join(mandir, "man6", p + ".6.gz") for p in programs}
            for package in packages:
                expected |= {os.path.join(doc_of(package), "copyright"), os.path.join(doc_of(package), "changelog.gz")}
            if "ochimono-window" in programs:
                expected.add(desktop_entry)
                expected.add(metainfo)
                expected |= set(icons.values())
            if board:
                expected |= {os.path.join(bindir, "ochimono-board"), os.path.join(mandir, "man6", "ochimono-board.6.gz"),
                             board_unit,  # lintian's override goes in the package only
                             os.path.join(doc_of("ochimono-board"), "examples", "ochimono-board.nginx")}
            found = installed_files(root)
            check(found == expected, "installed %s; missing %s" %
                  (sorted(found - expected), sorted(expected - found)))

        def programs_run():
            for program in programs:
                path = os.path.join(bin_path, program)
                check(os.access(path, os.X_OK), "%s is not executable" % path)
                result = subprocess.run([path, "--version"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=DEFAULT_TIMEOUT)
                out = result.stdout.decode()
                check((result.returncode, out) == (0, "%s %s\n" % (program, version)),
                      "installed %s --version: status %d, %r" % (program, result.returncode, out))

        def manual_page():
            page = os.path.join(man_path, "ochimono.6.gz")
            with gzip.open(page, "rt", encoding="utf-8") as f:
                text = f.read()
            check(text.startswith('.TH OCHIMONO 6 ') and '"ochimono %s"' % version in text.splitlines()[0],
                  "not the page of this version: %r" % text.splitlines()[0])
            for program in programs:
                linked = os.path.join(man_path, program + ".6.gz")
                check(os.path.realpath(linked) == os.path.realpath(page), "%s is not the manual page" % linked)
                check(r"\fB%s\fP" % program.replace("-", r"\-") in text or
                      ".B %s\n" % program.replace("-", r"\-") in text, "the page does not cover %s" % program)
            if shutil.which("man") is None:
                raise Skipped("man is not installed: the page is not rendered")
            result = render_manual(page)
            check(result.returncode == 0 and result.stderr == b"",
                  "man --warnings: status %d\n%s" % (result.returncode, result.stderr.decode()))
            check(b"EXIT STATUS" in result.stdout, "the page rendered as %r" % result.stdout[:200])

        def copyright_is_machine_readable():
            for package in packages:
                try:
                    copyright_of(package)
                except Failure as e:
                    raise Failure("%s: %s" % (package, e))

        def copyright_of(package):
            with open(os.path.join(root, doc_of(package), "copyright"), encoding="utf-8") as f:
                paragraphs = deb822(f.read())
            check(paragraphs[0].get("Format") ==
                  "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
                  "the header is %r" % paragraphs[0])
            files = [p for p in paragraphs[1:] if "Files" in p]
            texts = {p["License"]: license_text(p["License"]) for p in paragraphs[1:] if "Files" not in p}
            for p in files:
                check("Copyright" in p and "License" in p, "Files: %s has no Copyright or License" % p["Files"])
                name = p["License"].split("\n")[0]
                if "\n" in p["License"]:
                    texts[name] = license_text(p["License"])
                check(name in texts, "the licence %s of Files: %s has no text" % (name, p["Files"]))
            # Each notice whole, and nothing else: ours for every file, the font's for its glyph tables.
            notices = {"*": ("Expat", "LICENSE")}
            if package == "ochimono-window":
                notices["src/shared/pixels/glyphs.cpp"] = ("public-domain", "src/shared/pixels/FONT-NOTICE")
            check(sorted(p["Files"] for p in files) == sorted(notices),
                  "paragraphs for %s" % [p["Files"] for p in files])
            for p in files:
                name, notice = notices[p["Files"]]
                check(p["License"].split("\n")[0] == name, "Files: %s under %s" % (p["Files"], p["License"][:20]))
                with open(os.path.join(SOURCE, notice), encoding="utf-8") as f:
                    check(texts[name] == f.read().rstrip("\n"), "the text of %s is not %s" % (name, notice))

        def changelog_names_the_maintainer():
            # A packager's own maintainer, in a configure of its own: the control
            # file's field and the changelog's trailer line both follow it.
            maintainer = "A Packager <packager@example.net>"
            configured = os.path.join(staging, "configured")
            result = subprocess.run([cmake, "-S", SOURCE, "-B", configured, "-DOCHIMONO_TESTS=OFF",
                                     "-DOCHIMONO_MAINTAINER=" + maintainer], stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, timeout=120)
            check(result.returncode == 0, "cmake failed:\n%s" % result.stdout.decode())
            with open(os.path.join(configured, "CPackConfig.cmake"), encoding="utf-8") as f:
                check('set(CPACK_PACKAGE_CONTACT "%s")' % maintainer in f.read(), "the control file's Maintainer")
            with open(os.path.join(configured, "changelog"), encoding="utf-8") as f:
                trailers = [l for l in f.read().splitlines() if l.startswith(" -- ")]
            check(trailers and all(l.startswith(" -- %s  " % maintainer) for l in trailers),
                  "the changelog is signed %r" % trailers)

        def metainfo_is_valid():
            path = os.path.join(root, metainfo)
            component = ElementTree.parse(path).getroot()
            check(component.findtext("launchable") == os.path.basename(desktop_entry),
                  "the metainfo launches %r" % component.findtext("launchable"))
            with gzip.open(os.path.join(doc_path, "changelog.gz"), "rt", encoding="utf-8") as f:
                changelog = f.read()
            newest = component.find("releases/release")
            check(newest is not None and newest.get("version") == version and
                  changelog.startswith("ochimono (%s)" % version), "the newest release is not %s" % version)
            # The changelog's date of it: " -- NAME  Sun, 20 Dec 2026 08:30:00 +0000"
            day, month, year = changelog.split("\n -- ", 1)[1].split("  ", 1)[1].split()[1:4]
            months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
            date = "%s-%02d-%02d" % (year, months.index(month) + 1, int(day))
            check(newest.get("date") == date, "released %s in the metainfo, %s in the changelog" %
                  (newest.get("date"), date))
            # The screenshot named is the one this build drew, at the size it says.
            image = component.find("screenshots/screenshot/image")
            width, height, rows = read_png(os.path.join(build, "packaging", "icon", "screenshot.png"))
            check((image.get("width"), image.get("height")) == (str(width), str(height)),
                  "the metainfo says %sx%s, the screenshot is %dx%d" % (image.get("width"), image.get("height"),
                                                                        width, height))
            check(len({p for row in rows for p in row}) >= 5, "the screenshot is nearly blank")
            if shutil.which("appstreamcli") is None:
                print("SKIP: appstreamcli is not installed: the metainfo is not validated")
                return
            # No network here: the screenshot's address is checked for its form only.
            result = subprocess.run(["appstreamcli", "validate", "--pedantic", "--no-net", "--explain", path],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
            report = result.stdout.decode()
            check(result.returncode == 0 and "Validation was successful" in report and "\nI:" not in report and
                  "\nP:" not in report, "appstreamcli validate --pedantic:\n%s" % report)

        def desktop_entry_is_valid():
            path = os.path.join(root, desktop_entry)
            with open(path, encoding="utf-8") as f:
                entry = f.read().splitlines()
            check("Exec=ochimono-window" in entry, "the entry does not start ochimono-window")
            check("Icon=ochimono" in entry, "the entry does not name the icon ochimono")
            if shutil.which("desktop-file-validate") is None:
                raise Skipped("desktop-file-validate is not installed: the entry is not validated")
            result = subprocess.run(["desktop-file-validate", path], stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, timeout=30)
            check(result.returncode == 0 and result.stdout == b"",
                  "desktop-file-validate: %s" % result.stdout.decode())

        def icons_are_crisp_pictures():
            pictures = {}
            for size, icon in icons.items():
                width, height, rows = read_png(os.path.join(root, icon))
                check((width, height) == (size, size), "%s is %dx%d" % (icon, width, height))
                pixels = {p for row in rows for p in row}
                stray = {p for p in pixels if p[3] != 0 and p not in ICON_INK}
                check(not stray, "%s has colours the screen does not show: %s" % (icon, sorted(stray)[:4]))
                if size >= 64:  # a piece above a gap in the stack: the empty cells let the desktop show
                    check(any(p[3] == 0 for p in pixels), "%s has no transparent pixel" % icon)
                check(len({p for p in pixels if p[3] != 0 and p[:3] != (0, 0, 0)}) >= 3,
                      "%s shows fewer than three colours of pieces" % icon)
                pictures[size] = rows
            # The larger icons are the same picture, each pixel a whole square.
            base = pictures[64]
            for size in (s for s in ICON_SIZES if s > 64):
                scale = size // 64
                scaled = [[base[y // scale][x // scale] for x in range(size)] for y in range(size)]
                check(pictures[size] == scaled, "the %dx%d icon is not the 64x64 one scaled %d times" %
                      (size, size, scale))

        def board_page_and_unit():
            result = subprocess.run([os.path.join(bin_path, "ochimono-board"), "--version"], stdout=subprocess.PIPE,
                                    timeout=DEFAULT_TIMEOUT)
            check(result.stdout.decode() == "ochimono-board %s\n" % version, "--version: %r" % result.stdout)
            page = os.path.join(man_path, "ochimono-board.6.gz")
            if shutil.which("man") is None:
                raise Skipped("man is not installed: the page is not rendered")
            result = render_manual(page)
            check(result.returncode == 0 and result.stderr == b"" and b"EXIT STATUS" in result.stdout,
                  "man --warnings on the board's page: %d %s" % (result.returncode, result.stderr.decode()))
            with open(os.path.join(root, board_unit), encoding="utf-8") as f:
                unit = f.read()
            start = next(line for line in unit.splitlines() if line.startswith("ExecStart="))
            # The prefix given to the install, not the one the build was configured with.
            check(start.split("=", 1)[1].split()[0] == "%s/%s/ochimono-board" % (PREFIX, bindir),
                  "installed in %s, the unit starts %r" % (PREFIX, start))
            check("DynamicUser=yes" in unit and "StateDirectory=ochimono-board" in unit and
                  "WantedBy=multi-user.target" in unit, "the unit does not run unprivileged with its state")

        cases = [
            ("cmake --install into a staging root", install),
            ("only what a player gets is installed", only_what_a_player_gets),
            ("the installed programs answer --version", programs_run),
            ("the manual page", manual_page),
            ("the copyright file is machine-readable and holds every notice", copyright_is_machine_readable),
            ("the changelog names the package's maintainer", changelog_names_the_maintainer),
        ]
        if "ochimono-window" in programs:
            cases.append(("the desktop entry", desktop_entry_is_valid))
            cases.append(("the AppStream metainfo", metainfo_is_valid))
            cases.append(("the icon at each size", icons_are_crisp_pictures))
        if board:
            cases.append(("the board's manual page and unit", board_page_and_unit))
        run_cases(cases)
    finally:
        shutil.rmtree(staging, ignore_errors=True)


if __name__ == "__main__":
    main()
