#!/usr/bin/env python3
"""Benchmarks of scorecalc.

usage: run_scorecalc.py [BUILD_BIN_DIR] [--runs 3] [--rMin N] [--reference SCORECALC]
       run_scorecalc.py [BUILD_BIN_DIR] --grid [--quick] [--rMin N]
       run_scorecalc.py [BUILD_BIN_DIR] --memory [--cap GIB] [--timeout S]

Without --grid or --memory: scorecalc against plain counting, the yardstick
written for this benchmark alone (plain_counting.cpp, compiled here with
-O3): the BIC score of every parent set of every variable, each counted by
one pass over all records into a dense array of cells. BIC, parent limit 3,
default rMin (5) unless --rMin is given, on four data sets:

  satellite  data/satellite.csv beside this script: 6,435 records, all 37
             columns (3 values, the class 6)
  letters    make_data.py: 20,000 records, 17 variables of 16 values
  binary     make_data.py: 3,000 records, 40 binary variables
  ternary    make_data.py: 100,000 records, 20 variables of 3 values

Each set runs plain counting, scorecalc with 1 thread and scorecalc with 8
threads in turn, --runs times (default 3); the table gives the medians of
wall time, CPU time (user + system) and peak resident memory, scorecalc's
time as a ratio of plain counting's (wall and CPU), and the speed-up of 8
threads over 1 (wall). Checked on every set: the pss and h files of 1, 2 and 8
threads are identical (and identical to those of the --reference scorecalc,
when given, run once with 1 thread), and plain counting's score of every
parent set in the pss file agrees with the file (the sums of both and the
largest relative difference are printed; a difference above 1e-4 fails the
run). The machine should be otherwise idle: the load average at the start
and the end is printed. About two minutes.

--grid: BIC and BDeu, parent limits 2, 3 and 4, data sets of 1,000 to
100,000 records over 10 to 30 variables, 1, 2, 4 and 8 worker threads.

The data sets are sampled from random networks (make_data.py) into a
temporary directory. Every run writes its pss and h files there; standard
output is discarded. Reported per run: wall time, CPU time (user + system of
scorecalc alone), peak resident memory, the parent sets scored (the calls of
the scoring function: n times the number of parent sets of up to the parent
limit among the n - 1 other variables), sets scored per second of wall time,
the score lines kept in the pss file, and the speed-up over one thread. The
pss files of one configuration must be identical whatever the thread count;
a difference is reported.

The grid uses rMin = max(5, N / 20) unless --rMin is given (the scores do
not depend on rMin).

Limit 4 over 30 variables scores 835,230 parent sets per run, so the grid
runs it only for some thread counts: with 10,000 records BIC with 8 threads
and BDeu with 1 and 8, with 100,000 records BDeu with 8 threads; every other
configuration runs at every thread count. --quick runs the two smaller data
sets.

--memory measures the AD-tree at the default rMin of 5 against rMin = N / 20:
BIC, limit 3, one thread, on 20 variables x 10,000 records, 30 x 10,000 and
20 x 100,000. Each run is limited to --cap GiB of address space (default 8)
and --timeout seconds (default 900); a run that exceeds either is reported as
such. Reported per run: the time scorecalc reports itself (reading the data,
building the tree, scoring), wall and CPU time of the whole process, peak
resident memory, and whether the pss file equals that of the other rMin.
"""
import hashlib
import math
import os
import resource
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
THREADS = [1, 2, 4, 8]

# (name, variables, records, [(function, limit, threads), ...])
def grid(quick):
    def full(limits):
        return [(f, p, THREADS) for f in ("BIC", "BDeu") for p in limits]
    sets = [
        ("10x1k", 10, 1000, full([2, 3, 4])),
        ("20x10k", 20, 10000, full([2, 3, 4])),
    ]
    if not quick:
        sets += [
            ("30x10k", 30, 10000, full([2, 3]) + [("BIC", 4, [8]), ("BDeu", 4, [1, 8])]),
            ("30x100k", 30, 100000, full([2, 3]) + [("BDeu", 4, [8])]),
        ]
    return sets


