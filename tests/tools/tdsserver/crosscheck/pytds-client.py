#!/usr/bin/python3
"""Runs one check of the test server with pytds and prints what pytds saw, one line each.

pytds-client.py CHECK HOST PORT CAFILE [login-only]

CHECK: types (every result set), messages (info and error), cancel (a wait cut short by
the time-out, then a new batch on the same connection).
"""

import datetime
import decimal
import sys
import uuid

import pytds


def show(value):
    if value is None:
        return "NULL"
    if isinstance(value, bool):
        return "bit:%d" % value
    if isinstance(value, (bytes, bytearray)):
        return "0x" + bytes(value).hex()
    if isinstance(value, decimal.Decimal):
        return "dec:%s" % value
    if isinstance(value, float):
        return "float:%r" % value
    if isinstance(value, int):
        return "int:%d" % value
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return "%s:%s" % (type(value).__name__, value.isoformat())
    if isinstance(value, uuid.UUID):
        return "guid:%s" % value
    return "str:%r" % value


def connect(host, port, cafile, login_only, timeout=None):
    return pytds.connect(server=host, port=port, user="tester", password="Secret-1", database="Sales",
                         cafile=cafile, validate_host=True, enc_login_only=login_only, timeout=timeout,
                         login_timeout=15, autocommit=True, use_tz=datetime.timezone.utc)


def print_sets(cursor):
    while True:
        if cursor.description:
            print("columns " + ",".join(column[0] for column in cursor.description))
            for row in cursor.fetchall():
                print("row " + "|".join(show(value) for value in row))
        if not cursor.nextset():
            break


def check_types(host, port, cafile, login_only):
    with connect(host, port, cafile, login_only) as connection, connection.cursor() as cursor:
        for batch in ("SELECT numbers", "SELECT dates", "SELECT strings", "SELECT legacy", "SELECT nbc"):
            print("batch " + batch)
            cursor.execute(batch)
            print_sets(cursor)


def check_messages(host, port, cafile, login_only):
    with connect(host, port, cafile, login_only) as connection, connection.cursor() as cursor:
        try:
            cursor.execute("SELECT error")
            print_sets(cursor)
            print("no error")
        except pytds.Error as error:
            print("%s %d severity %d state %d line %d procedure %s: %s"
                  % (type(error).__name__, error.number, error.severity, error.state, error.line, error.procname,
                     error.text))
        for _, message in cursor.messages:
            print("message %d: %s" % (message.number, message.text))


def check_cancel(host, port, cafile, login_only):
    with connect(host, port, cafile, login_only, timeout=1) as connection, connection.cursor() as cursor:
        try:
            cursor.execute("WAITFOR DELAY '00:01:00'")
            print("not cancelled")
        except pytds.TimeoutError:
            print("timed out")
        cursor.execute("SELECT nbc")
        print_sets(cursor)


CHECKS = {"types": check_types, "messages": check_messages, "cancel": check_cancel}

if __name__ == "__main__":
    if len(sys.argv) not in (5, 6) or sys.argv[1] not in CHECKS:
        sys.exit(__doc__)
    CHECKS[sys.argv[1]](sys.argv[2], int(sys.argv[3]), sys.argv[4], len(sys.argv) == 6 and sys.argv[5] == "login-only")
