"""The key table every live front end is built from (src/shared/key_bindings.h),
read for the tests that play each of its rows on a front end."""

import os
import re

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "shared", "key_bindings.h")
ROW = re.compile(r'\{KEY_(\w+),\s*KeyDevice::(\w+),\s*"([^"]*)"\}')


def bindings(device):
    """[(key, name)] of the device's rows, in the table's order; key is the
    name a scenario script gives it (left, right, up, down, space, q)."""
    with open(TABLE, encoding="utf-8") as f:
        rows = ROW.findall(f.read())
    found = [(key.lower(), name) for key, row_device, name in rows if row_device == device]
    if not found:
        raise AssertionError("no %s row in %s" % (device, TABLE))
    return found
