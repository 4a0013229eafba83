#!/usr/bin/env python3
"""Interrupts runs of every program with every signal that ends a run, at
random moments, and checks what each run leaves behind: no work file (work
directories, temporary outputs, part or layer files) and no partial output.

    python3 tools/interrupt_stress.py [--runs 200] [--programs all] [--signals all]
                                      [--jobs 1] [--bin build/release/bin]
                                      [--data bench/data/satellite.csv] [--columns 20]
                                      [--seed 1] [--references 3]

The data file (comma-separated, a header line, the class last) gives every
program its input:
  scorecalc    reads the data widened to 64 columns by repeating its
               features (8 threads, at most 2 parents) and writes its pss, h
               and time files;
  bfselect     reads the data with its records repeated 8 times and writes
               its h and time files;
  the searches read scores (`scorecalc -f BIC -p 3`) of the data cut to its
               first --columns - 1 features and the class (0: all of them)
               and an h file of -1 entries, and write their net and time
               files, depthsnap also its numbered snapshots of the net file
               (-n) and its timeline (-x); the layered searches keep few sets
               in memory, so their layers go to files and are merged.

An output present after a run must be complete: the pss, h and net files and
every snapshot byte for byte those of an uninterrupted run; the snapshots
present numbered 0, 1, ... without a gap; a time or timeline file made of
whole lines that, timer figures aside, begin the uninterrupted run's; and
depthsnap's timeline holds an entry for every snapshot but perhaps the last.
A run that finishes before its signal must leave every output complete.

Every run gets a signal drawn from --signals (names such as QUIT, SIGUSR1 or
RTMIN+3, or "all": every signal the programs take to remove their files
first; the faults a sanitizer reports itself are left out for sanitizer
builds) after a delay drawn up to the median time of --references
uninterrupted runs. Each program runs until --runs runs were ended by their
signal (at most 3 * --runs runs), --jobs of them at once, each in a directory
of its own. Prints, per program, how many runs were ended by their signal
(and by how many different signals), how many finished first, and every
failure; exits 1 on any failure.
"""

import argparse
import os
import random
import re
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The signals whose default action ends a run and that the programs take to
# remove their files first (SIGXFSZ they ignore: a write beyond the file-size
# limit fails as an error).
ASYNCHRONOUS = ["SIGHUP", "SIGINT", "SIGQUIT", "SIGTERM", "SIGPIPE", "SIGALRM", "SIGVTALRM", "SIGPROF",
                "SIGUSR1", "SIGUSR2", "SIGXCPU", "SIGIO", "SIGSTKFLT", "SIGPWR"]
FAULTS = ["SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT", "SIGTRAP", "SIGSYS"]
# Faults that AddressSanitizer takes and reports as errors itself.
SANITIZER_FAULTS = ["SIGSEGV", "SIGBUS", "SIGFPE"]
# The numbers of the signals the signal module may not name.
NUMBERS = {"SIGSTKFLT": 16, "SIGPWR": 30}

SEARCHES = ["layersearch", "layersweep", "rootedsweep", "depthsearch", "depthsnap", "depthnobound",
            "depthquiet", "topscore", "ncpfirst", "scorefirst"]
PROGRAMS = ["scorecalc", "bfselect"] + SEARCHES

TIMER_FIGURES = re.compile(r"[0-9.]+|n/a")


def signal_number(name):
    name = name.upper()
    if not name.startswith("SIG"):
        name = "SIG" + name
    match = re.fullmatch(r"SIGRTM(IN|AX)([+-][0-9]+)?", name)
    if match:
        base = signal.SIGRTMIN if match.group(1) == "IN" else signal.SIGRTMAX
        number = int(base) + int(match.group(2) or 0)
        if not signal.SIGRTMIN <= number <= signal.SIGRTMAX:
            raise SystemExit("no such real-time signal: %s" % name)
        return number
    if hasattr(signal, name):
        return int(getattr(signal, name))
    if name in NUMBERS:
        return NUMBERS[name]
    raise SystemExit("no such signal: %s" % name)


