#!/usr/bin/env bash
# fib(30): the script built by `kestrin build`, the same program written by hand in C
# (both with cc -O2), and the interpreter running the script. Each program runs
# RUNS times, interleaved with its peers; the median wall time of each is printed.
#   bench/native/run.sh            uses build/kestrin
#   KESTRIN=path RUNS=9 bench/native/run.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
kestrin="${KESTRIN:-$root/build/kestrin}"
runs="${RUNS:-7}"
out="$root/bench/out/native"
mkdir -p "$out"

cp "$here/fib.ks" "$out/fib.ks"
"$kestrin" build "$out/fib.ks" -o "$out/fib_native" >/dev/null
cc -O2 -o "$out/fib_hand" "$here/fib.c"

want="832040"
programs=("native:$out/fib_native" "hand-written C:$out/fib_hand")
if [ "$("$kestrin" "$out/fib.ks" 2>/dev/null || true)" = "$want" ]; then
  programs+=("interpreter:$kestrin $out/fib.ks")
else
  echo "(the interpreter does not run fib.ks yet; skipped)"
fi

# Wall time of one run in milliseconds, after checking the program's output.
time_ms() {
  local start end result
  start=$(date +%s%N)
  result=$($1)
  end=$(date +%s%N)
  [ "$result" = "$want" ] || { echo "wrong output from $1: $result" >&2; exit 1; }
  echo $(( (end - start) / 1000000 ))
}

declare -A samples
for _ in $(seq "$runs"); do
  for p in "${programs[@]}"; do
    samples[$p]+="$(time_ms "${p#*:}") "
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
hand=$(median "${samples["hand-written C:$out/fib_hand"]}")
echo "fib(30), median of $runs runs:"
for p in "${programs[@]}"; do
  m=$(median "${samples[$p]}")
  printf '  %-16s %6d ms   (x%s of hand-written C)\n' "${p%%:*}" "$m" \
    "$(awk -v a="$m" -v b="$hand" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')"
done
