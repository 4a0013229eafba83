// topscore, ncpfirst and scorefirst: exact results against the independent
// lexicographic checker (tests/support/SearchChecker.h), the depth-first
// stage's leaf traces and the third stage's texts, the edge cases (one
// variable, no complete network), work files, output files and the command
// line.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <regex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "search/DepthFirstSearch.h"
#include "search/TwoObjective.h"
#include "support/CaptureOutput.h"
#include "support/DepthFirstPrograms.h"
#include "support/SearchChecker.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

const double INF = std::numeric_limits<double>::infinity();

// One run of a program on a problem, with what it printed and wrote; the two
// two-stage programs label their parent lines "varaible_".
DepthFirstRun runOn(const std::string &program, const std::string &pss, const std::string &hLine, int n) {
    return runDepthFirst(program, pss, hLine, n, program == "topscore" ? "variable_" : "varaible_");
}

// The matrix, the net file and the parent lines describe one network; the
// class has no parents; the time file ends with the prune count; no work file
// is left.
void expectConsistentOutput(const std::string &program, const ScoreProblem &p, const DepthFirstRun &o,
                            const std::string &label) {
    ASSERT_EQ(0, o.run.status) << label << "\n" << o.run.err;
    const int n = p.n;
    // Only ncpfirst's stage prints a line per recorded leaf, and its bound
    // line carries the expanded node's set.
    const std::string set = "[01]{" + std::to_string(n) + "}";
    const std::regex push("[134]push: " + set + " leaf: [0-9]+");
    const std::regex bound(program == "ncpfirst" ? "branch and bound" + set : "branch and bound");
    for (const std::string &line : splitLines(o.run.out)) {
        if (line.find("push: ") != std::string::npos) {
            EXPECT_TRUE(program == "ncpfirst" && std::regex_match(line, push)) << label << ": " << line;
        } else if (startsWith(line, "branch and bound")) {
            EXPECT_TRUE(std::regex_match(line, bound)) << label << ": " << line;
        }
    }
    EXPECT_EQ(1, o.networks) << label;
    ASSERT_NO_FATAL_FAILURE(expectOneNetwork(o, n, o.boundLines, label));
    const std::vector<std::string> expectedFiles = {"h.txt", "net.csv", "scores.pss", "time.txt"};
    EXPECT_EQ(expectedFiles, o.files) << label;
}

FixtureOptions optionsFor(std::uint32_t seed, int n, bool manyTies, bool emptySetAlways) {
    FixtureOptions options = fixtureOptionsFor(seed, n);
    options.manyTies = manyTies;
    options.emptySetAlways = emptySetAlways;
    return options;
}

// Makes an h file whose NCP bound is a lower bound for the problem: the
// features it marks (about half) keep only stored sets that contain the class
// (the class alone is added when none does), so each of them costs at least
// r_C x (r_i - 1) wherever it is placed.
std::vector<int> admissibleHFile(std::uint32_t seed, ScoreProblem &p) {
    std::mt19937 rng(seed * 2654435761u + 7u);
    std::vector<int> entries(static_cast<std::size_t>(p.n), -1);
    const int c = p.n - 1;
    for (int v = 0; v < c; v++) {
        if (rng() % 2 == 0) {
            continue;
        }
        std::vector<std::pair<Set, float> > kept;
        float highest = 0;
        for (const auto &entry : p.sets[v]) {
            highest = std::max(highest, entry.second);
            if (entry.first[c]) {
                kept.push_back(entry);
            }
        }
        if (kept.empty()) {
            Set classOnly(p.n);
            classOnly.set(c);
            kept.push_back(std::make_pair(classOnly, highest + 1));
        }
        p.sets[v] = kept;
        entries[v] = p.cardinalities[v];
    }
    return entries;
}

struct ExactCase {
    const char *name;
    int n;
    std::uint32_t firstSeed;
    std::uint32_t seeds;
    bool manyTies;
    bool emptySetAlways;
};

void PrintTo(const ExactCase &c, std::ostream *os) { *os << c.name; }

