// The benchmark's baseline for the search programs: a plain dynamic program
// over variable sets, written for the benchmark alone and sharing no code
// with the suite.
//
// usage: search_baseline SCOREFILE
//
// Reads a pss file, then computes over every order that starts with the class
// (the last variable) two minima, each feature taking its cheapest stored
// parent set among the variables before it:
//   least NCP         sum over features of (r_v - 1) x prod r_p over its
//                     parents when the class is one of them, else 0;
//   least total cost  sum over features of the chosen sets' costs (-score).
// One float per set of features for each objective; the best parent set of a
// feature is found by scanning its sets in ascending cost. Prints
// "ncp: %f" and "cost: %f" (FLT_MAX when no order places every feature).
// Handles up to 64 variables (bench files have far fewer).

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ParentSet {
    std::uint64_t mask;
    float cost;
};

struct Variable {
    std::string name;
    long arity = 0;
    std::vector<std::pair<std::vector<std::string>, float> > raw;
    std::vector<ParentSet> sets; // ascending cost
};

[[noreturn]] void fail(const std::string &text) {
    std::fprintf(stderr, "search_baseline: %s\n", text.c_str());
    std::exit(1);
}

std::vector<Variable> readScores(const char *path) {
    std::ifstream in(path);
    if (!in) {
        fail(std::string("cannot open ") + path);
    }
    std::vector<Variable> vars;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) {
            continue;
        }
        if (first == "VAR") {
            vars.emplace_back();
            words >> vars.back().name;
        } else if (first == "META") {
            std::string rest;
            std::getline(words, rest);
            std::string::size_type eq = rest.find('=');
            if (eq == std::string::npos || vars.empty()) {
                continue;
            }
            std::string key = rest.substr(0, eq);
            key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
            if (key == "arity") {
                vars.back().arity = std::atol(rest.c_str() + eq + 1);
            }
        } else if (!vars.empty()) {
            std::vector<std::string> parents;
            std::string p;
            while (words >> p) {
                parents.push_back(p);
            }
            vars.back().raw.emplace_back(parents, -std::strtof(first.c_str(), nullptr));
        }
    }
    if (vars.empty() || vars.size() > 64) {
        fail("the score file must have 1 to 64 variables");
    }
    std::map<std::string, int> index;
    for (std::size_t i = 0; i < vars.size(); i++) {
        index[vars[i].name] = static_cast<int>(i);
    }
    for (Variable &v : vars) {
        for (const auto &entry : v.raw) {
            std::uint64_t mask = 0;
            for (const std::string &name : entry.first) {
                auto it = index.find(name);
                if (it == index.end()) {
                    fail("unknown parent " + name);
                }
                mask |= std::uint64_t(1) << it->second;
            }
            v.sets.push_back(ParentSet{mask, entry.second});
        }
        v.raw.clear();
        std::stable_sort(v.sets.begin(), v.sets.end(),
                         [](const ParentSet &a, const ParentSet &b) { return a.cost < b.cost; });
    }
    return vars;
}

// The cheapest stored set of v inside `allowed`; null when none fits.
const ParentSet *best(const Variable &v, std::uint64_t allowed) {
    for (const ParentSet &s : v.sets) {
        if ((s.mask & ~allowed) == 0) {
            return &s;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: search_baseline SCOREFILE\n");
        return 2;
    }
    const std::vector<Variable> vars = readScores(argv[1]);
    const int n = static_cast<int>(vars.size());
    const int f = n - 1; // features 0 .. f-1, the class is variable f
    const std::uint64_t classBit = std::uint64_t(1) << f;
    const std::size_t sets = std::size_t(1) << f;
    std::vector<float> ncp(sets, FLT_MAX);
    std::vector<float> cost(sets, FLT_MAX);
    ncp[0] = 0.0f;
    cost[0] = 0.0f;
    for (std::size_t S = 1; S < sets; S++) {
        float bestNcp = FLT_MAX;
        float bestCost = FLT_MAX;
        for (int v = 0; v < f; v++) {
            const std::size_t bit = std::size_t(1) << v;
            if (!(S & bit)) {
                continue;
            }
            const std::size_t before = S & ~bit;
            const ParentSet *pa = best(vars[v], before | classBit);
            if (pa == nullptr) {
                continue;
            }
            if (ncp[before] < FLT_MAX) {
                float step = 0.0f;
                if (pa->mask & classBit) {
                    float product = 1.0f;
                    for (int p = 0; p < n; p++) {
                        if (p != v && (pa->mask >> p & 1)) {
                            product *= static_cast<float>(vars[p].arity);
                        }
                    }
                    step = (static_cast<float>(vars[v].arity) - 1.0f) * product;
                }
                bestNcp = std::min(bestNcp, ncp[before] + step);
            }
            if (cost[before] < FLT_MAX) {
                bestCost = std::min(bestCost, cost[before] + pa->cost);
            }
        }
        ncp[S] = bestNcp;
        cost[S] = bestCost;
    }
    std::printf("ncp: %f\ncost: %f\n", ncp[sets - 1], cost[sets - 1]);
    return 0;
}