def signal_name(number):
    if signal.SIGRTMIN <= number <= signal.SIGRTMAX:
        return "SIGRTMIN+%d" % (number - signal.SIGRTMIN)
    for name, value in NUMBERS.items():
        if value == number:
            return name
    return signal.Signals(number).name


def sanitized(binary):
    """Whether the program is built with AddressSanitizer."""
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


def all_signals(sanitizer):
    names = ASYNCHRONOUS + [name for name in FAULTS if not (sanitizer and name in SANITIZER_FAULTS)]
    return [signal_number(name) for name in names] + list(range(signal.SIGRTMIN, signal.SIGRTMAX + 1))


def let_runs_take_every_signal():
    """Sees that a run starts with every signal's default action (a shell
    starts background jobs with SIGINT and SIGQUIT ignored, nohup ignores
    SIGHUP) and none held back. A signal this script ignores gets a handler
    that does nothing instead, which a program started loses; SIGPIPE and
    SIGXFSZ are restored by subprocess itself. No run writes a core file."""
    for number in range(1, signal.NSIG):
        try:
            if signal.getsignal(number) == signal.SIG_IGN and number not in (signal.SIGPIPE, signal.SIGXFSZ):
                signal.signal(number, lambda *_: None)
        except (OSError, ValueError):
            pass
    signal.pthread_sigmask(signal.SIG_SETMASK, [])
    core = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (0, core[1]))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def mask_timers(text):
    """The text with the figures of its timer lines masked."""
    lines = text.decode("utf-8", "replace").split("\n")
    return "\n".join(TIMER_FIGURES.sub("#", line) if "s wall" in line else line for line in lines)


def widen(source, target, columns):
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


def lengthen(source, target, times):
    """Writes `source` with its records repeated `times` times."""
    with open(source) as f:
        lines = [line.rstrip("\r\n") for line in f if line.strip()]
    with open(target, "w") as out:
        out.write(lines[0] + "\n")
        for _ in range(times):
            for line in lines[1:]:
                out.write(line + "\n")


class Program:
    def __init__(self, name, args, inputs, exact, timed=(), snapshots=None, timeline=None):
        self.name = name
        self.args = args
        self.inputs = inputs          # files the run reads
        self.exact = list(exact)      # outputs written whole or not at all
        self.timed = list(timed)      # outputs appended line by line, with timer figures
        self.snapshots = snapshots    # the net file whose numbered snapshots the run writes
        self.timeline = timeline      # the timeline with an entry per snapshot
        self.reference = {}
        self.duration = 0.0

    def outputs(self, directory):
        """The outputs present in `directory`, snapshots included."""
        names = self.exact + self.timed
        if self.snapshots:
            names += [name for name in os.listdir(directory) if re.fullmatch(
                re.escape(self.snapshots) + "[0-9]+", name)]
        return [name for name in names if os.path.exists(os.path.join(directory, name))]

    def snapshot_count(self, names):
        count = 0
        while "%s%d" % (self.snapshots, count) in names:
            count += 1
        return count


def clear(program, directory):
    """Removes everything but the inputs from `directory`."""
    for name in os.listdir(directory):
        if name not in program.inputs:
            path = os.path.join(directory, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)