const auto EXACT_CASES = ::testing::Values(
    ExactCase{"n2", 2, 1, 6, true, true}, ExactCase{"n3", 3, 10, 15, true, true},
    ExactCase{"n4", 4, 100, 20, true, true}, ExactCase{"n5", 5, 200, 25, true, true},
    ExactCase{"n6", 6, 300, 25, true, true}, ExactCase{"n7", 7, 400, 15, true, true},
    ExactCase{"n5distinct", 5, 500, 15, false, true}, ExactCase{"n6distinct", 6, 600, 10, false, true},
    ExactCase{"n4sparse", 4, 700, 15, true, false}, ExactCase{"n6sparse", 6, 800, 15, true, false});

class Exact : public ::testing::TestWithParam<ExactCase> {};

// topscore: "cost:" is the least total cost of the features' parent sets over
// the orders that start with the class, equals the last incumbent, and is the
// cost of the printed network. Problems without the empty parent set may have
// no network at all.
TEST_P(Exact, TopscoreFindsTheLeastTotalCost) {
    const ExactCase &c = GetParam();
    for (std::uint32_t seed = c.firstSeed; seed < c.firstSeed + c.seeds; seed++) {
        const ScoreProblem p = withClassEmptySet(randomProblem(seed, optionsFor(seed, c.n, c.manyTies, c.emptySetAlways)));
        const std::string label = std::string(c.name) + " seed " + std::to_string(seed);
        const CheckerResult best = minimumCost(p);
        const DepthFirstRun o = runOn("topscore", p.toPss(), allMinusOne(p.n), p.n);
        if (best.value == INF) {
            expectNoCompleteNetwork(o, label);
            EXPECT_FALSE(o.netFileWritten) << label;
            continue;
        }
        expectConsistentOutput("topscore", p, o, label);
        EXPECT_EQ(best.value, o.cost) << label << "\n" << o.run.out;
        EXPECT_EQ(best.value, o.lastSolution) << label;
        EXPECT_EQ(best.value, networkCost(p, o.parents)) << label;
    }
}

// With costs that single precision does not hold exactly, the incumbent's
// value and the printed network's "cost:" are the same sum in the same order:
// they agree to the last printed digit, and the network is the least total
// cost up to rounding.
TEST(Topscore, IncumbentAndCostAgreeWithInexactCosts) {
    for (std::uint32_t seed = 1; seed <= 40; seed++) {
        FixtureOptions options = fixtureOptionsFor(seed, 4 + static_cast<int>(seed % 4));
        options.decimalCosts = true;
        options.emptySetAlways = true;
        const ScoreProblem p = randomProblem(seed + 4000, options);
        const std::string label = "seed " + std::to_string(seed);
        const DepthFirstRun o = runOn("topscore", p.toPss(), allMinusOne(p.n), p.n);
        ASSERT_EQ(0, o.run.status) << label << o.run.err;
        EXPECT_EQ(o.cost, o.lastSolution) << label << "\n" << o.run.out;
        EXPECT_NEAR(minimumCost(p).value, networkCost(p, o.parents), 1e-3) << label;
    }
}

// A two-stage program with its lexicographic checker and its two objectives,
// measured on a network: the one the printed network must reach first, and
// the one "Found solution" reports.
struct TwoStageProgram {
    const char *program;
    CheckerResult (*checker)(const ScoreProblem &);
    double (*first)(const ScoreProblem &, const std::vector<Set> &);
    double (*second)(const ScoreProblem &, const std::vector<Set> &);
};

const TwoStageProgram TWO_STAGE_PROGRAMS[] = {
    {"scorefirst", minimumCostThenNcp, networkCost, networkNcp},
    {"ncpfirst", minimumNcpThenCost, networkNcp, networkCost},
};

