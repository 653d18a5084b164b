#!/usr/bin/env bash
# Compares the 8-channel sine mix of bench_signals with sox synthesizing 8 channels of sine at
# 192 kHz, and checks the long-run sine: after the equivalent of 24 hours at 96 kHz it must
# generate at least 0.8 times as fast as fresh, with a phase error of at most 1e-6 rad. Rates are
# CPU-time rates (user + system), so a busy machine slows both sides alike.
#
# This CPU's speed jumps between levels for seconds at a time, so one run of each side may land
# on different levels. Ours and the reference therefore run alternately, in short neighbouring
# pairs whose order flips each round (ABBA), and the verdict takes the median of the pairs' ratios.
#
# Usage: bench/signals/sox_ratio.sh [path/to/bench_signals] [pairs, default 7]
# Exit status 1 when a goal is missed.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
bench=${1:-$root/build/bench/signals/bench_signals}
pairs=${2:-7}
seconds=5 # of sox signal per run: its start-up (about 13 ms of CPU) stays a small part
command -v sox > /dev/null || { echo "sox is not installed" >&2; exit 2; }
[ -x "$bench" ] || { echo "no benchmark binary at $bench (build the bench_signals target)" >&2; exit 2; }

# One run of ours: prints "<items_per_second> [phase_error_rad]" of the one benchmark named.
ours() { # ours <benchmark>
    "$bench" --benchmark_filter="^$1\$" --benchmark_min_time=0.3 --benchmark_format=json \
        2> /dev/null | awk '
        $1 == "\"items_per_second\":" { v = $2; gsub(/,/, "", v); ips = v }
        $1 == "\"phase_error_rad\":" { v = $2; gsub(/,/, "", v); err = v }
        END { print ips, err }'
}

# One run of sox: its samples per CPU second. The format options stand before -n so that they
# apply to the synthesized input.
soxRate() {
    local cpu
    TIMEFORMAT='%U %S'
    cpu=$( { time sox -r 192000 -c 8 -n -n synth "$seconds" sine 1000 > /dev/null 2>&1; } 2>&1 )
    awk -v cpu="$cpu" -v s="$seconds" 'BEGIN { split(cpu, t, " ");
        printf "%.6g\n", s * 192000 * 8 / (t[1] + t[2]) }'
}

mixRatios=()
ageRatios=()
phaseErr=0
for ((i = 0; i < pairs; ++i)); do
    if ((i % 2 == 0)); then
        read -r mix _ < <(ours BM_Mix8Sine); sox=$(soxRate)
        read -r fresh _ < <(ours BM_Sine); read -r aged err < <(ours BM_SineAfter24h)
    else
        sox=$(soxRate); read -r mix _ < <(ours BM_Mix8Sine)
        read -r aged err < <(ours BM_SineAfter24h); read -r fresh _ < <(ours BM_Sine)
    fi
    mixRatios+=("$(awk -v a="$mix" -v b="$sox" 'BEGIN { printf "%.6g", a / b }')")
    ageRatios+=("$(awk -v a="$aged" -v b="$fresh" 'BEGIN { printf "%.6g", a / b }')")
    phaseErr=$(awk -v a="$phaseErr" -v b="${err:-1}" 'BEGIN { print (b > a ? b : a) }')
    printf "pair %d: ours/sox %.2f (%.1f vs %.1f M samples/s), aged/fresh %.2f\n" "$((i + 1))" \
        "${mixRatios[-1]}" "$(awk -v v="$mix" 'BEGIN { print v / 1e6 }')" \
        "$(awk -v v="$sox" 'BEGIN { print v / 1e6 }')" "${ageRatios[-1]}"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio=$(median "${mixRatios[@]}")
longRun=$(median "${ageRatios[@]}")

awk -v ratio="$ratio" -v longRun="$longRun" -v err="$phaseErr" -v n="$pairs" 'BEGIN {
    ok = 1
    printf "median of %d pairs, ours / sox:    %.2f (goal >= 2)\n", n, ratio
    printf "median of %d pairs, aged / fresh:  %.2f (goal >= 0.8)\n", n, longRun
    printf "largest phase error after 24 h at 96 kHz: %.3g rad (goal <= 1e-6)\n", err
    if (ratio < 2 || longRun < 0.8 || err > 1e-6) ok = 0
    print ok ? "all goals met" : "GOAL MISSED"
    exit ok ? 0 : 1
}'
