#!/usr/bin/env bash
# Compares the 8-channel sine mix of bench_signals with sox synthesizing 8 channels of sine at
# 192 kHz in the same run, and checks the long-run sine: after the equivalent of 24 hours at
# 96 kHz it must generate at least 0.8 times as fast as fresh, with a phase error of at most
# 1e-6 rad. Rates are CPU-time rates (user + system), so a busy machine slows both sides alike.
#
# Usage: bench/signals/sox_ratio.sh [path/to/bench_signals] [sox seconds of signal, default 20]
# Exit status 1 when a goal is missed.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
bench=${1:-$root/build/bench/signals/bench_signals}
seconds=${2:-20}
command -v sox > /dev/null || { echo "sox is not installed" >&2; exit 2; }
[ -x "$bench" ] || { echo "no benchmark binary at $bench (build the bench_signals target)" >&2; exit 2; }

# Our side: items_per_second and the phase error counter from the JSON report.
json=$("$bench" --benchmark_filter='BM_Mix8Sine|BM_Sine$|BM_SineAfter24h' \
       --benchmark_min_time=1 --benchmark_format=json 2> /dev/null)
field() { # field <benchmark> <key>
    awk -v name="$1" -v key="\"$2\":" '
        $1 == "\"name\":" { cur = $2; gsub(/[",]/, "", cur) }
        cur == name && $1 == key { v = $2; gsub(/,/, "", v); print v; exit }' <<< "$json"
}
ours=$(field BM_Mix8Sine items_per_second)
fresh=$(field BM_Sine items_per_second)
aged=$(field BM_SineAfter24h items_per_second)
phaseErr=$(field BM_SineAfter24h phase_error_rad)

# sox: the format options stand before -n so that they apply to the synthesized input.
TIMEFORMAT='%U %S'
soxCpu=$( { time sox -r 192000 -c 8 -n -n synth "$seconds" sine 1000 > /dev/null 2>&1; } 2>&1 )
soxRate=$(awk -v cpu="$soxCpu" -v s="$seconds" 'BEGIN { split(cpu, t, " ");
    printf "%.6g", s * 192000 * 8 / (t[1] + t[2]) }')

awk -v ours="$ours" -v sox="$soxRate" -v fresh="$fresh" -v aged="$aged" -v err="$phaseErr" 'BEGIN {
    ratio = ours / sox; longRun = aged / fresh; ok = 1
    printf "8-channel sine mix:   %.1f M samples/s\n", ours / 1e6
    printf "sox, 8 ch at 192 kHz: %.1f M samples/s\n", sox / 1e6
    printf "ratio ours / sox:     %.2f (goal >= 2)\n", ratio
    printf "sine fresh:           %.1f M samples/s\n", fresh / 1e6
    printf "sine after 24 h:      %.1f M samples/s, %.2f of fresh (goal >= 0.8)\n", aged / 1e6, longRun
    printf "phase error after 24 h at 96 kHz: %.3g rad (goal <= 1e-6)\n", err
    if (ratio < 2 || longRun < 0.8 || err > 1e-6) ok = 0
    print ok ? "all goals met" : "GOAL MISSED"
    exit ok ? 0 : 1
}'