def run_to_end(program, binary, directory):
    """Runs a program to its end; returns its wall time."""
    start = time.monotonic()
    done = subprocess.run([binary] + program.args, cwd=directory, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise SystemExit("%s %s failed (%d): %s" % (binary, " ".join(program.args), done.returncode,
                                                    done.stderr.decode()))
    return time.monotonic() - start


def check(program, directory, finished, label):
    """The failures of what a run left in `directory`."""
    failures = []
    present = set(program.outputs(directory))
    for name in sorted(os.listdir(directory)):
        if name not in program.inputs and name not in present:
            failures.append("%s: left %s" % (label, name))
    for name in sorted(present):
        content = read(os.path.join(directory, name))
        if name not in program.reference:
            failures.append("%s: %s, which an uninterrupted run does not write" % (label, name))
        elif name in program.timed:
            masked, whole = mask_timers(content), mask_timers(program.reference[name])
            if not (whole.startswith(masked) and (masked == "" or masked.endswith("\n"))):
                failures.append("%s: partial output %s" % (label, name))
            elif finished and masked != whole:
                failures.append("%s: incomplete output %s" % (label, name))
        elif content != program.reference[name]:
            failures.append("%s: partial output %s" % (label, name))
    if program.snapshots:
        count = program.snapshot_count(present)
        extra = [name for name in present if name.startswith(program.snapshots) and name != program.snapshots
                 and int(name[len(program.snapshots):]) >= count]
        if extra:
            failures.append("%s: snapshots after a gap: %s" % (label, " ".join(sorted(extra))))
        if program.timeline:
            path = os.path.join(directory, program.timeline)
            entries = read(path).count(b"new solution: ") if os.path.exists(path) else 0
            if not count - 1 <= entries <= count:
                failures.append("%s: %d timeline entries for %d snapshots" % (label, entries, count))
    if finished:
        for name in program.reference:
            if name not in present:
                failures.append("%s: finished without %s" % (label, name))
    return failures


class Run:
    def __init__(self, number, directory, process, signal_number, delay):
        self.number = number
        self.directory = directory
        self.process = process
        self.signal = signal_number
        self.delay = delay
        self.started = time.monotonic()
        self.sent = False


def stress(program, binary, directories, runs, references, signals, rng):
    """Times `references` uninterrupted runs (their outputs are the
    reference), then runs the program, len(directories) runs at once, until
    `runs` runs were ended by their signal (at most 3 * `runs` runs); returns
    (interrupted, signals that ended runs, finished, failures)."""
    first = directories[0]
    times = []
    for _ in range(references):
        clear(program, first)
        times.append(run_to_end(program, binary, first))
    program.duration = statistics.median(times)
    program.reference = {name: read(os.path.join(first, name)) for name in program.outputs(first)}
    # A run ends in a few multiples of an uninterrupted run's time, or hangs.
    limit = 60 + 20 * program.duration
    interrupted = finished = started = 0
    ended_by = set()
    failures = []
    active = []
    free = list(directories)
    while active or (interrupted + len(active) < runs and started < 3 * runs):
        while free and interrupted + len(active) < runs and started < 3 * runs:
            directory = free.pop()
            clear(program, directory)
            started += 1
            process = subprocess.Popen([binary] + program.args, cwd=directory, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            active.append(Run(started, directory, process, rng.choice(signals),
                              rng.uniform(0.0, program.duration)))
        now = time.monotonic()
        for run in list(active):
            if not run.sent and now - run.started >= run.delay:
                run.process.send_signal(run.signal)
                run.sent = True
            label = "%s run %d (%s after %.3f s)" % (program.name, run.number, signal_name(run.signal),
                                                   run.delay)
            status = run.process.poll()
            if status is None and now - run.started > limit:
                run.process.kill()
                status = run.process.wait()
                failures.append("%s: did not end" % label)
            if status is None:
                continue
            active.remove(run)
            if status == -run.signal:
                interrupted += 1
                ended_by.add(run.signal)
            elif status == 0:
                finished += 1
            else:
                failures.append("%s: status %d" % (label, status))
            failures += check(program, run.directory, status == 0, label)
            clear(program, run.directory)
            free.append(run.directory)
        time.sleep(0.002)
    return interrupted, ended_by, finished, failures


def make_programs(base, data, columns, binary):
    """Writes every program's inputs into a directory of its own under
    `base`; returns (program, directory) pairs."""
    def directory(name):
        path = os.path.join(base, name)
        os.mkdir(path)
        return path

    scoring = directory("scorecalc")
    widen(data, os.path.join(scoring, "data64.csv"), 64)
    selecting = directory("bfselect")
    lengthen(data, os.path.join(selecting, "long.csv"), 8)
    search = directory("search")
    with open(data) as f:
        columns = columns or len(f.readline().split(","))
    widen(data, os.path.join(search, "data.csv"), columns)
    subprocess.run([binary("scorecalc"), "data.csv", "scores.pss", "scores.h", "--hasHeader", "-f", "BIC",
                    "-p", "3"], cwd=search, check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(search, "all.h"), "w") as f:
        f.write(",".join(["-1"] * columns) + "\n")

    searched = ["scores.pss", "all.h"]
    layered = ["-a", "4", "-n", "out.net", "-t", "time.txt"]
    depth = ["-n", "out.net", "-t", "time.txt"]
    programs = [
        (Program("scorecalc", ["data64.csv", "out.pss", "out.h", "--hasHeader", "-u", "8", "-p", "2", "-m", "100",
                               "-t", "time.txt"],
                 ["data64.csv"], ["out.pss", "out.h"], ["time.txt"]), scoring),
        (Program("bfselect", ["long.csv", "out.h", "-t", "time.txt"], ["long.csv"], ["out.h"], ["time.txt"]),
         selecting),
        (Program("layersearch", searched + ["d", "-m", "20000"] + layered, searched, ["out.net"], ["time.txt"]),
         search),
        (Program("layersweep", ["scores.pss", "d", "-m", "50000"] + layered, searched, ["out.net"],
                 ["time.txt"]), search),
        (Program("rootedsweep", ["scores.pss", "d", "-m", "20000"] + layered, searched, ["out.net"],
                 ["time.txt"]), search),
        (Program("depthsnap", searched + ["d", "-x", "timeline.txt"] + depth, searched, ["out.net"],
                 ["time.txt", "timeline.txt"], snapshots="out.net", timeline="timeline.txt"), search),
    ]
    for name in ["depthsearch", "depthnobound", "depthquiet", "topscore", "ncpfirst", "scorefirst"]:
        programs.append((Program(name, searched + ["d"] + depth, searched, ["out.net"], ["time.txt"]), search))
    return programs


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=200, help="runs per program to end by their signal")
    parser.add_argument("--programs", default="all", help="comma-separated names, or all")
    parser.add_argument("--signals", default="all", help="comma-separated names (QUIT, SIGUSR1, RTMIN+3), or all")
    parser.add_argument("--jobs", type=int, default=1, help="runs at once")
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "release", "bin"))
    parser.add_argument("--data", default=os.path.join(ROOT, "bench", "data", "satellite.csv"))
    parser.add_argument("--columns", type=int, default=20,
                        help="variables of the searches' data: its first features and the class (0: all)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--references", type=int, default=3,
                        help="uninterrupted runs that time a run (the median is taken)")
    options = parser.parse_args()
    rng = random.Random(options.seed)
    binary = lambda name: os.path.join(os.path.abspath(options.bin), name)
    chosen = PROGRAMS if options.programs == "all" else options.programs.split(",")
    for name in chosen:
        if name not in PROGRAMS:
            raise SystemExit("no such program: %s" % name)
    sanitizer = sanitized(binary("scorecalc"))
    if options.signals == "all":
        signals = all_signals(sanitizer)
        if sanitizer:
            print("AddressSanitizer build: %s left out (the sanitizer reports them)" % ", ".join(SANITIZER_FAULTS))
    else:
        signals = [signal_number(name) for name in options.signals.split(",")]
    let_runs_take_every_signal()

    base = tempfile.mkdtemp(prefix="interrupt-stress-")
    try:
        failed = False
        for program, inputs in make_programs(base, options.data, options.columns, binary):
            if program.name not in chosen:
                continue
            directories = []
            for k in range(max(1, options.jobs)):
                directory = os.path.join(base, "%s-%d" % (program.name, k))
                os.mkdir(directory)
                for name in program.inputs:
                    os.link(os.path.join(inputs, name), os.path.join(directory, name))
                directories.append(directory)
            interrupted, ended_by, finished, failures = stress(
                program, binary(program.name), directories, options.runs, max(1, options.references), signals, rng)
            print("%-12s one run %.2f s: %4d runs ended by their signal (%d signals), %4d finished before it, "
                  "%d failures" % (program.name, program.duration, interrupted, len(ended_by), finished,
                                   len(failures)), flush=True)
            for failure in failures:
                print("  " + failure, flush=True)
            failed = failed or bool(failures)
            for directory in directories:
                shutil.rmtree(directory)
        return 1 if failed else 0
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
