#!/usr/bin/python3
"""Writes a reproducible mixed Turkish/ASCII text of about N megabytes (default 10):
Turkish and English words in lower, capitalised and upper case, numbers, punctuation
and line breaks.

    bench/regex/make_text.py OUT [--megabytes N]
"""
import argparse
import random

TURKISH = ("çalışma öğrenci şehir İstanbul ağaç dağ gölge üzüm ılık güneş kitap okul yağmur değil "
           "için çünkü böyle Ankara İzmir ışık çiçek büyük küçük göz söz ölçü şarkı değişim "
           "öğretmen yüzyıl kağıt").split()
ENGLISH = ("the quick brown fox jumps over lazy dog hello world regular expression engine linear "
           "time search replace book sun rain").split()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--megabytes", type=float, default=10.0)
    args = parser.parse_args()
    rng = random.Random(20240501)
    goal = int(args.megabytes * 1_000_000)
    parts, size = [], 0
    while size < goal:
        roll = rng.random()
        if roll < 0.1:
            word = str(rng.randint(0, 99999))
        else:
            word = rng.choice(TURKISH if roll < 0.55 else ENGLISH)
            case = rng.random()
            if case < 0.1:
                word = word.capitalize()
            elif case < 0.13:
                word = word.upper()
        sep = rng.choice(" " * 12 + ",.;\n")
        if sep != " ":
            sep += " " if sep != "\n" else ""
        piece = word + sep
        parts.append(piece)
        size += len(piece.encode())
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("".join(parts))


if __name__ == "__main__":
    main()
