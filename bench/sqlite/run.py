#!/usr/bin/env python3
"""SQLite benchmark: N literal INSERTs inside BEGIN/COMMIT, then one query reading
every row, in Kestrin (db_exec, db_query), in CPython's sqlite3 module
(/usr/bin/python3, the same execute() calls) and in the `sqlite3` command running
the same statements as one SQL script.

Each round runs the three once, interleaved, each on a fresh database file. The table
shows the medians of the rounds: the insert and query times measured inside Kestrin
and Python, and the wall time of each whole process (start-up included, the only
figure the sqlite3 command gives), with the ratios against Python (below 1.0 means
Kestrin is faster). Kestrin's query builds a dict per row; Python's fetchall builds
tuples.

  bench/sqlite/run.py [--rounds N] [--rows N] [--kestrin PATH]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "out")


def write_sql_script(path, rows):
    with open(path, "w") as f:
        f.write("CREATE TABLE t(id INTEGER, name TEXT, score REAL);\nBEGIN;\n")
        for i in range(rows):
            f.write(f"INSERT INTO t VALUES ({i}, 'name{i}', {i}.5);\n")
        f.write("COMMIT;\nSELECT count(*) FROM (SELECT * FROM t);\nSELECT * FROM t;\n")


def fresh(db):
    for suffix in ("", "-journal"):
        if os.path.exists(db + suffix):
            os.remove(db + suffix)


def timed(cmd, db, stdin=None):
    fresh(db)
    start = time.perf_counter()
    done = subprocess.run(cmd, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0 or done.stderr:
        sys.exit(f"{' '.join(cmd)} failed: {done.stderr.decode(errors='replace')}")
    return elapsed, done.stdout.decode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--kestrin", default=os.path.join(HERE, "..", "..", "build", "kestrin"))
    args = parser.parse_args()
    sqlite3_command = shutil.which("sqlite3")
    if sqlite3_command is None:
        sys.exit("the sqlite3 command is missing (scripts/setup installs it)")

    os.makedirs(OUT, exist_ok=True)
    db = os.path.join(OUT, "sqlite_bench.db")
    script = os.path.join(OUT, f"sqlite_bench_{args.rows}.sql")
    write_sql_script(script, args.rows)

    inner = {"kestrin": [], "python": []}
    wall = {"kestrin": [], "python": [], "sqlite3": []}
    for _ in range(args.rounds):
        for impl, cmd in (("kestrin", [args.kestrin, os.path.join(HERE, "insert_query.ks")]),
                          ("python", ["/usr/bin/python3", os.path.join(HERE, "insert_query.py")])):
            t, out = timed(cmd + [db, str(args.rows)], db)
            insert_ms, query_ms, count = (int(x) for x in out.split())
            if count != args.rows:
                sys.exit(f"{impl} read {count} rows, not {args.rows}")
            inner[impl].append((insert_ms, query_ms))
            wall[impl].append(t)
        with open(script) as sql:
            t, out = timed([sqlite3_command, db], db, stdin=sql)
        if out.splitlines()[0] != str(args.rows):
            sys.exit(f"sqlite3 counted {out.splitlines()[0]} rows, not {args.rows}")
        wall["sqlite3"].append(t)
    fresh(db)

    def med(values):
        return statistics.median(values)

    print(f"{args.rows} rows, {args.rounds} rounds, medians")
    print(f"{'measure':<16}{'kestrin':>10}{'python':>10}{'sqlite3':>10}{'k/py':>8}")
    for column, label in ((0, "insert ms"), (1, "query ms")):
        k = med(r[column] for r in inner["kestrin"])
        p = med(r[column] for r in inner["python"])
        print(f"{label:<16}{k:>10.0f}{p:>10.0f}{'':>10}{k / max(p, 1):>8.2f}")
    k, p, c = (med(wall[impl]) * 1000 for impl in ("kestrin", "python", "sqlite3"))
    print(f"{'whole run ms':<16}{k:>10.0f}{p:>10.0f}{c:>10.0f}{k / p:>8.2f}")


if __name__ == "__main__":
    main()