// The two-stage programs: the printed network reaches the first objective's
// optimum, and "Found solution" (and the network's value) is the best second
// objective among the orders that reach it. ncpfirst runs with an h file of
// all -1 and with one whose estimate is a lower bound.
TEST_P(Exact, TwoStageProgramsAgreeWithTheLexicographicChecker) {
    const ExactCase &c = GetParam();
    for (std::uint32_t seed = c.firstSeed; seed < c.firstSeed + c.seeds; seed++) {
        ScoreProblem p = withClassEmptySet(randomProblem(seed, optionsFor(seed, c.n, c.manyTies, c.emptySetAlways)));
        const std::string label = std::string(c.name) + " seed " + std::to_string(seed);

        for (const TwoStageProgram &t : TWO_STAGE_PROGRAMS) {
            const CheckerResult best = t.checker(p);
            const DepthFirstRun o = runOn(t.program, p.toPss(), allMinusOne(p.n), p.n);
            const std::string run = label + " " + t.program;
            if (best.value == INF) {
                EXPECT_EQ(1, o.run.status) << run;
                EXPECT_NE(std::string::npos, o.run.out.find("\n\nNo solution found.\n")) << run;
                EXPECT_NE(std::string::npos, o.run.err.find("No complete network")) << run << o.run.err;
                EXPECT_FALSE(o.netFileWritten) << run;
            } else {
                expectConsistentOutput(t.program, p, o, run);
                EXPECT_EQ(best.value, t.first(p, o.parents)) << run << "\n" << o.run.out;
                EXPECT_EQ(best.second, o.found) << run << "\n" << o.run.out;
                EXPECT_EQ(best.second, t.second(p, o.parents)) << run;
                EXPECT_EQ(best.value, o.lastSolution) << run;
            }
        }

        // An admissible h file changes the search, not the result.
        const std::string hLine = hLineOf(admissibleHFile(seed, p));
        const CheckerResult bounded = minimumNcpThenCost(p);
        const DepthFirstRun b = runOn("ncpfirst", p.toPss(), hLine, p.n);
        if (bounded.value != INF) {
            expectConsistentOutput("ncpfirst", p, b, label + " h " + hLine);
            EXPECT_EQ(bounded.value, networkNcp(p, b.parents)) << label << " h " << hLine << "\n" << b.run.out;
            EXPECT_EQ(bounded.second, b.found) << label << " h " << hLine;
            EXPECT_EQ(bounded.value, b.lastSolution) << label << " h " << hLine;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RandomProblems, Exact, EXACT_CASES, ::testing::PrintToStringParamName());


const std::string BANNER = "Bremwick, DFBnB\n"
                           "Dataset: 'scores.pss'\n"
                           "Net file: ''\n"
                           "Reading score cache: 'scores.pss'\n"
                           "Creating sparse parent graphs\n"
                           "Creating bitset data structures\n"
                           "Initializing search variables\n"
                           "Beginning search iteration: 1, nodes to repair: 1, nodes expanded: 0\n";

// The score stage of topscore and scorefirst on FOUR_VARIABLES: the first
// descent finds 6; 1010 then gives 5 through its exact estimate after the goal
// was reached again 2^21 float steps cheaper (a repair); the goal's ties are
// recorded, and 1100 and the goal are expanded again in the second iteration.
const std::string SCORE_STAGE = BANNER + TIMER_LINE +
                                "layer: 0\n"
                                "U->getSubnetwork(): 1111\n"
                                "U->getSubnetwork(): 1101\n"
                                "U->getSubnetwork(): 1100\n"
                                "U->getSubnetwork(): 1000\n"
                                "new solution: 1000\n"
                                "New solution: 6.000000, nodes expanded: 4\n" +
                                TIMER_LINE +
                                "U->getSubnetwork(): 1001\n"
                                "U->getSubnetwork(): 1110\n"
                                "U->getSubnetwork(): 1010\n"
                                "new solution: 1010\n"
                                "New solution: 5.000000, nodes expanded: 7\n" +
                                TIMER_LINE +
                                "U->getSubnetwork(): 1011\n"
                                "Beginning search iteration: 2, nodes to repair: 2, nodes expanded: 8\n" +
                                TIMER_LINE +
                                "layer: 3\n"
                                "U->getSubnetwork(): 1000\n"
                                "layer: 2\n"
                                "U->getSubnetwork(): 1100\n"
                                "Nodes expanded: 10\n";

struct GoldenCase {
    const char *name;
    const char *program;
    const char *hLine;
    std::string expected; // standard output, timer lines masked
    const char *timeFile; // the time file, timer line masked
};

void PrintTo(const GoldenCase &c, std::ostream *os) { *os << c.name; }

class Golden : public ::testing::TestWithParam<GoldenCase> {};

// The whole standard output and the time file, timer lines masked.
TEST_P(Golden, StandardOutputAndTimeFile) {
    const GoldenCase &c = GetParam();
    TempDir dir;
    const GoldenRun g = runGolden(c.program, dir, FOUR_VARIABLES, c.hLine);
    ASSERT_EQ(0, g.run.status) << g.run.err;
    EXPECT_EQ(c.expected, g.out);
    EXPECT_EQ(c.timeFile, g.timeFile);
    EXPECT_EQ((std::vector<std::string>{"h.txt", "scores.pss", "time.txt"}), dir.list());
}

INSTANTIATE_TEST_SUITE_P(
    FourVariables, Golden,
    ::testing::Values(
        // The network of the incumbent 5, rebuilt from its order.
        GoldenCase{"topscore", "topscore", "-1,-1,-1,-1",
                   SCORE_STAGE +
                       "leaf = 1\n"
                       "BestParents: 1000\n"
                       "remainingVariables: 1010\n"
                       "leaf = 2\n"
                       "BestParents: 1000\n"
                       "remainingVariables: 1110\n"
                       "leaf = 0\n"
                       "BestParents: 1010\n"
                       "remainingVariables: 1111\n"
                       "variable_0 parents = 1010\n"
                       "variable_1 parents = 1000\n"
                       "variable_2 parents = 1000\n"
                       "variable_3 parents = 0000\n"
                       "cost: 5.000000\n"
                       "time: " +
                       TIMER_LINE +
                       "learned network\n"
                       "0000\n"
                       "1000\n"
                       "0000\n"
                       "1110\n" +
                       TIMER_LINE,
                   " # wall, # user + # system = # CPU (#)\n\nnum_prune: 0\n"},
        // The goal's leaves [1, 2] (repair by F1, then a tie by F2) lead to
        // 1010 (leaves [2, 0]) and 1100 (leaves [1]); 1110 is reached from
        // both at NCP 6 and keeps the first, from 1010; the full set is
        // reached at 12 from 1011 and 1110 and keeps 1011's.
        GoldenCase{"scorefirst", "scorefirst", "-1,-1,-1,-1",
                   SCORE_STAGE +
                       "第三段階\n"
                       "Creating BestScore calculators.\n"
                       "Beginning search\n"
                       "Expanding layer: 0\n"
                       "\n"
                       "variables 1000\n"
                       "1000 1 2 \n"
                       "1000 1 2 \n"
                       "newVariables 1010 g = 4\n"
                       "1000 1 2 \n"
                       "newVariables 1100 g = 2\n"
                       "Expanding layer: 1\n"
                       "\n"
                       "variables 1010\n"
                       "1010 2 0 \n"
                       "newVariables 1011 g = 10\n"
                       "1010 2 0 \n"
                       "newVariables 1110 g = 6\n"
                       "\n"
                       "variables 1100\n"
                       "1100 1 \n"
                       "1100 1 \n"
                       "newVariables 1110 g = 6\n"
                       "Expanding layer: 2\n"
                       "\n"
                       "variables 1011\n"
                       "1011 2 \n"
                       "newVariables 1111 g = 12\n"
                       "\n"
                       "variables 1110\n"
                       "1110 0 \n"
                       "newVariables 1111 g = 12\n"
                       "Layer, Nodes expanded\n"
                       "0,1\n"
                       "1,2\n"
                       "2,2\n"
                       "ALL,5\n"
                       "\n"
                       "Found solution: 12.000000\n"
                       "node: 1111 leaf: 2\n"
                       "BestParents: 1000\n"
                       "remainigVariables: 1011\n"
                       "node: 1011 leaf: 0\n"
                       "BestParents: 1010\n"
                       "remainigVariables: 1010\n"
                       "node: 1010 leaf: 1\n"
                       "BestParents: 1000\n"
                       "remainigVariables: 1000\n"
                       "varaible_0 parents = 1010\n"
                       "varaible_1 parents = 1000\n"
                       "varaible_2 parents = 1000\n"
                       "varaible_3 parents = 0000\n"
                       "\n"
                       "learned network\n"
                       "0000\n"
                       "1000\n"
                       "0000\n"
                       "1110\n"
                       "time: " +
                       TIMER_LINE + TIMER_LINE,
                   " # wall, # user + # system = # CPU (#)\n\nnum_prune: 0\n"},
        // Every kind of leaf line: new children (4push), a repair of the goal
        // (1push), ties (3push); 1100 is first reached at 10 and dropped
        // (10 + 2 > 8, the line names the expanded 1110), then reached at 6
        // with 6 + 2 equal to the incumbent, which the strict test keeps: it
        // lies on an order of NCP 8. Among the orders of NCP 8 the third stage
        // finds the cheapest, 6.
        GoldenCase{"ncpfirst", "ncpfirst", "-1,-1,2,-1",
                   BANNER + TIMER_LINE +
                       "layer: 0\n"
                       "U->getSubnetwork(): 1111\n"
                       "4push: 1110 leaf: 0\n"
                       "4push: 1101 leaf: 1\n"
                       "4push: 1011 leaf: 2\n"
                       "U->getSubnetwork(): 1011\n"
                       "4push: 1010 leaf: 0\n"
                       "4push: 1001 leaf: 1\n"
                       "U->getSubnetwork(): 1010\n"
                       "4push: 1000 leaf: 1\n"
                       "U->getSubnetwork(): 1000\n"
                       "new solution: 1000\n"
                       "New solution: 12.000000, nodes expanded: 4\n" +
                       TIMER_LINE +
                       "U->getSubnetwork(): 1001\n"
                       "1push: 1000 leaf: 0\n"
                       "new solution: 1001\n"
                       "New solution: 8.000000, nodes expanded: 5\n" +
                       TIMER_LINE +
                       "U->getSubnetwork(): 1110\n"
                       "4push: 1100 leaf: 1\n"
                       "branch and bound1110\n"
                       "3push: 1010 leaf: 2\n"
                       "U->getSubnetwork(): 1101\n"
                       "4push: 1100 leaf: 0\n"
                       "3push: 1001 leaf: 2\n"
                       "U->getSubnetwork(): 1100\n"
                       "3push: 1000 leaf: 2\n"
                       "Beginning search iteration: 2, nodes to repair: 1, nodes expanded: 8\n" +
                       TIMER_LINE +
                       "layer: 3\n"
                       "U->getSubnetwork(): 1000\n"
                       "Nodes expanded: 9\n"
                       "第三段階\n"
                       "Creating BestScore calculators.\n"
                       "Beginning search\n"
                       "Expanding layer: 0\n"
                       "\n"
                       "variables 1000\n"
                       "1000 0 2 \n"
                       "newVariables 1001 g = 2\n"
                       "1000 0 2 \n"
                       "1000 0 2 \n"
                       "newVariables 1100 g = 1\n"
                       "Expanding layer: 1\n"
                       "\n"
                       "variables 1001\n"
                       "1001 1 2 \n"
                       "newVariables 1011 g = 5\n"
                       "1001 1 2 \n"
                       "newVariables 1101 g = 3\n"
                       "\n"
                       "variables 1100\n"
                       "1100 0 \n"
                       "newVariables 1101 g = 3\n"
                       "1100 0 \n"
                       "Expanding layer: 2\n"
                       "\n"
                       "variables 1011\n"
                       "1011 2 \n"
                       "newVariables 1111 g = 6\n"
                       "\n"
                       "variables 1101\n"
                       "1101 1 \n"
                       "newVariables 1111 g = 6\n"
                       "Layer, Nodes expanded\n"
                       "0,1\n"
                       "1,2\n"
                       "2,2\n"
                       "ALL,5\n"
                       "\n"
                       "Found solution: 6.000000\n"
                       "node: 1111 leaf: 2\n"
                       "BestParents: 1000\n"
                       "remainigVariables: 1011\n"
                       "node: 1011 leaf: 1\n"
                       "BestParents: 1000\n"
                       "remainigVariables: 1001\n"
                       "node: 1001 leaf: 0\n"
                       "BestParents: 1000\n"
                       "remainigVariables: 1000\n"
                       "varaible_0 parents = 1000\n"
                       "varaible_1 parents = 1000\n"
                       "varaible_2 parents = 1000\n"
                       "varaible_3 parents = 0000\n"
                       "\n"
                       "learned network\n"
                       "0000\n"
                       "0000\n"
                       "0000\n"
                       "1110\n"
                       "time: " +
                       TIMER_LINE + TIMER_LINE,
                   " # wall, # user + # system = # CPU (#)\n\nnum_prune: 1\n"}),
    ::testing::PrintToStringParamName());

const char *const ONE_VARIABLE = "META pss_version = 0.1\n\nVAR C\nMETA arity=2\nMETA values=x y\n-1.0\n\n";

// One variable: topscore prints the class alone; the third stage expands no
// layer and finds no full set to report. Nothing is left behind but the time
// file, which ends with the prune count.
TEST(TwoObjective, OneVariable) {
    for (const char *program : {"topscore", "ncpfirst", "scorefirst"}) {
        TempDir dir;
        dir.write("scores.pss", ONE_VARIABLE);
        dir.write("h.txt", "-1\n");
        RunResult r = runProgram(program, {"scores.pss", "h.txt", "data", "-n", "net.csv", "-t", "time.txt"},
                                 dir.path());
        ASSERT_EQ(0, r.status) << program << r.err;
        const std::string out = maskTimes(r.out);
        EXPECT_EQ(" # wall, # user + # system = # CPU (#)\n\nnum_prune: 0\n", maskTimes(readFile(dir.file("time.txt"))))
            << program;
        if (std::string(program) == "topscore") {
            EXPECT_NE(std::string::npos, out.find("Nodes expanded: 1\nvariable_0 parents = 0\ncost: 0.000000\ntime: "));
            EXPECT_EQ("0\n", readFile(dir.file("net.csv")));
            continue;
        }
        EXPECT_NE(std::string::npos, out.find("U->getSubnetwork(): 1\n"
                                              "Nodes expanded: 1\n"
                                              "第三段階\n"
                                              "Creating BestScore calculators.\n"
                                              "Beginning search\n"
                                              "Layer, Nodes expanded\n"
                                              "ALL,0\n"
                                              "\n"
                                              "No solution found.\n"
                                              "time: " +
                                              std::string(TIMER_LINE) + TIMER_LINE))
            << program << "\n" << out;
        EXPECT_EQ((std::vector<std::string>{"h.txt", "scores.pss", "time.txt"}), dir.list()) << program;
    }
}

// Two features that each need the other: the depth-first stage finds no
// network, the third stage says so after its statistics, and the run ends
// with an error naming the score file; no net file and no time line.
TEST(TwoObjective, NoCompleteNetworkIsAnError) {
    for (const char *program : {"ncpfirst", "scorefirst"}) {
        TempDir dir;
        dir.write("scores.pss", "META pss_version = 0.1\n\nVAR F0\nMETA arity=2\nMETA values=a b\n-2.0 F1\n\n"
                                "VAR F1\nMETA arity=2\nMETA values=a b\n-1.0 F0\n\n"
                                "VAR C\nMETA arity=2\nMETA values=x y\n-1.0\n\n");
        dir.write("h.txt", "-1,-1,-1\n");
        RunResult r = runProgram(program, {"scores.pss", "h.txt", "data", "-n", "net.csv", "-t", "time.txt"},
                                 dir.path());
        EXPECT_EQ(1, r.status) << program;
        EXPECT_NE(std::string::npos,
                  r.out.find("variables 100\n100 \n100 \nExpanding layer: 1\n"
                             "Layer, Nodes expanded\n0,1\n1,0\nALL,1\n\nNo solution found.\n"))
            << program << "\n" << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("time: ")) << program;
        EXPECT_NE(std::string::npos, r.err.find("No complete network")) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("'scores.pss'")) << r.err;
        EXPECT_EQ((std::vector<std::string>{"h.txt", "scores.pss"}), dir.list()) << program;
    }
}