def sets_scored(n, limit):
    limit = min(limit, n - 1)
    return n * sum(math.comb(n - 1, k) for k in range(limit + 1))


def header_value(pss, key):
    with open(pss) as f:
        for line in f:
            if line.startswith("META " + key + "="):
                return line.split("=", 1)[1].strip()
            if line.startswith("VAR "):
                break
    return None


def score_lines(pss):
    count = 0
    with open(pss) as f:
        for line in f:
            if line[:1] in "-0123456789":
                count += 1
    return count


def run(scorecalc, data, out, function, limit, threads, rmin, cwd):
    return measure([scorecalc, data, out + ".pss", out + ".h", "-s", "-f", function,
                    "-p", str(limit), "-u", str(threads), "-m", str(rmin)], cwd)


MEMORY_SETS = [("20x10k", 20, 10000), ("30x10k", 30, 10000), ("20x100k", 20, 100000)]


def run_capped(scorecalc, data, out, rmin, cap_bytes, timeout, cwd):
    """One BIC run (limit 3, one thread) under an address-space cap and a
    time limit. Returns (status, reported seconds or None, wall seconds, CPU
    seconds, peak MiB)."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (cap_bytes, cap_bytes))

    argv = [scorecalc, data, out + ".pss", out + ".h", "-s", "-f", "BIC", "-p", "3", "-u", "1",
            "-m", str(rmin), "-t", out + ".time"]
    start = time.monotonic()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            preexec_fn=limit)
    expired = threading.Event()

    def expire():
        expired.set()
        proc.kill()

    timer = threading.Timer(timeout, expire)
    timer.start()
    err = proc.stderr.read()
    # Standard error closes when the process ends: stop the timer before the
    # process is reaped, so that it never signals a reused process id.
    timer.cancel()
    _, wait_status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    code = os.waitstatus_to_exitcode(wait_status)
    proc.returncode = code
    timed_out = expired.is_set()
    if code == 0:
        status = "ok"
    elif timed_out:
        status = "timed out"
    elif b"bad_alloc" in err or code < 0:
        status = "out of memory"
    else:
        status = "failed (%d)" % code
    reported = None
    if status == "ok":
        with open(out + ".time") as f:
            reported = float(f.read().split()[0].rstrip("s"))
    return status, reported, wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def memory(scorecalc, cap_gib, timeout):
    cap_bytes = int(cap_gib * 1024 ** 3)
    print("cpus: %d, load average at start: %s, address space cap %.1f GiB" % (
        os.cpu_count(), open("/proc/loadavg").read().split()[0], cap_gib))
    header = "| data | rMin | status | reported s | wall s | CPU s | peak MiB | pss equal |"
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    with tempfile.TemporaryDirectory(prefix="bench-adtree-") as work:
        for seed, (name, n, records) in enumerate(MEMORY_SETS, start=1):
            data = os.path.join(work, name + ".csv")
            subprocess.check_call([sys.executable, os.path.join(HERE, "make_data.py"), data,
                                   "--variables", str(n), "--records", str(records),
                                   "--seed", str(seed)])
            digests = {}
            rows = []
            for rmin in (5, records // 20):
                out = os.path.join(work, "%s-%d" % (name, rmin))
                status, reported, wall, cpu, peak = run_capped(scorecalc, data, out, rmin,
                                                               cap_bytes, timeout, work)
                if status == "ok":
                    with open(out + ".pss", "rb") as f:
                        digests[rmin] = hashlib.sha256(f.read()).hexdigest()
                rows.append((rmin, status, reported, wall, cpu, peak))
                for suffix in (".pss", ".h", ".time"):
                    if os.path.exists(out + suffix):
                        os.remove(out + suffix)
            equal = "-" if len(digests) < 2 else (
                "yes" if len(set(digests.values())) == 1 else "NO: PSS DIFFERS")
            for rmin, status, reported, wall, cpu, peak in rows:
                print("| %s | %d | %s | %s | %.2f | %.2f | %.0f | %s |" % (
                    name, rmin, status, "-" if reported is None else "%.2f" % reported, wall, cpu,
                    peak, equal))
            sys.stdout.flush()
            os.remove(data)


# (name, make_data.py arguments or None for the satellite file)
COMPARE_SETS = [
    ("satellite", None),
    ("letters", ["--variables", "17", "--records", "20000", "--minValues", "16", "--maxValues", "16",
                 "--seed", "2"]),
    ("binary", ["--variables", "40", "--records", "3000", "--maxValues", "2", "--seed", "3"]),
    ("ternary", ["--variables", "20", "--records", "100000", "--minValues", "3", "--maxValues", "3",
                 "--seed", "4"]),
]


def measure(argv, cwd):
    """Runs argv with its output discarded; returns (wall s, CPU s, peak MiB)."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError("%s failed (%d): %s" % (argv[0], code, err.decode("utf-8", "replace")))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def compare(scorecalc, runs, rmin, reference):
    print("cpus: %d, load average at start: %s" % (os.cpu_count(), open("/proc/loadavg").read().split()[0]))
    with tempfile.TemporaryDirectory(prefix="bench-scorecalc-") as work:
        plain = os.path.join(work, "plain_counting")
        subprocess.check_call(["c++", "-O3", "-DNDEBUG", "-std=c++17", "-o", plain,
                               os.path.join(HERE, "plain_counting.cpp")])
        rows = []
        for name, make in COMPARE_SETS:
            if make is None:
                data = os.path.join(HERE, "data", name + ".csv")
            else:
                data = os.path.join(work, name + ".csv")
                subprocess.check_call([sys.executable, os.path.join(HERE, "make_data.py"), data] + make)
            out = os.path.join(work, name)
            base = [scorecalc, data, out + ".pss", out + ".h", "-s", "-f", "BIC", "-p", "3"]
            if rmin is not None:
                base += ["-m", str(rmin)]
            commands = {
                "plain": [plain, data, "3", "--header"],
                "1": base + ["-u", "1"],
                "8": base + ["-u", "8"],
            }
            results = {key: [] for key in commands}
            digests = set()
            for _ in range(runs):
                for key in ("plain", "1", "8"):
                    results[key].append(measure(commands[key], work))
                    if key != "plain":
                        digests.add((digest(out + ".pss"), digest(out + ".h")))
            # Two threads, once: the files must not depend on the thread count.
            subprocess.check_call(base + ["-u", "2"], cwd=work, stdout=subprocess.DEVNULL)
            digests.add((digest(out + ".pss"), digest(out + ".h")))
            same = len(digests) == 1
            if reference:
                ref = [reference] + base[1:] + ["-u", "1"]
                ref[2], ref[3] = out + ".ref.pss", out + ".ref.h"
                subprocess.check_call(ref, cwd=work, stdout=subprocess.DEVNULL)
                same = same and digests == {(digest(out + ".ref.pss"), digest(out + ".ref.h"))}
            check = subprocess.run([plain, data, "3", "--header", "--check", out + ".pss"], cwd=work,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            check_line = [line for line in check.stdout.splitlines() if line.startswith("check:")]
            if check.returncode != 0 or not check_line:
                raise RuntimeError("plain counting's check failed on %s: %s" % (name, check.stderr))
            largest = float(check_line[0].rsplit(" ", 1)[1])
            print("%s: %s" % (name, check_line[0]))
            if largest > 1e-4:
                raise RuntimeError("plain counting disagrees with the pss file of " + name)
            shape = open(data).readline().count(",") + 1
            records = sum(1 for _ in open(data)) - 1
            med = {key: tuple(median([r[i] for r in results[key]]) for i in range(3)) for key in results}
            rows.append((name, records, shape, med, same))
            sys.stdout.flush()
        header = ("| data | records x variables | plain wall s | plain CPU s | plain MiB "
                  "| 1 thread wall s | CPU s | MiB | / plain (wall, CPU) "
                  "| 8 threads wall s | CPU s | MiB | / plain (wall) | 8 vs 1 | files identical |")
        print(header)
        print("|" + "---|" * (header.count("|") - 1))
        for name, records, shape, med, same in rows:
            p, one, eight = med["plain"], med["1"], med["8"]
            print("| %s | %d x %d | %.2f | %.2f | %.0f | %.2f | %.2f | %.0f | %.2f, %.2f | %.2f | %.2f | %.0f "
                  "| %.2f | %.1fx | %s |" % (
                      name, records, shape, p[0], p[1], p[2], one[0], one[1], one[2], one[0] / p[0],
                      one[1] / p[1], eight[0], eight[1], eight[2], eight[0] / p[0], one[0] / eight[0],
                      ("yes" if same else "NO: FILES DIFFER") + (" (with the reference)" if reference else "")))
    print("medians of %d runs; load average at end: %s" % (runs, open("/proc/loadavg").read().split()[0]))


def main():
    args = sys.argv[1:]
    bindir = os.path.join(HERE, "..", "build", "release", "bin")
    quick = False
    grid_mode = False
    memory_mode = False
    cap_gib = 8.0
    timeout = 900.0
    rmin_override = None
    runs = 3
    reference = None
    while args:
        a = args.pop(0)
        if a == "--quick":
            quick = True
        elif a == "--grid":
            grid_mode = True
        elif a == "--rMin":
            rmin_override = int(args.pop(0))
        elif a == "--runs":
            runs = int(args.pop(0))
        elif a == "--reference":
            reference = os.path.abspath(args.pop(0))
        elif a == "--memory":
            memory_mode = True
        elif a == "--cap":
            cap_gib = float(args.pop(0))
        elif a == "--timeout":
            timeout = float(args.pop(0))
        else:
            bindir = a
    scorecalc = os.path.join(os.path.abspath(bindir), "scorecalc")
    if not os.path.exists(scorecalc):
        sys.exit("no scorecalc in " + bindir)
    if memory_mode:
        memory(scorecalc, cap_gib, timeout)
        return
    if not grid_mode:
        compare(scorecalc, runs, rmin_override, reference)
        return

    print("cpus: %d, load average at start: %s" % (os.cpu_count(), open("/proc/loadavg").read().split()[0]))
    header = ("| data | function | limit | rMin | threads | wall s | CPU s | peak MiB | sets scored "
              "| sets/s | lines kept | speed-up |")
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    total_start = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="bench-scorecalc-") as work:
        for seed, (name, n, records, configs) in enumerate(grid(quick), start=1):
            data = os.path.join(work, name + ".csv")
            subprocess.check_call([sys.executable, os.path.join(HERE, "make_data.py"), data,
                                   "--variables", str(n), "--records", str(records),
                                   "--seed", str(seed)])
            rmin = rmin_override if rmin_override is not None else max(5, records // 20)
            for function, limit, threads_list in configs:
                base_wall = None
                digest = None
                for threads in threads_list:
                    out = os.path.join(work, "%s-%s-%d-%d" % (name, function, limit, threads))
                    wall, cpu, peak = run(scorecalc, data, out, function, limit, threads, rmin, work)
                    used = int(header_value(out + ".pss", "parent_limit"))
                    scored = sets_scored(n, used)
                    with open(out + ".pss", "rb") as f:
                        this = hashlib.sha256(f.read()).hexdigest()
                    same = digest is None or this == digest
                    digest = digest or this
                    if threads == 1:
                        base_wall = wall
                    speedup = "%.2f" % (base_wall / wall) if base_wall else "-"
                    shown = str(limit) if used == limit else "%d (%d)" % (limit, used)
                    print("| %s | %s | %s | %d | %d | %.2f | %.2f | %.0f | %d | %.0f | %d | %s%s |" % (
                        name, function, shown, rmin, threads, wall, cpu, peak, scored, scored / wall,
                        score_lines(out + ".pss"), speedup, "" if same else " PSS DIFFERS"))
                    sys.stdout.flush()
                    os.remove(out + ".pss")
                    os.remove(out + ".h")
            os.remove(data)
    print("total: %.0f s, load average at end: %s" % (time.monotonic() - total_start,
                                                     open("/proc/loadavg").read().split()[0]))


if __name__ == "__main__":
    main()
