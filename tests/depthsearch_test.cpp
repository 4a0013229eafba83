// depthsearch: exact results against the independent dynamic-programming
// checker, the printed network against the incumbent it reports, the repair
// iterations, the output and its files, and the errors.
#include <gtest/gtest.h>

#include <limits>

#include "support/DepthFirstPrograms.h"
#include "support/ProgramFixture.h"
#include "support/SearchChecker.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

const double INF = std::numeric_limits<double>::infinity();

DepthFirstRun runOn(const ScoreProblem &p, const std::string &hLine) {
    return runDepthFirst("depthsearch", p.toPss(), hLine, p.n);
}

class ExactNcp : public ::testing::TestWithParam<RandomProblems> {};

// With an h file of all -1 the estimate is 0, a lower bound: the last
// incumbent is the least NCP over the orders that start with the class, and
// the printed network has exactly that NCP. Without the empty parent set some
// features cannot be placed early, and some problems have no network at all.
TEST_P(ExactNcp, AgreesWithChecker) {
    const RandomProblems &c = GetParam();
    int repaired = 0;
    for (std::uint32_t seed = c.firstSeed; seed < c.firstSeed + c.seeds; seed++) {
        ScoreProblem p = problemOf(c, seed);
        CheckerResult best = minimumNcp(p);
        DepthFirstRun o = runOn(p, allMinusOne(p.n));
        const std::string label = std::string(c.name) + " seed " + std::to_string(seed);
        if (best.value == INF) {
            expectNoCompleteNetwork(o, label);
            EXPECT_FALSE(o.netFileWritten) << label;
            continue;
        }
        EXPECT_EQ(best.value, o.lastSolution) << label;
        expectConsistentNetwork(p, o, label);
        if (o.iterations >= 2) {
            repaired++;
        }
    }
    if (c.n >= 5 && c.emptySetAlways) {
        // The table holds problems whose search needs a repair iteration.
        EXPECT_GT(repaired, 0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    RandomProblems, ExactNcp,
    ::testing::Values(RandomProblems{"n2", 2, 1, 10, true}, RandomProblems{"n3", 3, 1, 30, true},
                      RandomProblems{"n4", 4, 100, 40, true}, RandomProblems{"n5", 5, 200, 50, true},
                      RandomProblems{"n6", 6, 300, 50, true}, RandomProblems{"n7", 7, 400, 40, true},
                      RandomProblems{"n4sparse", 4, 500, 30, false}, RandomProblems{"n6sparse", 6, 600, 40, false}),
    ::testing::PrintToStringParamName());

// With other h files the estimate can drop optimal paths, and the goal's best
// known path at the end can differ from the incumbent found through a child's
// exact estimate. The printed network is always the reported incumbent.
TEST(DepthSearch, PrintedNetworkIsTheLastIncumbentWithAnyHFile) {
    for (std::uint32_t seed = 1; seed <= 120; seed++) {
        const int n = 3 + static_cast<int>(seed % 5);
        ScoreProblem p = randomProblem(seed + 7000, fixtureOptionsFor(seed, n));
        const std::string hLine = randomHLine(seed, n);
        DepthFirstRun o = runOn(p, hLine);
        const std::string label = "seed " + std::to_string(seed) + " h " + hLine;
        expectConsistentNetwork(p, o, label);
        EXPECT_GE(o.lastSolution, minimumNcp(p).value) << label;
    }
}

// The class is never given the class as a parent: an entry for it in the h
// file adds nothing to any estimate, so with every feature at -1 the result
// is still the least NCP.
TEST(DepthSearch, ClassEntryOfTheHFileIsIgnored) {
    for (std::uint32_t seed = 1; seed <= 30; seed++) {
        const int n = 3 + static_cast<int>(seed % 4);
        ScoreProblem p = randomProblem(seed + 9000, fixtureOptionsFor(seed, n));
        CheckerResult best = minimumNcp(p);
        if (best.value == INF) {
            continue;
        }
        std::string hLine = allMinusOne(n);
        hLine = hLine.substr(0, hLine.rfind("-1")) + "9" + hLine.substr(hLine.rfind("-1") + 2);
        DepthFirstRun o = runOn(p, hLine);
        const std::string label = "seed " + std::to_string(seed) + " h " + hLine;
        EXPECT_EQ(best.value, o.lastSolution) << label;
        expectConsistentNetwork(p, o, label);
    }
}

// A node taken from the nodes to repair in one iteration, pushed again in it
// and then reached much cheaper, is put aside once more for the next one:
// being among the nodes to repair ends with the iteration. These topscore
// problems (all -1 h files) repair such nodes in consecutive iterations; the
// lines are those the programs have always printed for them.
TEST(DepthSearch, NodesRepairedInConsecutiveIterations) {
    struct Case {
        int n;
        std::uint32_t seed;
        std::vector<std::string> lines; // the iteration lines and "Nodes expanded"
    };
    const std::vector<Case> cases = {
        {10, 10,
         {"Beginning search iteration: 1, nodes to repair: 1, nodes expanded: 0",
          "Beginning search iteration: 2, nodes to repair: 94, nodes expanded: 245",
          "Beginning search iteration: 3, nodes to repair: 8, nodes expanded: 381", "Nodes expanded: 393"}},
        {10, 8,
         {"Beginning search iteration: 1, nodes to repair: 1, nodes expanded: 0",
          "Beginning search iteration: 2, nodes to repair: 282, nodes expanded: 423",
          "Beginning search iteration: 3, nodes to repair: 60, nodes expanded: 875",
          "Beginning search iteration: 4, nodes to repair: 2, nodes expanded: 956", "Nodes expanded: 958"}},
    };
    for (const Case &c : cases) {
        ScoreProblem p = randomProblem(c.seed + 7000, fixtureOptionsFor(c.seed, c.n));
        DepthFirstRun o = runDepthFirst("topscore", p.toPss(), allMinusOne(c.n), c.n);
        ASSERT_EQ(0, o.run.status) << o.run.err;
        std::vector<std::string> lines;
        for (const std::string &line : splitLines(o.run.out)) {
            if (line.rfind("Beginning search iteration: ", 0) == 0 || line.rfind("Nodes expanded: ", 0) == 0) {
                lines.push_back(line);
            }
        }
        EXPECT_EQ(c.lines, lines) << "n " << c.n << " seed " << c.seed;
    }
}

struct GoldenCase {
    const char *name;
    const char *pss;
    const char *hLine;
    std::string expected; // standard output with the timer lines masked
    const char *timeFile; // the time file with the timer line masked
};

void PrintTo(const GoldenCase &c, std::ostream *os) { *os << c.name; }

class Golden : public ::testing::TestWithParam<GoldenCase> {};

// The whole standard output and the time file, timer lines masked. The
// three-variable problem needs a second search iteration: the goal, pushed at
// NCP 10, is reached again at 6 and repaired; the incumbent 6 comes from an
// inner node's exact estimate. The four-variable problems prune a child, the
// second one a child whose cost plus estimate equals the incumbent.
TEST_P(Golden, StandardOutputAndTimeFile) {
    const GoldenCase &c = GetParam();
    TempDir dir;
    const GoldenRun g = runGolden("depthsearch", dir, c.pss, c.hLine);
    ASSERT_EQ(0, g.run.status) << g.run.err;
    EXPECT_EQ(c.expected, g.out);
    EXPECT_EQ(c.timeFile, g.timeFile);
    // The running-time option is accepted and changes nothing.
    RunResult limited = runProgram("depthsearch", {"scores.pss", "h.txt", "data", "-r", "7"}, dir.path());
    EXPECT_EQ(g.out, maskTimes(limited.out));
}

INSTANTIATE_TEST_SUITE_P(
    Problems, Golden,
    ::testing::Values(
        GoldenCase{"repair", THREE_VARIABLES, "2,3,-1",
                   std::string("Bremwick, DFBnB\n"
                               "Dataset: 'scores.pss'\n"
                               "Net file: ''\n"
                               "Reading score cache: 'scores.pss'\n"
                               "Creating sparse parent graphs\n"
                               "Creating bitset data structures\n"
                               "Initializing search variables\n"
                               "Beginning search iteration: 1, nodes to repair: 1, nodes expanded: 0\n") +
                       TIMER_LINE +
                       "layer: 0\n"
                       "U->getSubnetwork(): 111\n"
                       "U->getSubnetwork(): 101\n"
                       "U->getSubnetwork(): 100\n"
                       "U.getHExact: 0 U->getG(): 10\n"
                       "new solution: 100\n"
                       "New solution: 10.000000, nodes expanded: 3\n" +
                       TIMER_LINE +
                       "U.getHExact: 2 U->getG(): 8\n"
                       "U->getSubnetwork(): 110\n"
                       "U.getHExact: 4 U->getG(): 2\n"
                       "new solution: 110\n"
                       "New solution: 6.000000, nodes expanded: 4\n" +
                       TIMER_LINE +
                       "U.getHExact: 6 U->getG(): 0\n"
                       "Beginning search iteration: 2, nodes to repair: 1, nodes expanded: 4\n" +
                       TIMER_LINE +
                       "layer: 2\n"
                       "U->getSubnetwork(): 100\n"
                       "U.getHExact: 0 U->getG(): 6\n"
                       "Nodes expanded: 5\n"
                       "leaf = 1\n"
                       "BestParents: 100\n"
                       "remainingVariables: 110\n"
                       "leaf = 0\n"
                       "BestParents: 100\n"
                       "remainingVariables: 111\n"
                       "variable_0 parents = 100\n"
                       "variable_1 parents = 100\n"
                       "variable_2 parents = 000\n"
                       "cost: 9.750000\n"
                       "time: " +
                       TIMER_LINE +
                       "learned network\n"
                       "000\n"
                       "000\n"
                       "110\n" +
                       TIMER_LINE,
                   " # wall, # user + # system = # CPU (#)\n\nnum_prune: 0\n"},
        GoldenCase{"prune", FOUR_VARIABLES, "2,3,5,-1",
                   std::string("Bremwick, DFBnB\n"
                               "Dataset: 'scores.pss'\n"
                               "Net file: ''\n"
                               "Reading score cache: 'scores.pss'\n"
                               "Creating sparse parent graphs\n"
                               "Creating bitset data structures\n"
                               "Initializing search variables\n"
                               "Beginning search iteration: 1, nodes to repair: 1, nodes expanded: 0\n") +
                       TIMER_LINE +
                       "layer: 0\n"
                       "U->getSubnetwork(): 1111\n"
                       "U->getSubnetwork(): 1011\n"
                       "U->getSubnetwork(): 1001\n"
                       "U->getSubnetwork(): 1000\n"
                       "U.getHExact: 0 U->getG(): 8\n"
                       "new solution: 1000\n"
                       "New solution: 8.000000, nodes expanded: 4\n" +
                       TIMER_LINE +
                       "U.getHExact: 2 U->getG(): 6\n"
                       "U->getSubnetwork(): 1010\n"
                       "U.getHExact: 4 U->getG(): 8\n"
                       "U.getHExact: 6 U->getG(): 2\n"
                       "U->getSubnetwork(): 1101\n"
                       "branch and bound\n"
                       "U.getHExact: 4 U->getG(): 4\n"
                       "U->getSubnetwork(): 1110\n"
                       "U.getHExact: 6 U->getG(): 6\n"
                       "U.getHExact: 8 U->getG(): 0\n"
                       "Nodes expanded: 7\n"
                       "leaf = 0\n"
                       "BestParents: 1000\n"
                       "remainingVariables: 1001\n"
                       "leaf = 1\n"
                       "BestParents: 1000\n"
                       "remainingVariables: 1011\n"
                       "leaf = 2\n"
                       "BestParents: 1000\n"
                       "remainingVariables: 1111\n"
                       "variable_0 parents = 1000\n"
                       "variable_1 parents = 1000\n"
                       "variable_2 parents = 1000\n"
                       "variable_3 parents = 0000\n"
                       "cost: 6.000000\n"
                       "time: " +
                       TIMER_LINE +
                       "learned network\n"
                       "0000\n"
                       "0000\n"
                       "0000\n"
                       "1110\n" +
                       TIMER_LINE,
                   " # wall, # user + # system = # CPU (#)\n\nnum_prune: 1\n"},
        GoldenCase{"pruneAtIncumbent", TIED_VARIABLES, "0,2,1,-1",
                   std::string("Bremwick, DFBnB\n"
                               "Dataset: 'scores.pss'\n"
                               "Net file: ''\n"
                               "Reading score cache: 'scores.pss'\n"
                               "Creating sparse parent graphs\n"
                               "Creating bitset data structures\n"
                               "Initializing search variables\n"
                               "Beginning search iteration: 1, nodes to repair: 1, nodes expanded: 0\n") +
                       TIMER_LINE +
                       "layer: 0\n"
                       "U->getSubnetwork(): 1111\n"
                       "U->getSubnetwork(): 1101\n"
                       "U->getSubnetwork(): 1001\n"
                       "U->getSubnetwork(): 1000\n"
                       "U.getHExact: 0 U->getG(): 2\n"
                       "new solution: 1000\n"
                       "New solution: 2.000000, nodes expanded: 4\n" +
                       TIMER_LINE +
                       "U.getHExact: 0 U->getG(): 2\n"
                       "U->getSubnetwork(): 1100\n"
                       "U.getHExact: 0 U->getG(): 2\n"
                       "U.getHExact: 0 U->getG(): 2\n"
                       "U->getSubnetwork(): 1011\n"
                       "branch and bound\n"
                       "U.getHExact: 2 U->getG(): 0\n"
                       "U->getSubnetwork(): 1110\n"
                       "U.getHExact: 2 U->getG(): 0\n"
                       "U.getHExact: 2 U->getG(): 0\n"
                       "Nodes expanded: 7\n"
                       "leaf = 0\n"
                       "BestParents: 0000\n"
                       "remainingVariables: 1001\n"
                       "leaf = 2\n"
                       "BestParents: 0000\n"
                       "remainingVariables: 1101\n"
                       "leaf = 1\n"
                       "BestParents: 1000\n"
                       "remainingVariables: 1111\n"
                       "variable_0 parents = 0000\n"
                       "variable_1 parents = 1000\n"
                       "variable_2 parents = 0000\n"
                       "variable_3 parents = 0000\n"
                       "cost: 8.000000\n"
                       "time: " +
                       TIMER_LINE +
                       "learned network\n"
                       "0000\n"
                       "0000\n"
                       "0000\n"
                       "0100\n" +
                       TIMER_LINE,
                   " # wall, # user + # system = # CPU (#)\n\nnum_prune: 1\n"}),
    ::testing::PrintToStringParamName());

// One variable: no search step, the empty network at cost 0.
TEST(DepthSearch, OneVariable) {
    TempDir dir;
    dir.write("scores.pss", "META pss_version = 0.1\n\nVAR C\nMETA arity=2\nMETA values=x y\n-1.0\n\n");
    dir.write("h.txt", "-1\n");
    RunResult r = runProgram("depthsearch", {"scores.pss", "h.txt", "data", "-n", "net.csv"}, dir.path());
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("New solution"));
    EXPECT_EQ(std::string::npos, r.out.find("leaf = "));
    EXPECT_NE(std::string::npos, r.out.find("Nodes expanded: 1\nvariable_0 parents = 0\ncost: 0.000000\ntime: "));
    EXPECT_NE(std::string::npos, r.out.find("learned network\n0\n"));
    EXPECT_EQ("0\n", readFile(dir.file("net.csv")));
}

// A feature with no stored parent set among the variables still to place is
// never placed there: with F0 storing only {F1}, F1 must come first.
TEST(DepthSearch, FeatureWithoutUsableParentSetIsNotPlaced) {
    const std::string header = "META pss_version = 0.1\n\n";
    const std::string features = "VAR F0\nMETA arity=2\nMETA values=a b\n-2.0 F1\n\n"
                                 "VAR F1\nMETA arity=2\nMETA values=a b\n-1.0 C\n-4.0\n\n"
                                 "VAR C\nMETA arity=2\nMETA values=x y\n-1.0\n\n";
    DepthFirstRun o = runDepthFirst("depthsearch", header + features, "-1,-1,-1", 3);
    ASSERT_EQ(0, o.run.status) << o.run.err;
    EXPECT_EQ(2.0, o.lastSolution);
    EXPECT_EQ("010", bitString(o.parents[0])) << o.run.out;
    EXPECT_EQ("100", bitString(o.parents[1]));
    EXPECT_EQ(3.0, o.cost);
}

struct ErrorCase {
    const char *name;
    std::string pss;
    const char *hLine;          // nullptr: no h file
    std::vector<std::string> args;
    std::vector<std::string> messages; // expected in standard error
    bool searchOutput;          // "Nodes expanded" was printed before the error
};

void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, EndWithStatusOneAndAMessage) {
    const ErrorCase &c = GetParam();
    TempDir dir;
    dir.write("scores.pss", c.pss);
    if (c.hLine != nullptr) {
        dir.write("h.txt", std::string(c.hLine) + "\n");
    }
    RunResult r = runProgram("depthsearch", c.args, dir.path());
    EXPECT_EQ(1, r.status);
    for (const std::string &message : c.messages) {
        EXPECT_NE(std::string::npos, r.err.find(message)) << r.err;
    }
    EXPECT_EQ(c.searchOutput, r.out.find("Nodes expanded") != std::string::npos) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("learned network"));
    EXPECT_FALSE(fileExists(dir.file("net.csv")));
}

