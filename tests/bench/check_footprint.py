#!/usr/bin/env python3
"""Runs bench/footprint.py --quick and checks that it measured and printed every figure.

Usage: check_footprint.py FOOTPRINT_PY VORNELL REFERENCE
Whether a figure meets its goal is not looked at: only that it was measured.
"""
import json
import math
import os
import re
import subprocess
import sys
import tempfile

FIGURES = ["cpu_per_s", "wakeups_per_s", "cpu_ms_total", "rss_kib", "pss_kib",
           "start_to_mapped_ms"]
ROWS = ["CPU ms per second", "wake-ups per second", "CPU ms in all (from start)", "RSS KiB",
        "PSS KiB", "start to mapped ms"]
GOAL_RATIOS = {("cpu_per_s", "reference"), ("pss_kib", "reference"),
               ("start_to_mapped_ms", "reference")}
GOAL_LIMITS = {("wakeups_per_s", "vornell"), ("wakeups_per_s", "vornell_all")}


def fail(message, output=""):
    print(output)
    print("check_footprint: " + message)
    sys.exit(1)


def main(script, vornell, reference):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "figures.json")
        run = subprocess.run([sys.executable, script, "--quick", "--vornell", vornell,
                              "--reference", reference, "--json", out],
                             capture_output=True, text=True, timeout=100)
        text = run.stdout + run.stderr
        if run.returncode != 0:
            fail(f"footprint.py exited with {run.returncode}", text)
        with open(out) as f:
            data = json.load(f)

    programs = ["vornell", "vornell_all", "reference"] + (
        ["xload"] if "xload" in data["figures"] else [])
    for name in programs:
        figures = data["figures"].get(name, {})
        for key in FIGURES:
            value = figures.get(key)
            if not isinstance(value, (int, float)) or not math.isfinite(value) or value < 0:
                fail(f"{name}: {key} missing or not a measurement: {value!r}", text)
        # A live Qt or X program has resident memory and took time to map its window.
        # Every program is scheduled at least once while it runs.
        for key in ("rss_kib", "pss_kib", "start_to_mapped_ms", "cpu_ms_total", "wakeups_per_s"):
            if figures[key] <= 0:
                fail(f"{name}: {key} is {figures[key]}, so it was not read", text)

    for row in ROWS:
        pattern = re.escape(row) + r"\s+" + r"\s+".join([r"[0-9.]+"] * len(programs)) + r"\s*$"
        if not re.search(pattern, text, re.MULTILINE):
            fail(f"row '{row}' not printed with {len(programs)} figures", text)

    shown = {(r["figure"], r["denominator"]) for r in data["ratios"]
             if isinstance(r["value"], (int, float))}
    if not GOAL_RATIOS <= shown:
        fail(f"ratios missing: {sorted(GOAL_RATIOS - shown)}", text)
    for figure, denominator in GOAL_RATIOS:
        if not re.search(rf"^{figure} vornell/{denominator}\s+[0-9.]+\s+<= [0-9.]+\s+(meets|misses) goal$",
                         text, re.MULTILINE):
            fail(f"ratio {figure} vornell/{denominator} not printed beside its goal", text)
    judged = {(r["figure"], r["program"]) for r in data["limits"]
              if isinstance(r["value"], (int, float))}
    for figure, program in GOAL_LIMITS:
        if (figure, program) not in judged or not re.search(
                rf"^{figure} {program}\s+[0-9.]+\s+<= [0-9.]+\s+(meets|misses) goal$", text,
                re.MULTILINE):
            fail(f"{figure} of {program} not measured and printed beside its goal", text)
    if not re.search(r"^Machine: .+, \d+ cores, kernel .+, Qt .+$", text, re.MULTILINE):
        fail("machine line not printed", text)
    print(text)
    print("check_footprint: every figure measured and printed")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
