#!/usr/bin/env python3
"""Writes the C++ source of the board's icon: the game's icon as a data:
address (RFC 2397), so that the board's page names an icon that needs no
request. With no PNG (a build without the pixel screen) the icon is empty,
which a browser also takes without asking the board for one.

usage: icon_source.py OUTPUT.cpp [ICON.png]"""

import base64
import sys


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    address = "data:,"
    if len(sys.argv) == 3:
        with open(sys.argv[2], "rb") as f:
            address = "data:image/png;base64," + base64.b64encode(f.read()).decode("ascii")
    with open(sys.argv[1], "w") as f:
        f.write('// Written by icon_source.py.\n#include "front_ends/board/page.h"\n\n'
                'namespace leaderboard {\nconst std::string_view GAME_ICON = "%s";\n}\n' % address)


if __name__ == "__main__":
    main()
