#!/usr/bin/env python3
"""Benchmark of layersearch on synthetic score files of 12 to 20 variables.

usage: run_layersearch.py [BUILD_BIN_DIR] [--sizes 12,14,16,18,20] [--maxNodes 1E6]

For every size it writes a pss and an h file (make_scores.py), runs
layersearch (standard output discarded after counting) and reports wall time,
peak resident memory, nodes expanded, the largest layer file and all layer-file
bytes written (from the per-layer record counts: a file is a 40-byte header,
then 34 bytes for its first record and 29 for every further one, for at most
64 variables). When the build also holds depthsearch, it runs on the same
files beside it.
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def layer_bytes(records):
    return 40 + (34 + 29 * (records - 1) if records > 0 else 0)


def measure(argv, cwd):
    """Runs argv with its output filtered by grep (the traces are long);
    returns (status, wall seconds, peak RSS in MiB of argv's process alone,
    the kept summary lines)."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    keep = subprocess.Popen(
        ["grep", "-a", "-E",
         "^(Layer,Nodes|[0-9]+,[0-9]+$|All,|Found solution|upppper|no found|Nodes expanded|New solution)"],
        stdin=proc.stdout, stdout=subprocess.PIPE)
    proc.stdout.close()
    lines = keep.communicate()[0].decode("utf-8", "replace").splitlines()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    return os.waitstatus_to_exitcode(status), wall, usage.ru_maxrss / 1024.0, lines


def main():
    args = sys.argv[1:]
    bindir = os.path.join(HERE, "..", "build", "release", "bin")
    sizes = [12, 14, 16, 18, 20]
    max_nodes = "1E6"
    while args:
        a = args.pop(0)
        if a == "--sizes":
            sizes = [int(s) for s in args.pop(0).split(",")]
        elif a == "--maxNodes":
            max_nodes = args.pop(0)
        else:
            bindir = a
    bindir = os.path.abspath(bindir)
    layersearch = os.path.join(bindir, "layersearch")
    depthsearch = os.path.join(bindir, "depthsearch")
    have_depth = os.path.exists(depthsearch)
    work = tempfile.mkdtemp(prefix="bnsl-bench-")
    header = "| n | program | wall s | peak MiB | nodes expanded | largest layer file | layer-file bytes | result |"
    print(header)
    print("|" + "---|" * 8)
    for n in sizes:
        prefix = os.path.join(work, "s%d" % n)
        subprocess.check_call([sys.executable, os.path.join(HERE, "make_scores.py"), str(n), str(n), prefix])
        status, wall, rss, summary = measure(
            [layersearch, prefix + ".pss", prefix + ".h", "bench", "-m", max_nodes], work)
        rows = []
        in_rows = False
        for line in summary:
            if line.startswith("Layer,Nodes expanded"):
                in_rows = True
                continue
            if in_rows and line.startswith("All,"):
                in_rows = False
            elif in_rows and "," in line:
                rows.append(int(line.split(",")[1]))
        total = sum(rows)
        # Layer file i holds what layer i reads; the last one holds the sets kept
        # in the last layer, which the summary does not count.
        sizes_written = [layer_bytes(r) for r in rows]
        result = next((l for l in summary if l.startswith("Found solution") or l.startswith("no found")), "?")
        bound = next((l for l in summary if l.startswith("upppper")), "")
        print("| %d | layersearch | %.2f | %.1f | %d | %d | %d | %s (%s) status %d |" % (
            n, wall, rss, total, max(sizes_written or [0]), sum(sizes_written), result, bound, status))
        if have_depth:
            status, wall, rss, summary = measure([depthsearch, prefix + ".pss", prefix + ".h", "bench"], work)
            nodes = next((l for l in summary if l.startswith("Nodes expanded")), "?")
            print("| %d | depthsearch | %.2f | %.1f | %s | - | - | status %d |" % (n, wall, rss, nodes, status))
        sys.stdout.flush()
    subprocess.call(["rm", "-rf", work])


if __name__ == "__main__":
    main()