const std::vector<std::string> STANDARD_ARGS = {"scores.pss", "h.txt", "data", "-n", "net.csv"};

INSTANTIATE_TEST_SUITE_P(
    Inputs, Errors,
    ::testing::Values(
        // Two features that each need the other: no order places both.
        ErrorCase{"noCompleteNetwork",
                  "META pss_version = 0.1\n\nVAR F0\nMETA arity=2\nMETA values=a b\n-2.0 F1\n\n"
                  "VAR F1\nMETA arity=2\nMETA values=a b\n-1.0 F0\n\n"
                  "VAR C\nMETA arity=2\nMETA values=x y\n-1.0\n\n",
                  "-1,-1,-1", STANDARD_ARGS, {"No complete network", "'scores.pss'"}, true},

        ErrorCase{"tooManyVariables", manyVariables(256), "-1", STANDARD_ARGS, {"'256'"}, false},
        ErrorCase{"noVariable", "META pss_version = 0.1\n\n", "-1", STANDARD_ARGS, {"'scores.pss'"}, false},
        ErrorCase{"missingHFile", manyVariables(2), nullptr, STANDARD_ARGS, {"'h.txt'"}, false},
        ErrorCase{"missingDataname", manyVariables(2), "-1,-1", {"scores.pss", "h.txt"}, {"dataname"}, false}),
    ::testing::PrintToStringParamName());

