#!/usr/bin/env python3
"""Runs sox and bench_out's 8-sine benchmark in one go and prints the sample-rate ratio.

sox synthesizes 8 sine channels at 192 kHz into the null output (its format options come before
`-n`); its speed is seconds of audio x 192000 x 8 over the wall time. The engine's speed is the
samples/s counter of BM_GenNextData_8Sines. Goal: ratio >= 2.

Usage: sox_ratio.py <path of bench_out> [seconds of audio, default 60]
"""
import json
import subprocess
import sys
import time

bench = sys.argv[1]
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
rate, channels = 192000, 8
freqs = [str(1000 + 137.5 * i) for i in range(channels)]

cmd = ["sox", "-r", str(rate), "-c", str(channels), "-b", "32", "-e", "floating-point",
       "-n", "-t", "null", "/dev/null", "synth", str(seconds), "sine"] + freqs
best = None
for _ in range(3):
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True)
    dt = time.perf_counter() - t0
    best = dt if best is None else min(best, dt)
sox_rate = seconds * rate * channels / best

out = subprocess.run([bench, "--benchmark_filter=BM_GenNextData_8Sines$",
                      "--benchmark_format=json", "--benchmark_repetitions=3",
                      "--benchmark_report_aggregates_only=true"],
                     check=True, capture_output=True, text=True).stdout
runs = json.loads(out)["benchmarks"]
ours = max(r["samples/s"] for r in runs if r.get("aggregate_name") in ("mean", "median", None))

print(f"sox 8 ch x 192 kHz: {sox_rate / 1e6:.1f} M samples/s (best of 3, {seconds:g} s of audio)")
print(f"genNextData 8 sines: {ours / 1e6:.1f} M samples/s")
print(f"genNextData / sox: {ours / sox_rate:.2f} (goal >= 2)")
