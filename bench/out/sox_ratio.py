#!/usr/bin/env python3
"""Runs sox and bench_out's 8-sine benchmark in one go and prints the sample-rate ratio.

sox synthesizes 8 sine channels at 192 kHz into the null output (its format options come before
`-n`); its speed is seconds of audio x 192000 x 8 over its CPU time (best of 3). The engine's speed is the
samples/s counter of BM_GenNextData_8Sines. Goal: ratio >= 2.

Usage: sox_ratio.py <path of bench_out> [seconds of audio, default 60]
"""
import json
import os
import subprocess
import sys
import tempfile
import resource

bench = sys.argv[1]
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
rate, channels = 192000, 8
freqs = [str(1000 + 137.5 * i) for i in range(channels)]

synth = []
for f in freqs:
    synth += ["sine", f]  # one sine per channel
cmd = ["sox", "-r", str(rate), "-c", str(channels), "-n", "-t", "null", "/dev/null",
       "synth", str(seconds)] + synth
# CPU time (user + system) of sox, compared with the CPU-time rate of the benchmark, so that a
# busy machine does not favour either side.
best = None
for _ in range(3):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    dt = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    best = dt if best is None else min(best, dt)
sox_rate = seconds * rate * channels / best

with tempfile.TemporaryDirectory() as tmp:
    out_path = os.path.join(tmp, "bench.json")
    subprocess.run([bench, "--benchmark_filter=BM_GenNextData_8Sines$",
                    "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true",
                    "--benchmark_out=" + out_path, "--benchmark_out_format=json"],
                   check=True, capture_output=True)
    with open(out_path) as f:
        runs = json.load(f)["benchmarks"]
ours = max(r["samples/s"] for r in runs if r.get("aggregate_name") in ("mean", "median", None))

print(f"sox 8 ch x 192 kHz: {sox_rate / 1e6:.1f} M samples/s (CPU time, best of 3, {seconds:g} s of audio)")
print(f"genNextData 8 sines: {ours / 1e6:.1f} M samples/s (CPU time)")
print(f"genNextData / sox: {ours / sox_rate:.2f} (goal >= 2)")