struct OutputCase {
    const char *name;
    std::vector<std::string> extraArgs;
    int status;
    std::string failedFile;            // named on standard error ("" for none)
    std::vector<std::string> expectedFiles; // the directory's files after the run
};

void PrintTo(const OutputCase &c, std::ostream *os) { *os << c.name; }

class OutputFiles : public ::testing::TestWithParam<OutputCase> {};

// Output files are written; one that can never be written (a missing
// directory) is named on standard error with status 1 before the search, and
// nothing is written; empty names and "null" write nothing.
TEST_P(OutputFiles, AreWrittenOrReported) {
    const OutputCase &c = GetParam();
    TempDir dir;
    dir.write("scores.pss", THREE_VARIABLES);
    dir.write("h.txt", "-1,-1,-1\n");
    std::vector<std::string> args = {"scores.pss", "h.txt", "data"};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    RunResult r = runProgram("depthsearch", args, dir.path());
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_EQ(c.failedFile.empty(), r.out.find("learned network\n000\n000\n110\n") != std::string::npos) << r.out;
    if (c.failedFile.empty()) {
        EXPECT_EQ("", r.err);
    } else {
        EXPECT_NE(std::string::npos, r.err.find("'" + c.failedFile + "'")) << r.err;
    }
    EXPECT_EQ(c.expectedFiles, dir.list());
}