// Two features of cost 3e38: their total is beyond single precision. ncpfirst's
// third stage, which sums the costs, ends with an error naming the variable
// whose step reaches infinity; no net file.
TEST(TwoObjective, ThirdStageCostsBeyondSinglePrecision) {
    TempDir dir;
    dir.write("scores.pss", readFile(dataFile("ovf2.pss")));
    dir.write("h.txt", "-1,-1,-1\n");
    RunResult r = runProgram("ncpfirst", {"scores.pss", "h.txt", "data", "-n", "net.csv"}, dir.path());
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("beyond single precision")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("'B'")) << r.err;
    EXPECT_EQ((std::vector<std::string>{"h.txt", "scores.pss"}), dir.list());
}

// The three programs take depthsearch's command line: the option description
// on the help switch or without arguments (nothing read), the running-time
// option accepted without effect, and the same errors.
TEST(TwoObjective, CommandLineIsDepthsearchs) {
    for (const std::string program : {"topscore", "ncpfirst", "scorefirst"}) {
        TempDir dir;
        for (const std::vector<std::string> &args : HELP_COMMAND_LINES) {
            RunResult r = runProgram(program, args, dir.path());
            expectDepthFirstHelp(r, program);
            for (const char *text :
                 {"--scoreFile", "The hfile. Second positional argument.", "name of dataset",
                  "-r [ --runningTime ] arg (=0)", "-n [ --netFile ]", "-t [ --timeFile ]",
                  "時間計測のファイル名指定どうぞ.", "-h [ --help ]", "Show this help message."}) {
                EXPECT_NE(std::string::npos, r.out.find(text)) << program << ": " << text;
            }
            EXPECT_EQ(std::vector<std::string>{}, dir.list());
        }

        dir.write("scores.pss", FOUR_VARIABLES);
        dir.write("h.txt", "-1,-1,-1,-1\n");
        RunResult plain = runProgram(program, {"scores.pss", "h.txt", "data"}, dir.path());
        RunResult limited = runProgram(program, {"scores.pss", "h.txt", "data", "-r", "7"}, dir.path());
        EXPECT_EQ(0, plain.status) << plain.err;
        EXPECT_EQ(maskTimes(plain.out), maskTimes(limited.out)) << program;

        RunResult noDataname = runProgram(program, {"scores.pss", "h.txt"}, dir.path());
        EXPECT_EQ(1, noDataname.status);
        EXPECT_NE(std::string::npos, noDataname.err.find("dataname")) << noDataname.err;
        RunResult missingH = runProgram(program, {"scores.pss", "missing.h", "data"}, dir.path());
        EXPECT_EQ(1, missingH.status);
        EXPECT_NE(std::string::npos, missingH.err.find("'missing.h'")) << missingH.err;
        EXPECT_EQ(std::string::npos, missingH.out.find("Bremwick"));
    }
}

