#!/usr/bin/env python3
"""Writes the page's service worker from its template: the build's version,
the program's version and a digest of every file, and each file's SHA-256.

usage: stamp_worker.py TEMPLATE OUTPUT PROGRAM_VERSION FILE...
The files are named as the page fetches them: relative to OUTPUT's folder."""

import hashlib
import json
import os
import sys


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    template, output, program_version = sys.argv[1:4]
    folder = os.path.dirname(os.path.abspath(output))
    files = {}
    for name in sorted(sys.argv[4:]):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = hashlib.sha256(f.read()).hexdigest()
    whole = hashlib.sha256("".join(name + " " + digest + "\n" for name, digest in files.items()).encode())
    build = {"version": "%s-%s" % (program_version, whole.hexdigest()[:12]), "files": files}
    with open(template, encoding="utf-8") as f:
        source = f.read()
    if source.count("@BUILD@") != 1:
        sys.exit("%s: no single @BUILD@ to fill" % template)
    with open(output, "w", encoding="utf-8") as f:
        f.write(source.replace("@BUILD@", json.dumps(build, indent=2)))


if __name__ == "__main__":
    main()