INSTANTIATE_TEST_SUITE_P(
    Names, OutputFiles,
    ::testing::Values(
        OutputCase{"defaults", {}, 0, "", {"h.txt", "scores.pss"}},
        OutputCase{"emptyNames", {"-n", "", "-t", ""}, 0, "", {"h.txt", "scores.pss"}},
        OutputCase{"nullTimeFile", {"-t", "null"}, 0, "", {"h.txt", "scores.pss"}},
        OutputCase{"both", {"-n", "net.csv", "-t", "time.txt"}, 0, "", {"h.txt", "net.csv", "scores.pss", "time.txt"}},
        OutputCase{"netFileInMissingDirectory", {"-n", "missing/net.csv", "-t", "time.txt"}, 1, "missing/net.csv",
                   {"h.txt", "scores.pss"}},
        OutputCase{"timeFileInMissingDirectory", {"-n", "net.csv", "-t", "missing/time.txt"}, 1,
                   "missing/time.txt", {"h.txt", "scores.pss"}}),
    ::testing::PrintToStringParamName());

// The time file collects the lines of every run, each run's timer line first
// and its prune count last.
TEST(DepthSearch, TimeFileAppendsEachRun) {
    TempDir dir;
    dir.write("scores.pss", FOUR_VARIABLES);
    dir.write("h.txt", "2,3,5,-1\n");
    for (int run = 0; run < 2; run++) {
        ASSERT_EQ(0, runProgram("depthsearch", {"scores.pss", "h.txt", "data", "-t", "time.txt"}, dir.path()).status);
    }
    const std::string once = std::string(TIMER_LINE) + "\nnum_prune: 1\n";
    EXPECT_EQ(once + once, maskTimes(readFile(dir.file("time.txt"))));
}

