#!/usr/bin/env python3
"""The board's daily table over HTTP, on a real database, on a board whose
clock the test sets (OCHIMONO_BOARD_TEST_NOW, for tests only): a recording of
one game on a day's seed is that day's entry when submitted during the day
or the next, and refused with a reason before and after; a recording of two
games on a day's seed is an all-time entry as any game, not a daily one.

usage: test_daily.py BOARD SIM [sqlite|postgresql]"""
import calendar
import os
import sys
import time

import board
import recordings
from cases import check, run_cases

BOARD, SIM = sys.argv[1], sys.argv[2]
databases = board.Databases(sys.argv[3] if len(sys.argv) > 3 else "sqlite", "board-daily-")

DATE = "2027-01-05"
DAY = calendar.timegm(time.strptime(DATE, "%Y-%m-%d"))
HOUR = 3600


def board_at(now, db=None):
    """A board whose clock stands at now, on db or a database of its own."""
    os.environ["OCHIMONO_BOARD_TEST_NOW"] = str(now)
    try:
        return board.Board(BOARD, db or databases.fresh())
    finally:
        del os.environ["OCHIMONO_BOARD_TEST_NOW"]


ONE_GAME = recordings.games_on(SIM, DAY, [2500])
TWO_GAMES = recordings.games_on(SIM, DAY, [2500, 1500])


def daily_table(b, date=DATE):
    status, table = b.get_json("/api/daily?date=%s&limit=10" % date)
    check(status == 200, "GET /api/daily: %d %r" % (status, table))
    return table


def case_taken_during_its_day_and_the_next():
    for now in (DAY, DAY + 12 * HOUR, DAY + 2 * 24 * HOUR - 1):
        b = board_at(now)
        try:
            status, a = b.submit(ONE_GAME, "early bird")
            check(status == 201, "submitted %+d s from its day's start: %d %r" % (now - DAY, status, a))
            table = daily_table(b)
            check([(g["id"], g["name"], g["played_as_recorded"]) for g in table] == [(a["id"], "early bird", DAY)],
                  "the day's table: %r" % table)
            status, top = b.get_json("/api/top?limit=10")
            check([g["id"] for g in top] == [a["id"]], "not in the all-time table: %r" % top)
            check(daily_table(b, "2027-01-06") == [], "in the next day's table too")
        finally:
            b.stop()


def case_refused_before_and_after():
    # A day before, the board's rule for any game says it was played in the
    # future; a minute before, within that rule's allowance, the daily one.
    for now, word in ((DAY - 24 * HOUR, "in the future"), (DAY - 60, "too early"), (DAY + 2 * 24 * HOUR, "too late")):
        b = board_at(now)
        try:
            status, a = b.submit(ONE_GAME)
            check(status == 422 and word in a.get("error", "") and DATE in a["error"],
                  "submitted %+d s from its day's start: %d %r" % (now - DAY, status, a))
            status, top = b.get_json("/api/top?limit=10")
            check(top == [] and daily_table(b) == [], "a refused game was stored: %r" % top)
        finally:
            b.stop()


def case_sent_again_heals_a_lost_daily_row():
    # The game and its daily row are two writes; a board stopped between them
    # (the row deleted here) has the row back when the player sends the game again.
    db = databases.fresh()
    b = board_at(DAY + HOUR, db)
    try:
        status, a = b.submit(ONE_GAME, "unlucky")
        check(status == 201 and len(daily_table(b)) == 1, "submitted: %d %r" % (status, a))
    finally:
        b.stop()
    databases.sql(db, "DELETE FROM daily_entries")
    b = board_at(DAY + 2 * HOUR, db)
    try:
        check(daily_table(b) == [], "the daily row was not deleted")
        status, again = b.submit(ONE_GAME, "unlucky")
        check(status == 200 and again["id"] == a["id"], "sent again: %d %r" % (status, again))
        table = daily_table(b)
        check([g["id"] for g in table] == [a["id"]], "the game sent again within its day is not in the day's "
              "table: %r" % table)
    finally:
        b.stop()


def case_two_games_are_no_daily_entry():
    b = board_at(DAY + HOUR)
    try:
        status, a = b.submit(TWO_GAMES)
        check(status == 201, "two games on a day's seed: %d %r" % (status, a))
        status, top = b.get_json("/api/top?limit=10")
        check([g["id"] for g in top] == [a["id"]], "not an all-time entry: %r" % top)
        check(daily_table(b) == [], "two games are in the day's table: %r" % daily_table(b))
    finally:
        b.stop()
    # Past the day's table, they are refused no more than any game.
    b = board_at(DAY + 3 * 24 * HOUR)
    try:
        status, a = b.submit(TWO_GAMES)
        check(status == 201, "two games on a day's seed, three days on: %d %r" % (status, a))
    finally:
        b.stop()


def case_the_tables_bad_requests():
    b = board_at(DAY)
    try:
        for query in ("date=2027-13-01", "date=yesterday", "date=2027-01-05&limit=0", "date=2027-01-05&limit=101"):
            status, a = b.get_json("/api/daily?" + query)
            check(status == 400 and a.get("error"), "GET /api/daily?%s: %d %r" % (query, status, a))
        b.submit(ONE_GAME)
        status, table = b.get_json("/api/daily")
        check(status == 200 and len(table) == 1, "the board's today, %s, by default: %d %r" % (DATE, status, table))
    finally:
        b.stop()


if __name__ == "__main__":
    try:
        run_cases([
            ("a day's one game is its entry during that day and the next", case_taken_during_its_day_and_the_next),
            ("a day's one game is refused, with a reason, before and after", case_refused_before_and_after),
            ("two games on a day's seed are an all-time entry, no daily one", case_two_games_are_no_daily_entry),
            ("a daily row lost between the two writes comes back when the game is sent again",
             case_sent_again_heals_a_lost_daily_row),
            ("the table's date and limit, and today by default", case_the_tables_bad_requests),
        ])
    finally:
        databases.stop()
