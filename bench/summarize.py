#!/usr/bin/env python3
"""Prints the benchmark goals and the settings-file growth ratios from a Google Benchmark JSON
file. Reports only: it never fails on a figure."""
import json
import sys


def main(path):
    with open(path) as f:
        runs = [b for b in json.load(f)["benchmarks"] if b.get("run_type") == "iteration"]
    by_name = {b["name"]: b for b in runs}

    def micros(name):
        b = by_name.get(name)
        if b is None:
            return None
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
        return b["real_time"] * scale

    print("\nGoals")
    goals = [
        ("tick (back to back)", "BM_Tick/manual_time", 30.0),
        ("control panel creation", "BM_CreatePanel/manual_time", 5000.0),
        ("alarm editor creation", "BM_CreateAlarmEditor/manual_time", 5000.0),
    ]
    for label, name, limit in goals:
        t = micros(name)
        if t is None:
            print(f"  {label:26} not run")
            continue
        verdict = "meets" if t <= limit else "MISSES"
        print(f"  {label:26} {t:10.1f} us   goal <= {limit:.0f} us   {verdict}")

    print("\nTicks as the running program has them (no goal: see docs/performance.md)")
    for label, name in [("tick 260 ms apart, spinning", "BM_TickWarm/iterations:20/manual_time"),
                        ("  of which the two /proc reads", "BM_SourcesWarm/iterations:20/manual_time"),
                        ("tick 300 ms apart, sleeping", "BM_TickSpaced/iterations:20/manual_time")]:
        t = micros(name)
        if t is not None:
            print(f"  {label:34} {t:10.1f} us")

    print("\nSettings file: time per call against file size (ratio of time / ratio of size)")
    for bench in ("BM_ProfileReadFirst", "BM_ProfileReadLast", "BM_ProfileWrite",
                  "BM_ProfileWriteUnchanged"):
        points = sorted((int(b["name"].split("/")[1]), micros(b["name"]), b.get("bytes", 0))
                        for b in runs if b["name"].startswith(bench + "/"))
        if not points:
            continue
        cells = [f"{size // 1024:>6} KiB {t:10.1f} us" for size, t, _ in points]
        print(f"  {bench}")
        for c in cells:
            print(f"    {c}")
        for (s0, t0, b0), (s1, t1, b1) in zip(points, points[1:]):
            size_ratio = (b1 or s1) / (b0 or s0)
            time_ratio = t1 / t0 if t0 else float("inf")
            verdict = "no faster than the file" if time_ratio <= size_ratio * 1.1 else "FASTER"
            print(f"    {s0 // 1024} -> {s1 // 1024} KiB: time x{time_ratio:.2f} for size "
                  f"x{size_ratio:.1f}  ({verdict})")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "bench-results.json")
