#!/usr/bin/env python3
"""Measures the frame-rate limit of window_update.

Each round runs bench/window/pacing.ks, which makes 61 updates of a small window on
the video system's dummy driver (no screen needed) and reports two spans: from the end
of window_open to the end of the 61st update (61 frame intervals: 1016.7 ms at exactly
60 per second) and from the end of the first update to the end of the 61st (60
intervals: 1000.0 ms). The table shows the median, the lowest and the highest of the
rounds, and the median's excess over the ideal.

  bench/window/run.py [--rounds N] [--kestrin PATH]
"""
import argparse
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
IDEAL_MS = {"open to 61st update": 61 * 1000 / 60, "1st to 61st update": 60 * 1000 / 60}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--kestrin", default=os.path.join(HERE, "..", "..", "build", "kestrin"))
    args = parser.parse_args()

    env = dict(os.environ, SDL_VIDEODRIVER="dummy")
    spans = {name: [] for name in IDEAL_MS}
    for _ in range(args.rounds):
        done = subprocess.run([args.kestrin, os.path.join(HERE, "pacing.ks")], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit(f"pacing.ks failed: {done.stderr}")
        for name, ms in zip(IDEAL_MS, done.stdout.split()):
            spans[name].append(int(ms))

    print(f"{'span':<22}{'ideal ms':>10}{'median':>9}{'min':>7}{'max':>7}{'excess':>9}")
    for name, values in spans.items():
        med = statistics.median(values)
        ideal = IDEAL_MS[name]
        print(f"{name:<22}{ideal:>10.1f}{med:>9.0f}{min(values):>7}{max(values):>7}"
              f"{(med - ideal) / ideal * 100:>8.2f}%")


if __name__ == "__main__":
    main()