// An output file that can never be written (a missing directory) is named on
// standard error with status 1 before the search; nothing is written.
TEST(TwoObjective, UnwritableOutputFilesAreReported) {
    struct Case {
        std::vector<std::string> args;
        std::string failed;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {{"-n", "missing/net.csv", "-t", "time.txt"}, "missing/net.csv", {"h.txt", "scores.pss"}},
        {{"-n", "net.csv", "-t", "missing/time.txt"}, "missing/time.txt", {"h.txt", "scores.pss"}},
    };
    for (const char *program : {"ncpfirst", "scorefirst"}) {
        for (const Case &c : cases) {
            TempDir dir;
            dir.write("scores.pss", FOUR_VARIABLES);
            dir.write("h.txt", "-1,-1,-1,-1\n");
            std::vector<std::string> args = {"scores.pss", "h.txt", "data"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            RunResult r = runProgram(program, args, dir.path());
            EXPECT_EQ(1, r.status) << program << " " << c.failed;
            EXPECT_NE(std::string::npos, r.err.find("'" + c.failed + "'")) << r.err;
            // Refused before the search.
            EXPECT_EQ(std::string::npos, r.out.find("Bremwick")) << r.out;
            EXPECT_EQ(c.files, dir.list()) << program << " " << c.failed;
        }
    }
}

// A working directory where no work directory can be made (here one that has
// been removed, which stops root as well as any user) ends the run with the
// reason before the depth-first stage, not after it; the time file gets no
// line.
TEST(TwoObjective, NoRoomForTheWorkDirectoryIsReportedBeforeTheSearch) {
    for (const char *program : {"ncpfirst", "scorefirst"}) {
        TempDir dir;
        const std::string pss = dir.write("scores.pss", FOUR_VARIABLES);
        const std::string h = dir.write("h.txt", "-1,-1,-1,-1\n");
        const std::string timeFile = dir.file("time.txt");
        const std::string gone = dir.file("gone");
        ASSERT_EQ(0, mkdir(gone.c_str(), 0755));
        const int goneFd = open(gone.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_LE(0, goneFd);
        ASSERT_EQ(0, rmdir(gone.c_str()));
        // The program starts in the removed directory through the
        // descriptor it inherits.
        RunResult r =
            runProgram(program, {pss, h, "data", "-t", timeFile}, "/proc/self/fd/" + std::to_string(goneFd));
        close(goneFd);
        EXPECT_EQ(1, r.status) << program;
        EXPECT_NE(std::string::npos, r.err.find("Could not create a work directory in the working directory: "
                                                "'./.twoobjective-XXXXXX': No such file or directory"))
            << program << ": " << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("New solution")) << program << "\n" << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("Nodes expanded")) << program << "\n" << r.out;
        EXPECT_EQ((std::vector<std::string>{"h.txt", "scores.pss"}), dir.list()) << program;
    }
}