// Score files whose numbers single precision cannot hold, or whose class has
// no stored empty parent set, end every depth-first and two-objective program
// that meets the fault with an error naming the variable, status 1 and no net
// file. A path whose cost goes beyond single precision is only left out while
// a finite network exists (the last row: F0 and F1 cost 3e38 each before F2,
// 1 after it).
struct UnrepresentableCase {
    const char *name;
    std::string pss;                   // the text of the score file
    std::vector<const char *> programs;
    std::string error;                 // "" for a normal run
};

void PrintTo(const UnrepresentableCase &c, std::ostream *os) { *os << c.name; }

class Unrepresentable : public ::testing::TestWithParam<UnrepresentableCase> {};

TEST_P(Unrepresentable, IsAnErrorNamingTheVariable) {
    const UnrepresentableCase &c = GetParam();
    for (const char *program : c.programs) {
        TempDir dir;
        dir.write("scores.pss", c.pss);
        dir.write("h.txt", "-1\n");
        RunResult r = runProgram(program, {"scores.pss", "h.txt", "data", "-n", "net.csv"}, dir.path());
        if (c.error.empty()) {
            EXPECT_EQ(0, r.status) << program << r.err;
            EXPECT_NE(std::string::npos, r.out.find("\ncost: 3.000000\n")) << program << r.out;
            continue;
        }
        EXPECT_EQ(1, r.status) << program;
        EXPECT_NE(std::string::npos, r.err.find(c.error)) << program << ": " << r.err;
        EXPECT_FALSE(fileExists(dir.file("net.csv"))) << program;
    }
}

