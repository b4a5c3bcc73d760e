"""Medians and spreads for the report."""

import statistics


def median(values):
    return statistics.median(values)


def percentile(values, p):
    """The p-th percentile (0..100) by linear interpolation between ranks."""
    s = sorted(values)
    if not s:
        return float("nan")
    k = (len(s) - 1) * p / 100.0
    lo = int(k)
    hi = min(lo + 1, len(s) - 1)
    return s[lo] + (s[hi] - s[lo]) * (k - lo)


def spread(values):
    """min..max of the runs, the spread reported beside every median."""
    return min(values), max(values)