// The third stage in process, on leaves set by hand after a depth-first stage:
// F0 stores only {F1}, so it cannot follow the class directly.
class ThirdStage : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string pss = dir.write("scores.pss", "META pss_version = 0.1\n\n"
                                                        "VAR F0\nMETA arity=2\nMETA values=a b\n-2.5 F1\n\n"
                                                        "VAR F1\nMETA arity=3\nMETA values=a b c\n-1.5 C\n-4.0\n\n"
                                                        "VAR C\nMETA arity=2\nMETA values=x y\n-1.0\n\n");
        mi_naive_bayes = {-1, -1, -1};
        captureStdout([&]() {
            const SearchPolicy policy = twoobjective::stagePolicy(twoobjective::NCPFIRST);
            depthfirst::readScoresAndBuild(pss, policy.recordLeaves);
            depthfirst::runSearch(policy);
        });
    }

    // The leaves of the depth-first node of a set.
    static std::vector<std::uint8_t> leaves(const char *set) {
        const depthfirst::LeafList list = depthfirst::recordedLeaves(Set(std::string(set)));
        return std::vector<std::uint8_t>(list.data, list.data + list.size);
    }
    static void setLeaves(const char *set, const std::vector<std::uint8_t> &values) {
        depthfirst::replaceRecordedLeaves(Set(std::string(set)), values);
    }

    TempDir dir;
};

