#!/usr/bin/env python3
"""Benchmark of the search programs against a plain dynamic program.

usage: run_search.py [BUILD_BIN_DIR] [--reference REF_BIN_DIR] [--files sat20,sat22,...]
                     [--programs depthsearch,layersearch,...] [--runs 3] [--timeout S]

Score files: `scorecalc -f BIC -p 3` on real data (bench/data/satellite.csv cut
to its first 19, 21, 23, 25, 27 and 29 features plus the class: sat20 ...
sat30; bench/data/vehicle.csv: vehicle19) and on data sampled by make_data.py
(5,000 records; bin20 ... bin28 of binary features, mix24 of 2 to 8 values);
wide127 is written by make_scores.py: 127 variables that each store the
empty parent set alone, past what the DP (and the score calculator) handles.
The default files stop at 24 variables; the larger ones are named with
--files. Every search program reads the file with an h file of -1 entries
(the exact minimum NCP), its standard output going to /dev/null.

The baseline is bench/search_baseline.cpp, a plain dynamic program over sets
of features written for the benchmark alone (least NCP and least total cost
of the orders that start with the class; each feature takes its cheapest
stored parent set among the variables before it). It is compiled with g++ -O2
and runs in the same run on the same files. Times and peak memory are taken
with GNU time (Debian package `time`).

Each program runs --runs times (median reported) with its output discarded,
then once more with its output kept, which gives the nodes expanded, the
result (checked against the DP: NCP programs must find its least NCP, topscore
and scorefirst its least cost) and a digest of everything printed (timer lines
aside) and of the net file. With --reference the same check run is made with
the programs of REF_BIN_DIR (say, a build of the previous main) and the
digests must be equal: the table says "same" or "DIFFERENT". Reference digests
are cached in the work directory given by --work (default: a temporary one);
a run whose BUILD_BIN_DIR is the reference directory itself fills that cache
from its own check runs.

Reported per file and program: median wall seconds, median peak RSS (MiB),
nodes expanded, the ratios of time and memory to the DP's, and the checks.
"""
import argparse
import csv
import fcntl
import glob
import hashlib
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

DEPTH_FIRST = ["depthsearch", "depthsnap", "depthquiet", "depthnobound"]
TWO_OBJECTIVE = ["topscore", "ncpfirst", "scorefirst"]
LAYERED = ["layersearch", "rootedsweep", "layersweep"]
ALL_PROGRAMS = DEPTH_FIRST + TWO_OBJECTIVE + LAYERED
# Programs whose result is the least total cost rather than the least NCP.
COST_PROGRAMS = {"topscore", "scorefirst"}
# layersweep searches every set of all variables: only up to this size.
LAYERSWEEP_MAX = 20
# The DP holds a value for every set of features: only up to this size.
DP_MAX = 32

FILES = {
    # name: (source, features kept (None: all), make_data arguments)
    "sat20": ("satellite", 19, None),
    "sat22": ("satellite", 21, None),
    "sat24": ("satellite", 23, None),
    "sat26": ("satellite", 25, None),
    "sat28": ("satellite", 27, None),
    "sat30": ("satellite", 29, None),
    "vehicle19": ("vehicle", None, None),
    "bin20": (None, None, ["--variables", "20", "--maxValues", "2", "--seed", "20"]),
    "bin22": (None, None, ["--variables", "22", "--maxValues", "2", "--seed", "22"]),
    "bin24": (None, None, ["--variables", "24", "--maxValues", "2", "--seed", "24"]),
    "mix24": (None, None, ["--variables", "24", "--maxValues", "8", "--seed", "124"]),
    "bin26": (None, None, ["--variables", "26", "--maxValues", "2", "--seed", "26"]),
    "bin28": (None, None, ["--variables", "28", "--maxValues", "2", "--seed", "28"]),
    # Scores written directly (make_scores.py), past what the score
    # calculator reads: 127 variables that each store the empty parent set.
    "wide127": ("scores", None, ["127", "127", "--independent"]),
}
DEFAULT_FILES = "sat20,sat22,sat24,vehicle19,bin20,bin22,bin24,mix24"

TIMER_LINES = re.compile(rb"\n(?: [0-9.]+s wall|time: )[^\n]*")
KEPT_LINES = re.compile(rb"\n(?:Nodes expanded: |All,|ALL,|Found solution: |New solution: |cost: |upppper)[^\n]*")


def run_measured(argv, cwd, timeout, consume=None):
    """Runs argv under GNU time (peak RSS of the program itself, not of this
    script's fork); returns (status or None on timeout, wall seconds, peak
    RSS in MiB). The output is discarded, or read as it comes by
    consume(stream): past 24 variables a trace can run to tens of GB, more
    than a disk may hold."""
    stats = os.path.join(cwd, "time-%d.stats" % os.getpid())
    start = time.monotonic()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", stats] + argv, cwd=cwd,
                            stdout=subprocess.PIPE if consume else subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    expired = threading.Event()

    def expire():
        expired.set()
        os.killpg(proc.pid, signal.SIGKILL)

    timer = threading.Timer(timeout, expire)
    timer.start()
    if consume:
        consume(proc.stdout)
        proc.stdout.close()
    status = proc.wait()
    timer.cancel()
    if expired.is_set():
        return None, timeout, 0.0
    wall = time.monotonic() - start
    with open(stats) as f:
        lines = [line for line in f.read().splitlines() if line.strip().isdigit()]
    rss = int(lines[-1]) / 1024.0 if lines else 0.0
    return status, wall, rss


