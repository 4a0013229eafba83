/*
 * Shared helpers for tests that run the depth-first programs as separate processes: fixed score
 * texts, random h lines and problems, and parsing and checking of a finished run. runDepthFirst
 * and runGolden write the score text and the h line into a directory and start the program there.
 * readDepthFirstRun then collects the written files and scans standard output line by line,
 * keeping the last value of each reported quantity and counting repeated lines. The expect helpers
 * check a DepthFirstRun built by readDepthFirstRun against the problem.
 */
#include "support/DepthFirstPrograms.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace testsupport {

// Each VAR block gives the arity, the values, then one line per stored parent set: its number
// followed by the parents' names. The class C comes last.
const char *const THREE_VARIABLES = R"(META pss_version = 0.1
META input_file=x.csv
META num_records=100
META parent_limit=2
META score_type=bic
META ess=1

VAR A
META arity=2
META values=a b
-10.5
-4.25 C
-6.0 B

VAR B
META arity=3
META values=a b c
-9.0
-5.5 C
-3.0 A C

VAR C
META arity=2
META values=x y
-1.0

)";

const char *const FOUR_VARIABLES = R"(META pss_version = 0.1
META input_file=x.csv
META num_records=100
META parent_limit=2
META score_type=bic
META ess=1

VAR F0
META arity=2
META values=a b
-10
-2 C
-1 F1 C

VAR F1
META arity=3
META values=a b c
-9
-3 C
-5 F0

VAR F2
META arity=2
META values=a b
-8
-1 C
-4 F0 F1

VAR C
META arity=2
META values=x y
-1

)";

// B stores only {C}, so it can be placed only after the class.
const char *const TIED_VARIABLES = R"(META pss_version = 0.1

VAR A
META arity=2
META values=a b
-1.5

VAR B
META arity=2
META values=a b
-2.5 C

VAR D
META arity=2
META values=a b
-4

VAR C
META arity=2
META values=x y
-1

)";

// boost::to_string writes the highest index first, so bit 0 is the rightmost character.
std::string bitString(const Set &set) {
    std::string s;
    boost::to_string(set, s);
    return s;
}

std::string randomHLine(std::uint32_t seed, int n) {
    // Each seed maps to a fixed generator state, so the same seed and n always give the same line.
    std::mt19937 rng(seed * 7919u + 13u);
    std::uniform_int_distribution<int> entry(-1, 6);
    std::string s;
    for (int i = 0; i < n; i++) {
        // The last variable is the class, which is always written as -1.
        const int e = i == n - 1 ? -1 : entry(rng);
        s += (i == 0 ? "" : ",") + std::to_string(e);
    }
    return s;
}

void PrintTo(const RandomProblems &c, std::ostream *os) { *os << c.name; }

ScoreProblem withClassEmptySet(ScoreProblem p) {
    std::vector<std::pair<Set, float> > &sets = p.sets[static_cast<std::size_t>(p.n - 1)];
    for (const std::pair<Set, float> &entry : sets) {
        if (entry.first.none()) {
            return p;
        }
    }
    // The empty set is appended only when no stored set of the class is empty, so an existing
    // empty set keeps its own cost.
    sets.push_back(std::make_pair(Set(static_cast<std::size_t>(p.n)), 1.0f));
    return p;
}

ScoreProblem problemOf(const RandomProblems &c, std::uint32_t seed) {
    FixtureOptions options = fixtureOptionsFor(seed, c.n);
    // The row's flag overrides whatever fixtureOptionsFor chose for this seed.
    options.emptySetAlways = c.emptySetAlways;
    return withClassEmptySet(randomProblem(seed, options));
}

DepthFirstRun readDepthFirstRun(const RunResult &run, const TempDir &dir, int n, const std::string &parentLabel) {
    DepthFirstRun o;
    o.run = run;
    o.files = dir.list();
    o.netFileWritten = fileExists(dir.file("net.csv"));
    o.netFile = readFile(dir.file("net.csv"));
    o.timeFile = readFile(dir.file("time.txt"));
    std::vector<std::string> out = splitLines(o.run.out);
    for (std::size_t i = 0; i < out.size(); i++) {
        const std::string &line = out[i];
        if (startsWith(line, "New solution: ")) {
            // 14 is the length of "New solution: ", so atof reads the number after it; later lines
            // overwrite earlier ones, keeping the last incumbent.
            o.lastSolution = std::atof(line.c_str() + 14);
        } else if (startsWith(line, "Beginning search iteration: ")) {
            o.iterations++;
        } else if (startsWith(line, "branch and bound")) {
            o.boundLines++;
            // Only the bare line counts as a prune; lines that carry a set after the words count
            // only in boundLines.
            if (line == "branch and bound") {
                o.prunes++;
            }
        } else if (startsWith(line, "cost: ")) {
            o.cost = std::atof(line.c_str() + 6);
        } else if (startsWith(line, "Found solution: ")) {
            o.found = std::atof(line.c_str() + 16);
        } else if (line == "learned network") {
            // Each network line clears the matrix, so it holds the rows after the last "learned
            // network". With fewer than n lines left it is shorter, which expectOneNetwork's size
            // check reports.
            o.networks++;
            o.matrix.clear();
            for (std::size_t r = i + 1; r < out.size() && r <= i + static_cast<std::size_t>(n); r++) {
                o.matrix.push_back(out[r]);
            }
        }
    }
    o.parents = parseParentLines(o.run.out, n, parentLabel);
    return o;
}

