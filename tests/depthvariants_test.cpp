// The depth-first variants: depthsnap (a snapshot and a timeline entry for
// every new incumbent), depthnobound (no bound test) and depthquiet (fewer
// trace lines), each checked against the independent checker or against
// depthsearch itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "support/DepthFirstPrograms.h"
#include "support/SearchChecker.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

const double INF = std::numeric_limits<double>::infinity();

// An h file that overestimates: with "5,4,6,-1" the estimate of every set
// holding a feature is far above its true remaining NCP, which is 0 for the
// order Class, F1, F2, F0. The bound then drops the set {F0, Class} after the
// first incumbent 6, and with it every network of NCP 0.
const char *const MISLED = R"(META pss_version = 0.1

VAR F0
META arity=3
META values=v0 v1 v2
-2
-6 F1
-1 F1 F2
-3 F1 Class
-4 Class

VAR F1
META arity=3
META values=v0 v1 v2
-3
-6 F0
-2 F0 F2
-7 F0 Class
-5 F2 Class

VAR F2
META arity=2
META values=v0 v1
-3
-6 F0
-7 F0 F1
-1 F0 Class
-4 F1
-2 F1 Class
-9 Class

VAR Class
META arity=2
META values=v0 v1
-6

)";

// The last line of standard output is the run timer's report at exit; the
// line before it is the program's closing line.
std::string closingLine(const std::string &out) {
    std::vector<std::string> ls = splitLines(out);
    return ls.size() >= 2 ? ls[ls.size() - 2] : "";
}

// ---------------------------------------------------------------- depthsnap

// One incumbent of a depthsnap run as printed: its value and the network
// printed right after it.
struct Snapshot {
    std::string valueText; // the "%f" text of "New solution: "
    std::vector<Set> parents;
    double cost = 0;
    std::vector<std::string> matrix;
};

// Reads every "New solution: " line and the snapshot block that follows it:
// after the timer report, 3 (n - 1) reconstruction lines, the n parent-set
// lines, "cost: ", "learned network" and the n matrix rows.
std::vector<Snapshot> readSnapshots(const std::string &out, int n, const std::string &label) {
    const std::vector<std::string> ls = splitLines(out);
    std::vector<Snapshot> snapshots;
    for (std::size_t i = 0; i < ls.size(); i++) {
        if (!startsWith(ls[i], "New solution: ")) {
            continue;
        }
        Snapshot s;
        s.valueText = ls[i].substr(14, ls[i].find(',') - 14);
        std::size_t k = i + 2;
        for (int step = 0; step < n - 1; step++) {
            for (const char *prefix : {"leaf = ", "BestParents: ", "remainingVariables: "}) {
                EXPECT_TRUE(k < ls.size() && startsWith(ls[k], prefix)) << label << " line " << k;
                k++;
            }
        }
        std::string block;
        for (int v = 0; v < n && k < ls.size(); v++, k++) {
            EXPECT_TRUE(startsWith(ls[k], "variable_" + std::to_string(v) + " parents = ")) << label << ls[k];
            block += ls[k] + "\n";
        }
        s.parents = parseParentLines(block, n);
        if (k + 1 + static_cast<std::size_t>(n) >= ls.size()) {
            ADD_FAILURE() << label << ": a snapshot block is cut short";
            return snapshots;
        }
        EXPECT_TRUE(startsWith(ls[k], "cost: ")) << label << ls[k];
        s.cost = std::atof(ls[k].c_str() + 6);
        EXPECT_EQ("learned network", ls[k + 1]) << label;
        s.matrix.assign(ls.begin() + static_cast<long>(k) + 2, ls.begin() + static_cast<long>(k) + 2 + n);
        snapshots.push_back(s);
    }
    return snapshots;
}

