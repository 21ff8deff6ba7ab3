"""The Python side of the regex benchmark: the same work as regex_bench.ks with re.
Prints one line per pattern: findall ms, sub ms, matches, bytes of the replaced text.
The results of one pattern are dropped before the next one is timed."""
import re
import sys
import time

with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
found = replaced = None
for p in [r"\w+", r"kitap", r"(?i)(?:kitap|güneş|world)", r"\d+"]:
    found = replaced = None
    r = re.compile(p)
    t0 = time.perf_counter()
    found = r.findall(text)
    t1 = time.perf_counter()
    replaced = r.sub("#", text)
    t2 = time.perf_counter()
    print(int((t1 - t0) * 1000), int((t2 - t1) * 1000), len(found), len(replaced.encode()))
