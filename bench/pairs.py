#!/usr/bin/env python3
"""Times two commands side by side: A, B, A, B ... after one warm-up pair,
each run preceded by its own untimed preparation command. Prints the median wall
time of each, the median of the pair-by-pair ratios A/B and the largest
peak memory of A (the largest single process of the run, from the system's
own accounting of the finished run).

  pairs.py --runs 5 --label NAME [--prepare-a 'SHELL CMD'] [--prepare-b 'SHELL CMD'] -- 'SHELL CMD A' 'SHELL CMD B'
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def timed(command):
    start = time.perf_counter()
    child = subprocess.Popen(["sh", "-c", command], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_maxrss, child.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--label", default="")
    parser.add_argument("--prepare-a", default="")
    parser.add_argument("--prepare-b", default="")
    parser.add_argument("commands", nargs=2)
    args = parser.parse_args()

    def prepare(command):
        if command:
            subprocess.run(["sh", "-c", command], check=True)

    a_times, b_times, ratios, peaks, codes = [], [], [], [], set()
    for run in range(args.runs + 1):
        prepare(args.prepare_a)
        a, peak, code = timed(args.commands[0])
        prepare(args.prepare_b)
        b, _, _ = timed(args.commands[1])
        if run == 0:
            continue  # warm-up: page cache, first allocations
        a_times.append(a)
        b_times.append(b)
        ratios.append(a / b)
        peaks.append(peak)
        codes.add(code)
    load = os.getloadavg()[0]
    print(f"{args.label}: A median {statistics.median(a_times):.3f} s, B median {statistics.median(b_times):.3f} s, "
          f"ratio A/B median {statistics.median(ratios):.2f} (min {min(ratios):.2f}, max {max(ratios):.2f}), "
          f"A peak {max(peaks) / 1024:.1f} MiB, A exit {sorted(codes)}, load {load:.1f}, {os.cpu_count()} cores")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
