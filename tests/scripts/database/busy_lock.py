#!/usr/bin/env python3
"""A script writes to a database file while another process holds it locked.

  busy_lock.py KESTRIN HOLD_SECONDS

This process opens the file, lets the script open it too, then takes an exclusive
lock with BEGIN EXCLUSIVE, holds it for HOLD_SECONDS (or until the script has
finished) and commits. Meanwhile the
script's db_exec waits for the lock: a hold shorter than the 5 s busy time-out ends in
success after the hold, a longer one in "HATA: database is locked" after the time-out.
"""
import os
import sqlite3
import subprocess
import sys
import tempfile

SCRIPT = """
print(db_open(args()[1]))
input()
let t0 = ticks()
print(db_exec("INSERT INTO t VALUES (1)"))
print(ticks() - t0)
"""


def main():
    kestrin, hold = os.path.abspath(sys.argv[1]), float(sys.argv[2])
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "busy.db")
        holder = sqlite3.connect(path, isolation_level=None)
        holder.execute("CREATE TABLE t(a)")
        child = subprocess.Popen([kestrin, "-c", SCRIPT, path], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True, cwd=tmp)
        assert child.stdout.readline() == "true\n", "db_open failed"
        holder.execute("BEGIN EXCLUSIVE")
        child.stdin.write("go\n")
        child.stdin.flush()
        try:
            # A script that gave up before the end of the hold has nothing left to
            # wait for, so the lock goes as soon as it is done.
            child.wait(timeout=hold)
        except subprocess.TimeoutExpired:
            pass
        holder.execute("COMMIT")
        out, _ = child.communicate(timeout=30)
        result, waited_ms = out.splitlines()
        rows = holder.execute("SELECT count(*) FROM t").fetchone()[0]
        waited = int(waited_ms) / 1000
        print(f"held {hold} s: db_exec gave {result!r} after {waited:.2f} s; {rows} row(s)")
        if hold < 5:
            ok = result == "1" and rows == 1 and waited >= hold - 0.2
        else:
            ok = result == "HATA: database is locked" and rows == 0 and waited >= 4.8
        sys.exit(0 if ok and child.returncode == 0 else 1)


if __name__ == "__main__":
    main()