// Every new incumbent prints the network that realises it and writes it to
// its own snapshot file (net file name + 0, 1, ...); the timeline gets the
// elapsed time and the same value. So the NCP of snapshot k is the value on
// its timeline line, also with h files whose estimate is not a lower bound
// (incumbents found through an inner node's exact estimate, repairs).
TEST(DepthSnap, EverySnapshotIsTheNetworkOfItsIncumbent) {
    int repaired = 0;
    for (std::uint32_t seed = 1; seed <= 100; seed++) {
        const int n = 3 + static_cast<int>(seed % 5);
        ScoreProblem p = randomProblem(seed + 4000, fixtureOptionsFor(seed, n));
        const std::string hLine = seed % 3 == 0 ? allMinusOne(n) : randomHLine(seed + 50, n);
        const std::string label = "seed " + std::to_string(seed) + " h " + hLine;
        TempDir dir;
        dir.write("scores.pss", p.toPss());
        dir.write("h.txt", hLine + "\n");
        RunResult run = runProgram(
            "depthsnap", {"scores.pss", "h.txt", "data", "-n", "net.csv", "-t", "time.txt", "-x", "timeline.txt"},
            dir.path());
        DepthFirstRun o = readDepthFirstRun(run, dir, n);
        expectConsistentNetwork(p, o, label);
        if (o.iterations >= 2) {
            repaired++;
        }
        if (hLine == allMinusOne(n)) {
            EXPECT_EQ(minimumNcp(p).value, o.lastSolution) << label;
        }
        EXPECT_EQ(std::string::npos, run.out.find("U.getHExact: ")) << label;
        EXPECT_NE(std::string::npos, run.out.find("\nlayer: 0\n")) << label;

        const std::vector<Snapshot> snapshots = readSnapshots(run.out, n, label);
        ASSERT_FALSE(snapshots.empty()) << label;
        const std::vector<std::string> timeline = splitLines(readFile(dir.file("timeline.txt")));
        ASSERT_EQ(2 * snapshots.size(), timeline.size()) << label;
        std::vector<std::string> expectedFiles = {"h.txt", "net.csv", "scores.pss", "time.txt", "timeline.txt"};
        for (std::size_t k = 0; k < snapshots.size(); k++) {
            const Snapshot &s = snapshots[k];
            const std::string name = "net.csv" + std::to_string(k);
            const std::string at = label + " snapshot " + std::to_string(k);
            expectedFiles.push_back(name);
            EXPECT_EQ(std::atof(s.valueText.c_str()), networkNcp(p, s.parents)) << at << "\n" << run.out;
            EXPECT_NEAR(networkCost(p, s.parents), s.cost, 1e-4) << at;
            const std::vector<std::string> rows = splitLines(netText(s.parents));
            for (int r = 0; r < n; r++) {
                std::string row = rows[r];
                row.erase(std::remove(row.begin(), row.end(), ','), row.end());
                EXPECT_EQ(row, s.matrix[r]) << at;
            }
            EXPECT_EQ(netText(s.parents), readFile(dir.file(name))) << at;
            EXPECT_EQ(TIMER_LINE, maskTimes(timeline[2 * k]) + "\n") << at;
            EXPECT_EQ("new solution: " + s.valueText, timeline[2 * k + 1]) << at;
            if (k > 0) {
                EXPECT_LT(std::atof(s.valueText.c_str()), std::atof(snapshots[k - 1].valueText.c_str())) << at;
            }
        }
        // The final network is the last snapshot's; no snapshot beyond the
        // incumbents is written.
        EXPECT_EQ(netText(snapshots.back().parents), o.netFile) << label;
        std::sort(expectedFiles.begin(), expectedFiles.end());
        EXPECT_EQ(expectedFiles, dir.list()) << label;
    }
    EXPECT_GT(repaired, 0);
}

