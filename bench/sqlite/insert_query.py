"""The Python side of the SQLite benchmark: the same execute() calls as
insert_query.ks with the sqlite3 module. Prints: insert ms, query ms, rows read."""
import sqlite3
import sys
import time

path, n = sys.argv[1], int(sys.argv[2])
conn = sqlite3.connect(path, isolation_level=None)  # BEGIN and COMMIT are explicit
conn.execute("CREATE TABLE t(id INTEGER, name TEXT, score REAL)")
t0 = time.perf_counter()
conn.execute("BEGIN")
i = 0
while i < n:
    conn.execute("INSERT INTO t VALUES (" + str(i) + ", 'name" + str(i) + "', " + str(i) + ".5)")
    i = i + 1
conn.execute("COMMIT")
t1 = time.perf_counter()
rows = conn.execute("SELECT * FROM t").fetchall()
t2 = time.perf_counter()
print(int((t1 - t0) * 1000), int((t2 - t1) * 1000), len(rows))