def program_argv(bin_dir, program, pss, hfile):
    # The sweeps read no h file.
    if program in ("rootedsweep", "layersweep"):
        return [os.path.join(bin_dir, program), pss, "bench"]
    return [os.path.join(bin_dir, program), pss, hfile, "bench"]


def digest_output(stream, block_size=1 << 24):
    """Digest of a program's output without its timer lines, and the kept
    summary lines. The output is read in large blocks and scanned by the
    regular-expression engine, without copies: past 26 variables a trace
    runs to tens of GB, which a loop over its lines in Python reads far
    slower than the program writes it."""
    h = hashlib.sha256()
    kept = []
    # The lines read and not yet digested, after the newline that ends the
    # line before them (one is put before the first line).
    text = bytearray(b"\n")
    while True:
        block = stream.read(block_size)
        if not block:
            break
        text += block
        end = text.rfind(b"\n")
        with memoryview(text) as view:
            digest_lines(view[:end + 1], h, kept)
        del text[:end]
    with memoryview(text) as view:
        digest_lines(view, h, kept)
    return h.hexdigest(), kept


def digest_lines(text, h, kept):
    """Adds the lines of text after its first byte, a newline, to the digest
    h, less the timer lines, and appends the kept ones to kept. Each line is
    found by the newline before it."""
    start = 1
    for timer in TIMER_LINES.finditer(text):
        # The line, from timer.start() + 1, and its newline.
        h.update(text[start:timer.start() + 1])
        start = min(timer.end() + 1, len(text))
    h.update(text[start:])
    for line in KEPT_LINES.finditer(text):
        kept.append(bytes(line.group(0)[1:]).decode("utf-8", "replace"))


def file_digest(path):
    if not os.path.exists(path):
        return "none"
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def prepare_files(names, bin_dir, work):
    """Writes <name>.pss and <name>.h for every file name; returns paths."""
    out = {}
    for name in names:
        source, keep, make_args = FILES[name]
        csv_path = os.path.join(work, name + ".csv")
        pss = os.path.join(work, name + ".pss")
        hfile = os.path.join(work, name + ".h")
        if not os.path.exists(pss) and source == "scores":
            subprocess.run([sys.executable, os.path.join(HERE, "make_scores.py"), make_args[0], make_args[1],
                            os.path.join(work, name)] + make_args[2:], check=True)
        elif not os.path.exists(pss):
            if source is not None:
                with open(os.path.join(HERE, "data", source + ".csv")) as f:
                    rows = list(csv.reader(f))
                with open(csv_path, "w") as f:
                    for row in rows:
                        cols = row if keep is None else row[:keep] + [row[-1]]
                        f.write(",".join(cols) + "\n")
            else:
                subprocess.run([sys.executable, os.path.join(HERE, "make_data.py"), csv_path,
                                "--records", "5000"] + make_args, check=True)
            subprocess.run([os.path.join(bin_dir, "scorecalc"), csv_path, pss, hfile + ".mi",
                            "--hasHeader", "-f", "BIC", "-p", "3", "-u", str(os.cpu_count() or 2)],
                           check=True, stdout=subprocess.DEVNULL)
            with open(pss) as f:
                n = sum(1 for line in f if line.startswith("VAR "))
            with open(hfile, "w") as f:
                f.write(",".join(["-1"] * n) + "\n")
        with open(pss) as f:
            n = sum(1 for line in f if line.startswith("VAR "))
        out[name] = (pss, hfile, n)
    return out


def build_baseline(work):
    exe = os.path.join(work, "search_baseline")
    src = os.path.join(HERE, "search_baseline.cpp")
    if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(src):
        # Built under a private name and renamed, so that benchmarks sharing
        # the work directory never run a half-written program.
        part = "%s.%d" % (exe, os.getpid())
        subprocess.run(["g++", "-O2", "-std=c++17", "-o", part, src], check=True)
        os.replace(part, exe)
    return exe


