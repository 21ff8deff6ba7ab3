"""The Python side of the JSON benchmark: the same work as json_bench.ks with the json
module, writing the same compact, key-sorted text. Prints: parse ms, write ms, bytes."""
import json
import sys
import time

with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
t0 = time.perf_counter()
value = json.loads(text)
t1 = time.perf_counter()
out = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
t2 = time.perf_counter()
print(int((t1 - t0) * 1000), int((t2 - t1) * 1000), len(out.encode()))
