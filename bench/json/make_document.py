#!/usr/bin/env python3
"""Writes the benchmark's JSON document: about 10 MB of records mixing every JSON kind.

  make_document.py OUTPUT [--megabytes N]

The content is fixed by a seed, so every run measures the same document. Floats stay
in the range where Python and Kestrin write the same digits, so both texts can be
compared by length.
"""
import argparse
import json
import random

WORDS = ["kestrel", "falcon", "merlin", "hobby", "şahin", "doğan", "çakır", "atmaca", "tab\there",
         "quote\"d", "back\\slash", "line\nbreak", "bell\x07", "emoji \U0001F985"]


def record(rng, i):
    return {
        "id": i,
        "name": " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4))),
        "score": round(rng.uniform(-1000, 1000), rng.randint(0, 6)),
        "ratio": rng.uniform(0.001, 1),
        "count": rng.randint(-2**40, 2**40),
        "active": rng.random() < 0.5,
        "note": None,
        "tags": [rng.choice(WORDS) for _ in range(rng.randint(0, 5))],
        "point": {"x": rng.randint(0, 4000), "y": rng.uniform(1, 100), "z": [1, 2.5, [3]]},
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--megabytes", type=float, default=10.0)
    args = parser.parse_args()
    rng = random.Random(20241)
    target = int(args.megabytes * 1_000_000)
    records, size = [], 2
    while size < target:
        r = record(rng, len(records))
        size += len(json.dumps(r, ensure_ascii=False).encode()) + 1
        records.append(r)
    with open(args.output, "w", encoding="utf-8") as f:
        json.dump({"records": records, "version": 1}, f, ensure_ascii=False)


if __name__ == "__main__":
    main()
