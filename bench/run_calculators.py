#!/usr/bin/env python3
"""Benchmark of building the best-score calculators (list, bitwise, tree) on
score files with many parent sets per variable.

usage: run_calculators.py [BUILD_BIN_DIR] [--sizes 20x5001,40x20001]
                          [--types tree,list,bitwise]

For every size NxM it writes, into a temporary directory, a pss file of N
variables (the class last) that each store the empty parent set and M - 1
distinct random parent sets of one to four other variables (sparse on
purpose: most sets lack some of their subsets), and an h file. It then runs
layersearch with each calculator type and the heuristic type "none": the
program reads the scores, builds one calculator per variable, reports the
phase timer for that, and stops at the unknown heuristic. Reported per run:
the calculators' build time as layersearch's phase timer gives it (wall and
CPU seconds), and the wall time of the whole run (reading the file included).
"""
import os
import random
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TIMER = re.compile(r"^\s*([0-9.]+)s wall, ([0-9.]+)s user \+ ([0-9.]+)s system")


def write_scores(path, n, m, seed):
    rng = random.Random(seed)
    names = ["X%d" % v for v in range(n - 1)] + ["Class"]
    lines = ["META pss_version = 0.1", "META input_file=synthetic.csv", "META num_records=1000",
             "META parent_limit=4", "META score_type=bic", "META ess=1", ""]
    for v in range(n):
        lines += ["VAR %s" % names[v], "META arity=2", "META values=a b"]
        base = -rng.uniform(500, 1000)
        lines.append("%.6f" % base)
        others = [u for u in range(n) if u != v]
        seen = set()
        while len(seen) < m - 1:
            parents = tuple(sorted(rng.sample(others, rng.randint(1, 4))))
            if parents in seen:
                continue
            seen.add(parents)
            lines.append("%.6f %s" % (base + rng.uniform(0, 400), " ".join(names[p] for p in parents)))
        lines.append("")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def build_time(layersearch, pss, h, kind, cwd):
    start = time.monotonic()
    proc = subprocess.run([layersearch, pss, h, "bench", "-b", kind, "-e", "none"], cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    lines = proc.stdout.decode("utf-8", "replace").splitlines()
    for k, line in enumerate(lines):
        if line.startswith("Creating BestScore calculators."):
            for later in lines[k + 1:]:
                match = TIMER.match(later)
                if match:
                    cpu = float(match.group(2)) + float(match.group(3))
                    return float(match.group(1)), cpu, wall
    raise RuntimeError("no calculator timer line from %s:\n%s%s" %
                       (kind, proc.stdout.decode(), proc.stderr.decode()))


def main():
    args = sys.argv[1:]
    bindir = os.path.join(HERE, "..", "build", "release", "bin")
    sizes = [(20, 5001), (40, 20001)]
    types = ["tree", "list", "bitwise"]
    while args:
        a = args.pop(0)
        if a == "--sizes":
            sizes = [tuple(int(x) for x in s.split("x")) for s in args.pop(0).split(",")]
        elif a == "--types":
            types = args.pop(0).split(",")
        else:
            bindir = a
    layersearch = os.path.join(os.path.abspath(bindir), "layersearch")
    print("%-10s %-8s %12s %12s %12s" % ("size", "type", "build wall", "build CPU", "run wall"))
    with tempfile.TemporaryDirectory(prefix="bench_calculators_") as work:
        for n, m in sizes:
            pss = os.path.join(work, "s%dx%d.pss" % (n, m))
            h = os.path.join(work, "s%dx%d.h" % (n, m))
            write_scores(pss, n, m, seed=n * 7919 + m)
            with open(h, "w") as out:
                out.write(",".join(["-1"] * n) + "\n")
            for kind in types:
                wall, cpu, run = build_time(layersearch, pss, h, kind, work)
                print("%-10s %-8s %11.3fs %11.3fs %11.3fs" % ("%dx%d" % (n, m), kind, wall, cpu, run))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
