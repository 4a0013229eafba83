#!/usr/bin/env python3
"""Writes a data set sampled from a random discrete Bayesian network.

usage: make_data.py OUT.csv --variables N --records R [--seed S]
                    [--maxParents 3] [--minValues 2] [--maxValues 4]

Variable i (named X<i>, the last one Class) takes minValues .. maxValues values and up
to maxParents parents among the variables before it; every row of its
conditional table is drawn from a flat Dirichlet distribution. Records are
drawn by ancestral sampling. The file has a header line of names; values are
written as v0, v1, ...
"""
import argparse
import random


def dirichlet(rng, k):
    weights = [rng.gammavariate(1.0, 1.0) for _ in range(k)]
    total = sum(weights)
    return [w / total for w in weights]


def cumulative(probabilities):
    out, running = [], 0.0
    for p in probabilities:
        running += p
        out.append(running)
    out[-1] = 1.0
    return out


def make_network(rng, n, max_parents, min_values, max_values):
    network = []
    for i in range(n):
        card = rng.randint(min_values, max_values)
        parents = sorted(rng.sample(range(i), min(i, rng.randint(0, max_parents))))
        rows = 1
        for p in parents:
            rows *= network[p][0]
        table = [cumulative(dirichlet(rng, card)) for _ in range(rows)]
        network.append((card, parents, table))
    return network


def sample(rng, network):
    row = []
    for card, parents, table in network:
        index = 0
        for p in reversed(parents):
            index = index * network[p][0] + row[p]
        u = rng.random()
        cum = table[index]
        value = 0
        while value < card - 1 and u > cum[value]:
            value += 1
        row.append(value)
    return row


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--variables", type=int, required=True)
    parser.add_argument("--records", type=int, required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--maxParents", type=int, default=3)
    parser.add_argument("--minValues", type=int, default=2)
    parser.add_argument("--maxValues", type=int, default=4)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    network = make_network(rng, args.variables, args.maxParents, args.minValues, args.maxValues)
    names = ["X%d" % i for i in range(args.variables - 1)] + ["Class"]
    with open(args.out, "w") as out:
        out.write(",".join(names) + "\n")
        for _ in range(args.records):
            out.write(",".join("v%d" % v for v in sample(rng, network)) + "\n")


if __name__ == "__main__":
    main()
