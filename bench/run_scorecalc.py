#!/usr/bin/env python3
"""Benchmark of scorecalc: BIC and BDeu, parent limits 2, 3 and 4, data sets of
1,000 to 100,000 records over 10 to 30 variables, 1, 2, 4 and 8 worker
threads.

usage: run_scorecalc.py [BUILD_BIN_DIR] [--quick] [--rMin N]
       run_scorecalc.py [BUILD_BIN_DIR] --memory [--cap GIB] [--timeout S]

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
not depend on rMin): a tree of small rMin has tens of millions of nodes on
the 30-variable sets, which costs time to build and to free and a few
gigabytes, while the scoring itself is hardly faster.

Limit 4 over 30 variables scores 835,230 parent sets per run, several minutes
of CPU time each, so the grid runs it only for some thread counts: with
10,000 records BIC with 8 threads and BDeu with 1 and 8, with 100,000 records
BDeu with 8 threads; every other configuration runs at every thread count.
The whole grid takes about 12 minutes on an 8-core machine; --quick runs the
two smaller data sets (about 1.5 minutes).

--memory measures the AD-tree at the default rMin of 5 against rMin = N / 20:
BIC, limit 3, one thread, on 20 variables x 10,000 records, 30 x 10,000 and
20 x 100,000. Each run is limited to --cap GiB of address space (default 8)
and --timeout seconds (default 900); a run that exceeds either is reported as
such. Reported per run: the time scorecalc reports itself (reading the data,
building the tree, scoring; without freeing the tree at the end), wall and
CPU time of the whole process, peak resident memory, and whether the pss
file equals that of the other rMin. About a minute in all.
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
    argv = [scorecalc, data, out + ".pss", out + ".h", "-s", "-f", function,
            "-p", str(limit), "-u", str(threads), "-m", str(rmin)]
    start = time.monotonic()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError("scorecalc failed (%d): %s" % (code, err.decode("utf-8", "replace")))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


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


def main():
    args = sys.argv[1:]
    bindir = os.path.join(HERE, "..", "build", "release", "bin")
    quick = False
    memory_mode = False
    cap_gib = 8.0
    timeout = 900.0
    rmin_override = None
    while args:
        a = args.pop(0)
        if a == "--quick":
            quick = True
        elif a == "--rMin":
            rmin_override = int(args.pop(0))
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