def check_run(bin_dir, program, pss, hfile, work, timeout):
    """One run with its output kept: (status, digest, kept lines). The net
    file's name is printed, so it is the same in every run; runs of several
    benchmarks sharing a work directory take turns through a lock."""
    net = os.path.join(work, "check.net")
    with open(os.path.join(work, "check.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for old in glob.glob(net + "*"):
            os.remove(old)
        argv = program_argv(bin_dir, program, pss, hfile) + ["-n", net]
        output = []
        status, _, _ = run_measured(argv, work, timeout, consume=lambda stream: output.extend(digest_output(stream)))
        digest, kept = output if output else ("none", [])
        digest = hashlib.sha256((digest + file_digest(net)).encode()).hexdigest()
        for old in glob.glob(net + "*"):
            os.remove(old)
    return status, digest, kept


def nodes_of(kept):
    total = None
    for line in kept:
        for prefix in ("Nodes expanded: ", "All,", "ALL,"):
            if line.startswith(prefix):
                total = (total or 0) + int(line[len(prefix):])
    return total


def result_of(program, kept):
    """The program's optimum: topscore's "cost:", the last "New solution" of
    the depth-first stages, "Found solution" of the layered searches (or the
    greedy bound when layersearch's bound was already optimal)."""
    value = None
    greedy = None
    for line in kept:
        if program == "topscore":
            if line.startswith("cost: "):
                value = float(line[len("cost: "):])
        elif program in DEPTH_FIRST or program in TWO_OBJECTIVE:
            if line.startswith("New solution: "):
                value = float(line[len("New solution: "):].split(",")[0])
        elif line.startswith("Found solution: "):
            value = float(line[len("Found solution: "):])
        elif line.startswith("upppper: "):
            greedy = float(line[len("upppper: "):])
    return value if value is not None else greedy


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir", nargs="?", default=os.path.join(ROOT, "build", "release", "bin"))
    parser.add_argument("--reference")
    parser.add_argument("--files", default=DEFAULT_FILES)
    parser.add_argument("--programs", default=",".join(ALL_PROGRAMS))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=900)
    parser.add_argument("--work")
    args = parser.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="run_search-")
    os.makedirs(work, exist_ok=True)
    bin_dir = os.path.abspath(args.bin_dir)
    names = [f for f in args.files.split(",") if f]
    programs = [p for p in args.programs.split(",") if p]
    files = prepare_files(names, bin_dir, work)
    baseline = build_baseline(work)

    rows = []
    print("file,n,program,wall_s,rss_mib,nodes,time_ratio,rss_ratio,result,reference", flush=True)
    for name in names:
        pss, hfile, n = files[name]
        dp_wall = dp_rss = dp_ncp = dp_cost = None
        if n <= DP_MAX:
            dp = [run_measured([baseline, pss], work, args.timeout) for _ in range(args.runs)]
            dp_wall = statistics.median(r[1] for r in dp)
            dp_rss = statistics.median(r[2] for r in dp)
            dp_out = subprocess.run([baseline, pss], capture_output=True, text=True, check=True).stdout
            dp_ncp = float(re.search(r"ncp: (\S+)", dp_out).group(1))
            dp_cost = float(re.search(r"cost: (\S+)", dp_out).group(1))
            print("%s,%d,DP,%.3f,%.1f,,1,1,ncp %g cost %.6f," % (name, n, dp_wall, dp_rss, dp_ncp, dp_cost),
                  flush=True)
        for program in programs:
            if program == "layersweep" and n > LAYERSWEEP_MAX:
                continue
            argv = program_argv(bin_dir, program, pss, hfile)
            runs = []
            for _ in range(args.runs):
                runs.append(run_measured(argv, work, args.timeout))
                if runs[-1][0] is None:
                    break
            if runs[-1][0] is None:
                print("%s,%d,%s,timeout>%g,,,,,," % (name, n, program, args.timeout), flush=True)
                continue
            wall = statistics.median(r[1] for r in runs)
            rss = statistics.median(r[2] for r in runs)
            status, digest, kept = check_run(bin_dir, program, pss, hfile, work, args.timeout)
            value = result_of(program, kept)
            expected = dp_cost if program in COST_PROGRAMS else dp_ncp
            if value is None:
                result = "no result (status %s)" % status
            elif program == "layersweep" or dp_wall is None:
                # Orders need not start with the class, or too many variables
                # for the DP: no DP value to match.
                result = ("cost %f" if program in COST_PROGRAMS else "ncp %g") % value
            elif program in COST_PROGRAMS:
                result = "ok" if abs(value - expected) <= 1e-3 * max(1.0, abs(expected)) else \
                    "WRONG %f vs %f" % (value, expected)
            else:
                result = "ok" if value == expected else "WRONG %g vs %g" % (value, expected)
            reference = ""
            if args.reference:
                cache = os.path.join(work, "ref-%s-%s.digest" % (program, name))
                if os.path.abspath(args.reference) == bin_dir:
                    # Measuring the reference itself: its check run gives the
                    # reference digest.
                    with open(cache, "w") as f:
                        f.write(digest + "\n")
                if os.path.exists(cache):
                    with open(cache) as f:
                        ref_digest = f.read().strip()
                else:
                    _, ref_digest, _ = check_run(os.path.abspath(args.reference), program, pss, hfile, work,
                                                 args.timeout * 4)
                    with open(cache, "w") as f:
                        f.write(ref_digest + "\n")
                reference = "same" if ref_digest == digest else "DIFFERENT"
            nodes = nodes_of(kept)
            ratios = ("%.2f" % (wall / dp_wall), "%.2f" % (rss / dp_rss)) if dp_wall else ("", "")
            row = (name, n, program, wall, rss, nodes if nodes is not None else "") + ratios + (result, reference)
            rows.append(row)
            print("%s,%d,%s,%.3f,%.1f,%s,%s,%s,%s,%s" % row, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