const std::vector<const char *> ALL_DEPTH_FIRST = {"depthsearch", "depthsnap",  "depthquiet", "depthnobound",
                                                   "topscore",    "ncpfirst", "scorefirst"};

INSTANTIATE_TEST_SUITE_P(
    ScoreFiles, Unrepresentable,
    ::testing::Values(
        // Variables of 65,536 values: parameter counts beyond single precision
        // (topscore counts no parameters).
        UnrepresentableCase{"parameterCounts", readFile(std::string(BNSL_TEST_DATA) + "/ncpinf.pss"),
                            {"depthsearch", "depthsnap", "depthquiet", "depthnobound", "ncpfirst", "scorefirst"},
                            "variable 'F0' is beyond single precision"},
        // Two features at 3e38 each: every network costs more than single
        // precision holds.
        UnrepresentableCase{"totalCost", readFile(std::string(BNSL_TEST_DATA) + "/ovf2.pss"),
                            {"depthsearch", "depthsnap", "depthquiet", "depthnobound", "topscore", "scorefirst"},
                            "infinity when the variable 'A' is placed"},
        UnrepresentableCase{"classWithoutEmptySet", readFile(std::string(BNSL_TEST_DATA) + "/class_noempty.pss"),
                            ALL_DEPTH_FIRST, "the class 'C', which has no stored empty parent set"},
        UnrepresentableCase{"someOrdersBeyond",
                            "META pss_version = 0.1\n\nVAR F0\nMETA arity=2\n-3e38\n-1 F2\n\n"
                            "VAR F1\nMETA arity=2\n-3e38\n-1 F2\n\nVAR F2\nMETA arity=2\n-1\n\n"
                            "VAR C\nMETA arity=2\n-1\n\n",
                            {"depthsearch", "topscore"}, ""}),
    ::testing::PrintToStringParamName());

// No arguments or the help switch: the option description, status 0, and
// nothing read (the files named need not exist).
TEST(DepthSearch, HelpPrintsTheOptions) {
    TempDir dir;
    for (const std::vector<std::string> &args : HELP_COMMAND_LINES) {
        RunResult r = runProgram("depthsearch", args, dir.path());
        expectDepthFirstHelp(r, "depthsearch");
        for (const char *text :
             {"--scoreFile", "The file containing the local scores in pss", "First positional argument.",
              "The hfile. Second positional argument.", "name of dataset", "-r [ --runningTime ] arg (=0)",
              "-n [ --netFile ]", "-t [ --timeFile ]", "時間計測のファイル名指定どうぞ.", "-h [ --help ]",
              "Show this help message."}) {
            EXPECT_NE(std::string::npos, r.out.find(text)) << text;
        }
        EXPECT_EQ(std::string::npos, r.out.find("Bremwick"));
        EXPECT_EQ(std::vector<std::string>{}, dir.list());
    }
}

} // namespace