// The whole output on the problem whose second incumbent (6) is set at the
// inner node 110, through its child's exact estimate, and whose goal is
// repaired in a second iteration: one snapshot per incumbent, printed right
// after it, no "U.getHExact: " lines. Snapshot files are replaced, the
// timeline is appended to, and the time file is depthsearch's.
TEST(DepthSnap, GoldenOutputAndFiles) {
    TempDir dir;
    dir.write("scores.pss", THREE_VARIABLES);
    dir.write("h.txt", "2,3,-1\n");
    dir.write("net.csv1", "an earlier, longer snapshot\nwith two lines\n");
    dir.write("timeline.txt", "earlier run\n");
    RunResult r = runProgram("depthsnap",
                             {"scores.pss", "h.txt", "data", "-n", "net.csv", "-t", "time.txt", "-x", "timeline.txt"},
                             dir.path());
    ASSERT_EQ(0, r.status) << r.err;
    const std::string network6 = "leaf = 1\n"
                                 "BestParents: 100\n"
                                 "remainingVariables: 110\n"
                                 "leaf = 0\n"
                                 "BestParents: 100\n"
                                 "remainingVariables: 111\n"
                                 "variable_0 parents = 100\n"
                                 "variable_1 parents = 100\n"
                                 "variable_2 parents = 000\n"
                                 "cost: 9.750000\n";
    EXPECT_EQ(std::string("Bremwick, DFBnB\n"
                          "Dataset: 'scores.pss'\n"
                          "Net file: 'net.csv'\n"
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
                  "new solution: 100\n"
                  "New solution: 10.000000, nodes expanded: 3\n" +
                  TIMER_LINE +
                  "leaf = 0\n"
                  "BestParents: 100\n"
                  "remainingVariables: 101\n"
                  "leaf = 1\n"
                  "BestParents: 101\n"
                  "remainingVariables: 111\n"
                  "variable_0 parents = 100\n"
                  "variable_1 parents = 101\n"
                  "variable_2 parents = 000\n"
                  "cost: 7.250000\n"
                  "learned network\n"
                  "010\n"
                  "000\n"
                  "110\n"
                  "U->getSubnetwork(): 110\n"
                  "new solution: 110\n"
                  "New solution: 6.000000, nodes expanded: 4\n" +
                  TIMER_LINE + network6 +
                  "learned network\n"
                  "000\n"
                  "000\n"
                  "110\n"
                  "Beginning search iteration: 2, nodes to repair: 1, nodes expanded: 4\n" +
                  TIMER_LINE +
                  "layer: 2\n"
                  "U->getSubnetwork(): 100\n"
                  "Nodes expanded: 5\n" +
                  network6 + "time: " + TIMER_LINE +
                  "learned network\n"
                  "000\n"
                  "000\n"
                  "110\n" +
                  TIMER_LINE,
              maskTimes(r.out));
    EXPECT_EQ("0,1,0\n0,0,0\n1,1,0\n", readFile(dir.file("net.csv0")));
    EXPECT_EQ("0,0,0\n0,0,0\n1,1,0\n", readFile(dir.file("net.csv1")));
    EXPECT_EQ("0,0,0\n0,0,0\n1,1,0\n", readFile(dir.file("net.csv")));
    EXPECT_EQ(std::string("earlier run\n") + TIMER_LINE + "new solution: 10.000000\n" + TIMER_LINE +
                  "new solution: 6.000000\n",
              maskTimes(readFile(dir.file("timeline.txt"))));
    EXPECT_EQ(std::string(TIMER_LINE) + "\nnum_prune: 0\n", maskTimes(readFile(dir.file("time.txt"))));
    EXPECT_EQ((std::vector<std::string>{"h.txt", "net.csv", "net.csv0", "net.csv1", "scores.pss", "time.txt",
                                        "timeline.txt"}),
              dir.list());
}

struct SnapFilesCase {
    const char *name;
    std::vector<std::string> extraArgs;
    int status;
    std::vector<std::string> failedFiles;   // each named on standard error
    std::vector<std::string> expectedFiles; // the directory's files after the run
};

void PrintTo(const SnapFilesCase &c, std::ostream *os) { *os << c.name; }

class SnapFiles : public ::testing::TestWithParam<SnapFilesCase> {};

// Snapshot and timeline files: an empty net-file name writes no snapshot (the
// user's files "0" and "1" stay as they are), "" and "null" write no
// timeline, and files that can never be written (a missing directory) are
// named on standard error with status 1 before the search, nothing written.
TEST_P(SnapFiles, AreWrittenOrReported) {
    const SnapFilesCase &c = GetParam();
    TempDir dir;
    dir.write("scores.pss", THREE_VARIABLES);
    dir.write("h.txt", "2,3,-1\n");
    dir.write("0", "mine\n");
    dir.write("1", "mine too\n");
    std::vector<std::string> args = {"scores.pss", "h.txt", "data"};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    RunResult r = runProgram("depthsnap", args, dir.path());
    EXPECT_EQ(c.status, r.status) << r.err;
    if (c.failedFiles.empty()) {
        // Both snapshots and the final network are printed.
        EXPECT_NE(std::string::npos, r.out.find("learned network\n010\n000\n110\nU->getSubnetwork(): 110\n")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("learned network\n000\n000\n110\nBeginning search iteration: 2"));
        EXPECT_NE(std::string::npos, r.out.find("time: ")) << r.out;
        EXPECT_EQ("", r.err);
    } else {
        EXPECT_EQ(std::string::npos, r.out.find("Bremwick")) << r.out;
    }
    for (const std::string &file : c.failedFiles) {
        EXPECT_NE(std::string::npos, r.err.find("'" + file + "'")) << file << "\n" << r.err;
    }
    EXPECT_EQ(c.expectedFiles, dir.list());
    EXPECT_EQ("mine\n", readFile(dir.file("0")));
    EXPECT_EQ("mine too\n", readFile(dir.file("1")));
    if (fileExists(dir.file("tl.txt"))) {
        EXPECT_EQ(std::string(TIMER_LINE) + "new solution: 10.000000\n" + TIMER_LINE + "new solution: 6.000000\n",
                  maskTimes(readFile(dir.file("tl.txt"))));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, SnapFiles,
    ::testing::Values(
        SnapFilesCase{"defaults", {}, 0, {}, {"0", "1", "h.txt", "scores.pss"}},
        SnapFilesCase{"emptyNames", {"-n", "", "-x", ""}, 0, {}, {"0", "1", "h.txt", "scores.pss"}},
        SnapFilesCase{"nullTimeline", {"-x", "null"}, 0, {}, {"0", "1", "h.txt", "scores.pss"}},
        SnapFilesCase{"timelineOnly", {"-x", "tl.txt"}, 0, {}, {"0", "1", "h.txt", "scores.pss", "tl.txt"}},
        SnapFilesCase{"all", {"-n", "net.csv", "-x", "tl.txt", "-t", "time.txt"}, 0, {},
                      {"0", "1", "h.txt", "net.csv", "net.csv0", "net.csv1", "scores.pss", "time.txt", "tl.txt"}},
        SnapFilesCase{"netFileInMissingDirectory", {"-n", "missing/net.csv", "-x", "tl.txt"}, 1,
                      {"missing/net.csv"}, {"0", "1", "h.txt", "scores.pss"}},
        SnapFilesCase{"timelineInMissingDirectory", {"-n", "net.csv", "-x", "missing/tl.txt"}, 1, {"missing/tl.txt"},
                      {"0", "1", "h.txt", "scores.pss"}}),
    ::testing::PrintToStringParamName());

// ------------------------------------------------------------- depthnobound

class NoBoundExact : public ::testing::TestWithParam<RandomProblems> {};

// Without the bound test the least NCP over the orders that start with the
// class is found whatever the h file says; the time file's count is 0 and the
// output closes with "noh".
TEST_P(NoBoundExact, LeastNcpWithAnyHFile) {
    const RandomProblems &c = GetParam();
    for (std::uint32_t seed = c.firstSeed; seed < c.firstSeed + c.seeds; seed++) {
        ScoreProblem p = problemOf(c, seed);
        const std::string hLine = randomHLine(seed, c.n);
        const std::string label = std::string(c.name) + " seed " + std::to_string(seed) + " h " + hLine;
        const double best = minimumNcp(p).value;
        DepthFirstRun o = runDepthFirst("depthnobound", p.toPss(), hLine, c.n);
        if (best == INF) {
            expectNoCompleteNetwork(o, label);
            continue;
        }
        EXPECT_EQ(best, o.lastSolution) << label;
        expectConsistentNetwork(p, o, label);
        EXPECT_EQ(0, o.prunes) << label;
        EXPECT_EQ("num_prune: 0\n", o.timeFile.substr(o.timeFile.rfind("num_prune: "))) << label;
        EXPECT_EQ(std::string::npos, o.run.out.find("layer: ")) << label;
        EXPECT_EQ(std::string::npos, o.run.out.find("U.getHExact: ")) << label;
        EXPECT_EQ("noh", closingLine(o.run.out)) << label;
    }
}

INSTANTIATE_TEST_SUITE_P(
    RandomProblems, NoBoundExact,
    ::testing::Values(RandomProblems{"n3", 3, 1, 20, true}, RandomProblems{"n4", 4, 100, 30, true},
                      RandomProblems{"n5", 5, 200, 40, true}, RandomProblems{"n6", 6, 300, 30, true},
                      RandomProblems{"n5sparse", 5, 500, 30, false}),
    ::testing::PrintToStringParamName());

// On a problem where the overestimating h file makes depthsearch drop every
// optimal network, depthnobound pushes the child that reaches the incumbent
// and finds NCP 0. "noh" closes the output with or without a time file.
TEST(DepthNoBound, ExpandsChildrenThatReachTheIncumbent) {
    DepthFirstRun bounded = runDepthFirst("depthsearch", MISLED, "5,4,6,-1", 4);
    ASSERT_EQ(0, bounded.run.status) << bounded.run.err;
    EXPECT_EQ(6.0, bounded.lastSolution);
    EXPECT_EQ(1, bounded.prunes);

    DepthFirstRun o = runDepthFirst("depthnobound", MISLED, "5,4,6,-1", 4);
    ASSERT_EQ(0, o.run.status) << o.run.err;
    EXPECT_EQ(0.0, o.lastSolution) << o.run.out;
    EXPECT_EQ(0, o.prunes);
    EXPECT_EQ("0110", bitString(o.parents[0]));
    EXPECT_TRUE(o.parents[1].none() && o.parents[2].none() && o.parents[3].none());
    EXPECT_EQ(std::string(TIMER_LINE) + "\nnum_prune: 0\n", maskTimes(o.timeFile));
    EXPECT_EQ("noh", closingLine(o.run.out));

    TempDir dir;
    dir.write("scores.pss", MISLED);
    dir.write("h.txt", "5,4,6,-1\n");
    RunResult withoutFiles = runProgram("depthnobound", {"scores.pss", "h.txt", "data"}, dir.path());
    ASSERT_EQ(0, withoutFiles.status) << withoutFiles.err;
    EXPECT_EQ("noh", closingLine(withoutFiles.out));
    EXPECT_NE(std::string::npos, maskTimes(withoutFiles.out).find("learned network\n0000\n1000\n1000\n0000\nnoh\n"));
}

// -------------------------------------------------------------- depthquiet

// depthsearch's masked standard output less its "layer: " and "U.getHExact: "
// lines, with "BN" before the timer report at exit.
std::string quietForm(const std::string &depthsearchOut) {
    std::vector<std::string> ls = splitLines(maskTimes(depthsearchOut));
    std::string s;
    for (std::size_t i = 0; i < ls.size(); i++) {
        if (startsWith(ls[i], "layer: ") || startsWith(ls[i], "U.getHExact: ")) {
            continue;
        }
        if (i + 1 == ls.size()) {
            s += "BN\n";
        }
        s += ls[i] + "\n";
    }
    return s;
}

// On the same input depthquiet takes depthsearch's steps: its output is
// depthsearch's less the two trace lines, plus "BN", with the same net file
// and time file. The fixed problems need a repair iteration, prune a child,
// prune at the incumbent and prune every optimal network.
TEST(DepthQuiet, IsDepthsearchLessTwoTraceLinesPlusBN) {
    struct Problem {
        std::string label;
        std::string pss;
        std::string hLine;
    };
    std::vector<Problem> problems = {{"repair", THREE_VARIABLES, "2,3,-1"},
                                     {"prune", FOUR_VARIABLES, "2,3,5,-1"},
                                     {"pruneAtIncumbent", TIED_VARIABLES, "0,2,1,-1"},
                                     {"misled", MISLED, "5,4,6,-1"}};
    for (std::uint32_t seed = 1; seed <= 30; seed++) {
        const int n = 3 + static_cast<int>(seed % 5);
        ScoreProblem p = randomProblem(seed + 8000, fixtureOptionsFor(seed, n));
        problems.push_back({"seed " + std::to_string(seed), p.toPss(),
                            seed % 2 == 0 ? allMinusOne(n) : randomHLine(seed, n)});
    }
    for (const Problem &problem : problems) {
        std::string outputs[2], netFiles[2], timeFiles[2];
        const char *programs[2] = {"depthsearch", "depthquiet"};
        for (int k = 0; k < 2; k++) {
            TempDir dir;
            dir.write("scores.pss", problem.pss);
            dir.write("h.txt", problem.hLine + "\n");
            RunResult r = runProgram(programs[k],
                                     {"scores.pss", "h.txt", "data", "-n", "net.csv", "-t", "time.txt"}, dir.path());
            ASSERT_EQ(0, r.status) << programs[k] << " " << problem.label << "\n" << r.err;
            outputs[k] = r.out;
            netFiles[k] = readFile(dir.file("net.csv"));
            timeFiles[k] = maskTimes(readFile(dir.file("time.txt")));
        }
        EXPECT_EQ(quietForm(outputs[0]), maskTimes(outputs[1])) << problem.label;
        EXPECT_EQ(netFiles[0], netFiles[1]) << problem.label;
        EXPECT_FALSE(netFiles[1].empty()) << problem.label;
        EXPECT_EQ(timeFiles[0], timeFiles[1]) << problem.label;
    }
}

// ---------------------------------------------------------------- all three

struct HelpCase {
    const char *program;
    bool timelineOption;
};

void PrintTo(const HelpCase &c, std::ostream *os) { *os << c.program; }

class VariantHelp : public ::testing::TestWithParam<HelpCase> {};

// No arguments or the help switch: the option description (depthsnap's with
// "timeFile_x" between "timeFile" and "help"), status 0, nothing read and no
// closing line.
TEST_P(VariantHelp, PrintsTheOptions) {
    const HelpCase &c = GetParam();
    TempDir dir;
    for (const std::vector<std::string> &args : HELP_COMMAND_LINES) {
        RunResult r = runProgram(c.program, args, dir.path());
        expectDepthFirstHelp(r, c.program);
        const std::string::size_type timeFile = r.out.find("-t [ --timeFile ] arg         時間計測のファイル名指定どうぞ.  "
                                                           "Leave blank to not create the file.");
        const std::string::size_type timeline = r.out.find("-x [ --timeFile_x ] arg       時間計測のファイル名指定どうぞ.  "
                                                           "Leave blank to not create the file.");
        const std::string::size_type help = r.out.find("-h [ --help ]                 Show this help message.");
        EXPECT_NE(std::string::npos, timeFile) << r.out;
        EXPECT_NE(std::string::npos, help) << r.out;
        if (c.timelineOption) {
            EXPECT_TRUE(timeFile < timeline && timeline < help) << r.out;
        } else {
            EXPECT_EQ(std::string::npos, r.out.find("timeFile_x")) << r.out;
        }
        for (const char *absent : {"Bremwick", "\nnoh\n", "\nBN\n"}) {
            EXPECT_EQ(std::string::npos, r.out.find(absent)) << absent;
        }
        EXPECT_EQ(std::vector<std::string>{}, dir.list());
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, VariantHelp,
                         ::testing::Values(HelpCase{"depthsnap", true}, HelpCase{"depthnobound", false},
                                           HelpCase{"depthquiet", false}),
                         [](const ::testing::TestParamInfo<HelpCase> &info) { return std::string(info.param.program); });

} // namespace

namespace {

// The depth-first stage prints its trace lines through a buffer of its own and
// its other lines (iterations, incumbents, timers) through stdio. On a problem
// whose trace fills that buffer many times, every line must still stand where
// the search printed it: a node prints "U->getSubnetwork(): " as it is
// counted, so the count carried by an iteration or incumbent line is the
// number of those lines above it, and an incumbent's two lines stay together.
struct TraceOrderCase {
    const char *program;
    std::uint32_t seed;
};

void PrintTo(const TraceOrderCase &c, std::ostream *os) { *os << c.program << "_" << c.seed; }

class TraceOrder : public ::testing::TestWithParam<TraceOrderCase> {};

// The number after `label` in a line, or -1 when the line lacks it.
long numberAfter(const std::string &line, const std::string &label) {
    const std::size_t at = line.find(label);
    return at == std::string::npos ? -1 : std::strtol(line.c_str() + at + label.size(), nullptr, 10);
}

TEST_P(TraceOrder, CountsMatchTheLinesAbove) {
    const TraceOrderCase &c = GetParam();
    const int n = 16;
    const ScoreProblem p = withClassEmptySet(randomProblem(c.seed, fixtureOptionsFor(c.seed, n)));
    std::string hLine = "-1";
    for (int v = 1; v < n; v++) {
        hLine += ",-1";
    }
    const DepthFirstRun o = runDepthFirst(c.program, p.toPss(), hLine, n);
    ASSERT_EQ(o.run.status, 0) << o.run.err;
    // The trace spans several of the stage's buffers.
    ASSERT_GT(o.run.out.size(), std::size_t(4) << 16);

    const std::vector<std::string> lines = splitLines(o.run.out);
    long expanded = 0;
    int incumbents = 0;
    int iterations = 0;
    bool totalSeen = false;
    for (std::size_t i = 0; i < lines.size(); i++) {
        const std::string &line = lines[i];
        if (startsWith(line, "U->getSubnetwork(): ")) {
            expanded++;
        } else if (startsWith(line, "New solution: ")) {
            incumbents++;
            EXPECT_EQ(numberAfter(line, "nodes expanded: "), expanded) << "line " << i;
            ASSERT_GT(i, 0u);
            EXPECT_TRUE(startsWith(lines[i - 1], "new solution: ")) << "line " << i << ": " << lines[i - 1];
        } else if (startsWith(line, "Beginning search iteration: ")) {
            iterations++;
            EXPECT_EQ(numberAfter(line, "nodes expanded: "), expanded) << "line " << i;
        } else if (startsWith(line, "Nodes expanded: ")) {
            EXPECT_EQ(numberAfter(line, "Nodes expanded: "), expanded);
            totalSeen = true;
        }
    }
    EXPECT_TRUE(totalSeen);
    EXPECT_GT(incumbents, 0);
    EXPECT_GT(iterations, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, TraceOrder,
    ::testing::Values(TraceOrderCase{"depthsearch", 7011}, TraceOrderCase{"depthnobound", 7002},
                      TraceOrderCase{"ncpfirst", 7003}, TraceOrderCase{"scorefirst", 7004},
                      TraceOrderCase{"topscore", 7005}),
    ::testing::PrintToStringParamName());

} // namespace
