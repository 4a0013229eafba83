#!/usr/bin/env python3
"""Writes a synthetic pss file and an h file of n variables (the class last).

Every variable stores the empty parent set and a few random parent sets of
one to three members; sets that hold the class tend to score better, so that
the NCP objective has something to trade off. Deterministic for a seed.

With --independent every variable stores the empty parent set alone, as the
scores of independent variables keep it after pruning.

usage: make_scores.py N SEED OUT_PREFIX [--marked] [--independent]
  writes OUT_PREFIX.pss and OUT_PREFIX.h (all -1, or with --marked the
  number of values of every other feature)
"""
import random
import sys


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    n, seed, prefix = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    marked = "--marked" in sys.argv[4:]
    independent = "--independent" in sys.argv[4:]
    rng = random.Random(seed)
    names = ["X%d" % v for v in range(n - 1)] + ["Class"]
    arity = [rng.randint(2, 4) for _ in range(n)]
    lines = ["META pss_version = 0.1", "META input_file=synthetic.csv",
             "META num_records=1000", "META parent_limit=3", "META score_type=bic",
             "META ess=1", ""]
    for v in range(n):
        lines.append("VAR %s" % names[v])
        lines.append("META arity=%d" % arity[v])
        lines.append("META values=%s" % " ".join("v%d" % k for k in range(arity[v])))
        base = -rng.uniform(500, 1000)
        lines.append("%.6f" % base)
        others = [u for u in range(n) if u != v]
        seen = set()
        for _ in range(0 if independent else 3 * n):
            size = rng.randint(1, 3)
            parents = tuple(sorted(rng.sample(others, size)))
            if parents in seen:
                continue
            seen.add(parents)
            gain = rng.uniform(0, 120) * size
            if n - 1 in parents:
                gain += rng.uniform(0, 150)
            lines.append("%.6f %s" % (base + gain, " ".join(names[p] for p in parents)))
        lines.append("")
    with open(prefix + ".pss", "w") as out:
        out.write("\n".join(lines) + "\n")
    entries = [arity[v] if marked and v % 2 == 0 and v < n - 1 else -1 for v in range(n)]
    with open(prefix + ".h", "w") as out:
        out.write(",".join(str(e) for e in entries) + "\n")


if __name__ == "__main__":
    main()
