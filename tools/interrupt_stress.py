#!/usr/bin/env python3
"""Interrupts runs of scorecalc (8 threads, 64 columns), layersearch and
rootedsweep with SIGTERM or SIGINT at random moments and checks what each run
leaves behind: no work file (work directories, temporary outputs, part or
layer files) and no partial output (every output file present is byte for
byte the one an uninterrupted run writes).

    python3 tools/interrupt_stress.py [--runs 200] [--bin build/release/bin]
                                      [--data data/housevotes.csv] [--seed 1]
                                      [--columns 0] [--references 3]

The data file (comma-separated, a header line, the class last) is widened to
64 columns by repeating its features, for scorecalc, and scored as it is (or
cut to its first features, --columns) for the two searches. Each program runs
until --runs runs were interrupted (runs that finish before their signal are
checked too). Prints, per program, how many runs were interrupted, how many
finished first, and every failure; exits 1 on any failure.
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def resize(source, target, columns):
    """Writes `source` with columns - 1 features, then the class: its first
    features, or all of them repeated (the repeats get new names)."""
    with open(source) as f:
        rows = [line.rstrip("\r\n").split(",") for line in f if line.strip()]
    features = len(rows[0]) - 1
    with open(target, "w") as out:
        for i, row in enumerate(rows):
            fields = []
            for k in range(columns - 1):
                value = row[k % features]
                if i == 0 and k >= features:
                    value = "%s.%d" % (value, k // features)
                fields.append(value)
            fields.append(row[-1])
            out.write(",".join(fields) + "\n")


def run(binary, args, cwd):
    """Runs a program to its end; returns its wall time."""
    start = time.monotonic()
    done = subprocess.run([binary] + args, cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise SystemExit("%s %s failed: %s" % (binary, " ".join(args), done.stderr.decode()))
    return time.monotonic() - start


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Program:
    def __init__(self, name, args, inputs, outputs):
        self.name = name
        self.args = args
        self.inputs = inputs      # files the run reads
        self.outputs = outputs    # files a complete run writes
        self.reference = {}
        self.duration = 0.0


def remove_outputs(program, directory):
    for name in program.outputs:
        path = os.path.join(directory, name)
        if os.path.exists(path):
            os.remove(path)


def stress(program, binary, directory, runs, references, rng):
    """Times `references` uninterrupted runs (their outputs are the reference),
    then runs the program until `runs` runs were interrupted (at most 3 *
    `runs` runs); returns (interrupted, finished, failures)."""
    remove_outputs(program, directory)
    times = sorted(run(binary, program.args, directory) for _ in range(references))
    program.duration = times[len(times) // 2]
    program.reference = {name: read(os.path.join(directory, name)) for name in program.outputs}
    interrupted = finished = 0
    failures = []
    # Runs that end before their signal are checked too but not counted.
    i = 0
    while interrupted < runs and i < 3 * runs:
        i += 1
        remove_outputs(program, directory)
        sig = rng.choice([signal.SIGTERM, signal.SIGINT])
        delay = rng.uniform(0.0, program.duration)
        process = subprocess.Popen([binary] + program.args, cwd=directory,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(delay)
        try:
            process.send_signal(sig)
        except ProcessLookupError:
            pass
        status = process.wait()
        label = "%s run %d (%s after %.3f s)" % (program.name, i, signal.Signals(sig).name, delay)
        if status == -sig:
            interrupted += 1
        elif status == 0:
            finished += 1
        else:
            failures.append("%s: status %d" % (label, status))
        expected = set(program.inputs) | set(program.outputs)
        for name in sorted(os.listdir(directory)):
            path = os.path.join(directory, name)
            if name not in expected:
                failures.append("%s: left %s" % (label, name))
                if os.path.isdir(path):
                    shutil.rmtree(path)
                else:
                    os.remove(path)
            elif name in program.outputs and read(path) != program.reference[name]:
                failures.append("%s: partial output %s" % (label, name))
        if status == 0:
            for name in program.outputs:
                if not os.path.exists(os.path.join(directory, name)):
                    failures.append("%s: finished without %s" % (label, name))
    return interrupted, finished, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=200, help="interrupted runs wanted per program")
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "release", "bin"))
    parser.add_argument("--data", default=os.path.join(ROOT, "data", "housevotes.csv"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--columns", type=int, default=0,
                        help="variables of the searches' data: the first features and the class (0: all)")
    parser.add_argument("--references", type=int, default=3,
                        help="uninterrupted runs that time a run (the median is taken)")
    options = parser.parse_args()
    rng = random.Random(options.seed)
    binary = lambda name: os.path.join(os.path.abspath(options.bin), name)

    base = tempfile.mkdtemp(prefix="interrupt-stress-")
    try:
        scoring = os.path.join(base, "scorecalc")
        search = os.path.join(base, "search")
        os.mkdir(scoring)
        os.mkdir(search)
        resize(options.data, os.path.join(scoring, "data64.csv"), 64)
        columns = options.columns or len(open(options.data).readline().split(","))
        resize(options.data, os.path.join(search, "data.csv"), columns)
        run(binary("scorecalc"), ["data.csv", "scores.pss", "scores.h", "--hasHeader"], search)
        with open(os.path.join(search, "all.h"), "w") as f:
            f.write(",".join(["-1"] * columns) + "\n")

        programs = [
            (Program("scorecalc", ["data64.csv", "out.pss", "out.h", "--hasHeader", "-u", "8", "-p", "2",
                                   "-m", "100"],
                     ["data64.csv"], ["out.pss", "out.h"]), scoring),
            # Small node limits: layers spill to sorted files and are merged.
            (Program("layersearch", ["scores.pss", "all.h", "d", "-m", "2000", "-a", "4", "-n", "out.net"],
                     ["data.csv", "scores.pss", "scores.h", "all.h"], ["out.net"]), search),
            (Program("rootedsweep", ["scores.pss", "d", "-m", "2000", "-a", "4", "-n", "out.net"],
                     ["data.csv", "scores.pss", "scores.h", "all.h"], ["out.net"]), search),
        ]
        failed = False
        for program, directory in programs:
            interrupted, finished, failures = stress(program, binary(program.name), directory, options.runs,
                                                   max(1, options.references), rng)
            print("%-12s one run %.2f s: %4d runs interrupted, %4d finished before the signal, %d failures"
                  % (program.name, program.duration, interrupted, finished, len(failures)))
            for failure in failures:
                print("  " + failure)
            failed = failed or bool(failures)
        return 1 if failed else 0
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