DepthFirstRun runDepthFirst(const std::string &program, const std::string &pss, const std::string &hLine,
                            int n, const std::string &parentLabel) {
    TempDir dir;
    dir.write("scores.pss", pss);
    // The h file holds the line followed by a newline.
    dir.write("h.txt", hLine + "\n");
    // The file names are relative, because the program runs inside the directory.
    RunResult run = runProgram(program, {"scores.pss", "h.txt", "data", "-n", "net.csv", "-t", "time.txt"},
                               dir.path());
    return readDepthFirstRun(run, dir, n, parentLabel);
}

GoldenRun runGolden(const std::string &program, const TempDir &dir, const std::string &pss,
                    const std::string &hLine) {
    dir.write("scores.pss", pss);
    dir.write("h.txt", hLine + "\n");
    GoldenRun g;
    g.run = runProgram(program, {"scores.pss", "h.txt", "data", "-t", "time.txt"}, dir.path());
    // Timer values are masked in both outputs so that golden comparisons do not depend on run
    // time.
    g.out = maskTimes(g.run.out);
    g.timeFile = maskTimes(readFile(dir.file("time.txt")));
    return g;
}

void expectNoCompleteNetwork(const DepthFirstRun &o, const std::string &label) {
    EXPECT_EQ(1, o.run.status) << label;
    EXPECT_NE(std::string::npos, o.run.err.find("No complete network")) << label << o.run.err;
}

void expectOneNetwork(const DepthFirstRun &o, int n, int prunes, const std::string &label) {
    ASSERT_EQ(static_cast<std::size_t>(n), o.matrix.size()) << label;
    std::vector<std::string> rows = splitLines(o.netFile);
    ASSERT_EQ(static_cast<std::size_t>(n), rows.size()) << label;
    for (int r = 0; r < n; r++) {
        std::string expectedRow, expectedCsv;
        for (int c = 0; c < n; c++) {
            // Row r, column c is 1 when variable r is a parent of c: rows are parents and columns
            // are children, in both the matrix and the net file.
            const char bit = o.parents[c][r] ? '1' : '0';
            expectedRow += bit;
            expectedCsv += (c > 0 ? "," : "") + std::string(1, bit);
        }
        EXPECT_EQ(expectedRow, o.matrix[r]) << label << " matrix row " << r;
        EXPECT_EQ(expectedCsv, rows[r]) << label << " net file row " << r;
    }
    EXPECT_TRUE(o.parents[n - 1].none()) << label << ": the class takes no parents";
    // rfind finds the last "num_prune: " in the time file, and the expected text requires that
    // line, with a single newline, to end the file.
    EXPECT_EQ("num_prune: " + std::to_string(prunes) + "\n",
              o.timeFile.substr(o.timeFile.rfind("num_prune: "))) << label;
}

const std::vector<std::vector<std::string> > HELP_COMMAND_LINES = {
    {}, {"--help"}, {"missing.pss", "missing.h", "data", "-h"}};

void expectDepthFirstHelp(const RunResult &r, const std::string &program) {
    EXPECT_EQ(0, r.status) << program << r.err;
    // A find result of 0 means the caption starts the output, not merely appears in it.
    EXPECT_EQ(0u, r.out.find("Learn an optimal Bayesian network using DFBnB.  Example usage: ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(program + " iris.pss")) << r.out;
}

void expectConsistentNetwork(const ScoreProblem &p, const DepthFirstRun &o, const std::string &label) {
    ASSERT_EQ(0, o.run.status) << label << "\n" << o.run.err;
    ASSERT_NO_FATAL_FAILURE(expectOneNetwork(o, p.n, o.prunes, label));
    // The comparison is exact: the last reported incumbent must equal the NCP recomputed from the
    // printed parent sets.
    EXPECT_EQ(o.lastSolution, networkNcp(p, o.parents)) << label << "\n" << o.run.out;
    const double cost = networkCost(p, o.parents);
    // networkCost gives infinity when some printed parent set is not stored, which ends the check
    // before the near comparison.
    ASSERT_NE(std::numeric_limits<double>::infinity(), cost) << label << ": a printed parent set is not stored";
    // The tolerance is relative for costs above 1 and an absolute 1e-6 below; for example, a cost
    // of 250 allows 2.5e-4.
    EXPECT_NEAR(cost, o.cost, 1e-6 * std::max(1.0, cost)) << label;
}

} // namespace testsupport