// A leaf listed twice is printed twice and gives one successor; a listed leaf
// without a stored parent set inside the set is not placed (the score stage
// would otherwise take the calculator's "nothing fits" value as a cost).
TEST_F(ThirdStage, SkipsUnplaceableLeavesAndRepeatedOnes) {
    EXPECT_EQ(std::vector<std::uint8_t>{1}, leaves("100"));
    EXPECT_EQ(std::vector<std::uint8_t>{0}, leaves("110"));
    setLeaves("100", {0, 1, 1});
    bool found = false;
    const std::string out =
        captureStdout([&]() { found = twoobjective::revuv(SearchPolicy::SCORE_OBJECTIVE, "", dir.path()); });
    EXPECT_TRUE(found);
    EXPECT_NE(std::string::npos, out.find("variables 100\n"
                                          "100 0 1 1 \n"
                                          "100 0 1 1 \n"
                                          "newVariables 110 g = 1.5\n"
                                          "Expanding layer: 1\n"
                                          "\n"
                                          "variables 110\n"
                                          "110 0 \n"
                                          "newVariables 111 g = 4\n"
                                          "Layer, Nodes expanded\n"
                                          "0,1\n"
                                          "1,1\n"
                                          "ALL,2\n"
                                          "\n"
                                          "Found solution: 4.000000\n"))
        << out;
    EXPECT_EQ((std::vector<Set>{Set(std::string("010")), Set(std::string("100")), Set(3)}),
              depthfirst::optimalParents);
    EXPECT_EQ((std::vector<int>{1, 1}), twoobjective::nodesExpanded_b);
}

// A node without leaves prints its set and a space for every candidate and
// creates nothing; the later layers are empty and no solution is found.
TEST_F(ThirdStage, EmptyLeavesEndTheSearch) {
    setLeaves("100", {});
    bool found = true;
    const std::string out =
        captureStdout([&]() { found = twoobjective::revuv(SearchPolicy::NCP_OBJECTIVE, "net.csv", dir.path()); });
    EXPECT_FALSE(found);
    EXPECT_EQ("第三段階\n"
              "Creating BestScore calculators.\n"
              "Beginning search\n"
              "Expanding layer: 0\n"
              "\n"
              "variables 100\n"
              "100 \n"
              "100 \n"
              "Expanding layer: 1\n"
              "Layer, Nodes expanded\n"
              "0,1\n"
              "1,0\n"
              "ALL,1\n"
              "\n"
              "No solution found.\n",
              out);
    EXPECT_EQ((std::vector<int>{1, 0}), twoobjective::nodesExpanded_b);
    EXPECT_FALSE(fileExists("net.csv"));
}

} // namespace
