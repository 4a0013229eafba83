// The layersearch program: its command line, its exact output, its result
// against the independent checkers, its files and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>


#include "support/BoundedSearchChecker.h"
#include "support/ProgramFixture.h"
#include "support/SearchChecker.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// An h file of n entries -1.
std::string minusOnes(int n) { return allMinusOne(n) + "\n"; }

RunResult layersearch(const TempDir &dir, const std::vector<std::string> &args) {
    return runProgram("layersearch", args, dir.path());
}

// The value after a prefix on its own line ("Found solution: ", "upppper: ").
bool valueAfter(const std::string &out, const std::string &prefix, double &value) {
    std::string::size_type k = out.find("\n" + prefix);
    if (k == std::string::npos) {
        return false;
    }
    value = std::atof(out.c_str() + k + 1 + prefix.size());
    return true;
}

// The printed network, the net file and the reported value agree with each
// other and with the order of the reconstruction; returns the network's NCP.
double checkNetwork(const ScoreProblem &p, const RunResult &r, const TempDir &dir) {
    std::vector<Set> parents = parseParentLines(r.out, p.n);
    EXPECT_EQ(readFile(dir.file("out.net")), netText(parents));
    std::vector<int> order = placementOrder(r.out);
    EXPECT_EQ(static_cast<int>(order.size()), p.n - 1);
    Set placed(p.n);
    placed.set(p.n - 1);
    EXPECT_TRUE(parents[p.n - 1].none());
    for (int v : order) {
        Set best;
        float cost;
        EXPECT_FALSE(placed[v]);
        EXPECT_TRUE(cheapestParents(p, v, placed, best, cost)) << v;
        EXPECT_EQ(parents[v], best) << v;
        placed.set(v);
    }
    const double ncp = networkNcp(p, parents);
    double reported;
    if (r.out.find("\nno found...\n") != std::string::npos) {
        EXPECT_TRUE(valueAfter(r.out, "upppper: ", reported));
    } else {
        EXPECT_TRUE(valueAfter(r.out, "Found solution: ", reported)) << r.out;
        double bound;
        EXPECT_TRUE(valueAfter(r.out, "upppper: ", bound));
        EXPECT_LT(reported, bound); // a goal is kept only below the greedy bound
    }
    EXPECT_EQ(reported, ncp);
    return ncp;
}

// Every run of white space as one blank.
std::string collapseBlanks(const std::string &text) {
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\n' || c == '\t';
        if (!blank || out.empty() || out.back() != ' ') {
            out += blank ? ' ' : c;
        }
    }
    return out;
}

// Lines that continue a wrapped help text joined to the line before.
std::string joinWrappedLines(const std::string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == ' ') {
            while (i + 1 < text.size() && text[i + 1] == ' ') {
                i++;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace

TEST(Layersearch, HelpAndNoArguments) {
    TempDir dir;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"-h"}, {"--help"}, {"missing.pss", "missing.h", "d", "--help"}}) {
        RunResult r = layersearch(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.find("Learn an optimal Bayesian network using REVuV.  Example usage: " +
                             programPath("layersearch") + " iris.pss"),
                  0u);
        // Help texts wrap at the description's line length (in bytes, so a
        // wrap may fall inside a character).
        std::string collapsed = collapseBlanks(r.out);
        std::string joined = joinWrappedLines(r.out);
        for (const char *text :
             {"--scoreFile arg", "The file containing the local scores in pss format. First positional argument.",
              "--hFile arg", "The hfile. Second positional argument.", "--dataname arg", "name of dataset",
              "-u [ --upperBound ] arg (=0)", "The upper bound to use for pruning.  0 means no pruning.",
              "-b [ --bestScore ] arg (=list)", "[\"list\", \"tree\", \"bitwise\"]",
              "-m [ --maxNodes ] arg (=1E6)",
              "The maximum number of nodes to keep in memory for immediate duplicate detection.",
              "-e [ --heuristic ] arg (=static)", "[\"static\", \"dynamic_optimal\", \"dynamic\"]",
              "-a [ --argument ] arg (=2)", "such as number of pattern databases to use.",
              "-r [ --runningTime ] arg (=0)", "0 means no running time limit.", "-n [ --netFile ] arg",
              "Leave blank to not create the file.", "-t [ --timeFile ] arg", "時間計測のファイル名指定どうぞ.",
              "-h [ --help ]", "Show this help message."}) {
            EXPECT_TRUE(collapsed.find(collapseBlanks(text)) != std::string::npos ||
                        joined.find(text) != std::string::npos)
                << text;
        }
        // The run timer reports after the description; nothing was read.
        EXPECT_EQ(maskTimes(r.out).substr(maskTimes(r.out).size() - std::string(TIMER_LINE).size()), TIMER_LINE);
        EXPECT_EQ(r.out.find("Bremwick"), std::string::npos);
    }
}

TEST(Layersearch, CommandLineErrors) {
    FixtureOptions options;
    options.n = 3;
    ProgramFixture p(randomProblem(1, options), minusOnes(3));
    const std::vector<CommandLineErrorCase> cases = {
        {{p.pss, p.h}, "dataname", false},
        {{p.pss, p.h, "d", "extra"}, "", false},
        {{p.pss, p.h, "d", "-m", "abc"}, "The node limit is not a number: 'abc'", false},
        {{p.pss, p.h, "d", "-m", "nan"}, "'nan'", false},
        {{p.pss, p.h, "d", "-u", "x"}, "", false},
        {{p.pss, p.h, "d", "--unknown"}, "unknown", false},
        {{p.pss, p.dir.file("none.h"), "d"}, "'" + p.dir.file("none.h") + "'", false},
        {{p.pss, p.h, "d", "-b", "heap"}, "Invalid BestScore calculator type: 'heap'", true},
        {{p.dir.file("none.pss"), p.h, "d"}, "none.pss", true},
    };
    for (const CommandLineErrorCase &c : cases) {
        RunResult r = layersearch(p.dir, c.args);
        SCOPED_TRACE(c.args.back());
        expectCommandLineError(r, c);
    }
    // Nothing but the inputs is left.
    EXPECT_EQ(p.dir.list(), (std::vector<std::string>{"scores.h", "scores.pss"}));
}

TEST(Layersearch, SettingsLines) {
    FixtureOptions options;
    options.n = 4;
    ScoreProblem problem = randomProblem(3, options);
    ProgramFixture p(problem, minusOnes(4));
    struct Case {
        std::vector<std::string> options;
        std::vector<const char *> lines;
    };
    const std::vector<Case> cases = {
        {{}, {"Upper bound: '0.000000'\n", "Max nodes: '1000000'\n", "Best score calculator: 'list'\n",
              "Heuristic type: 'static'\n", "Heuristic argument: '2'\n", "Net file: 'out.net'\n"}},
        {{"-u", "5", "-m", "2.9", "-b", "TREE", "-r", "100"},
         {"Upper bound: '5.000000'\n", "Max nodes: '2'\n", "Best score calculator: 'tree'\n"}},
        {{"-m", "1E10"}, {"Max nodes: '2147483647'\n"}},
        {{"-m", "-1E10"}, {"Max nodes: '-2147483648'\n"}},
        {{"--maxNodes", "-1", "--bestScore", "Bitwise"}, {"Max nodes: '-1'\n", "Best score calculator: 'bitwise'\n"}},
    };
    std::string network;
    for (const Case &c : cases) {
        std::vector<std::string> args = {"scores.pss", "scores.h", "d", "-n", "out.net", "-t", "out.time"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::remove(p.dir.file("out.time").c_str());
        RunResult r = layersearch(p.dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char *line : c.lines) {
            EXPECT_NE(r.out.find(line), std::string::npos) << line;
        }
        // The time file ends with the greedy bound, not the option's value.
        double bound;
        ASSERT_TRUE(valueAfter(r.out, "upppper: ", bound));
        std::ostringstream tail;
        tail << "upperBound: " << static_cast<float>(bound) << "\n";
        std::string time = readFile(p.dir.file("out.time"));
        EXPECT_EQ(time.substr(time.size() - tail.str().size()), tail.str());
        // The result does not depend on these options.
        if (network.empty()) {
            network = readFile(p.dir.file("out.net"));
        }
        EXPECT_EQ(readFile(p.dir.file("out.net")), network);
    }
}

namespace {

// A run on small files whose whole output is known.
struct GoldenCase {
    const char *name;
    std::vector<std::pair<std::string, std::string> > inputs;  // files written before the run
    std::vector<std::string> args;
    std::string out;                                            // standard output, timer lines masked
    std::vector<std::pair<std::string, std::string> > outputs; // files the run writes, timer lines masked
};

void PrintTo(const GoldenCase &c, std::ostream *os) { *os << c.name; }

// A timer line, masked.
const std::string TIMER = TIMER_LINE;

// The settings lines with the default options, for the files `stem`.pss and
// `stem`.net.
std::string banner(const std::string &stem) {
    return "Bremwick, REVuV\n"
           "This version DOES NOT RECONSTRUCT THE OPTIMAL SOLUTION.\n"
           "Dataset: '" + stem + ".pss'\n"
           "Net file: '" + stem + ".net'\n"
           "Upper bound: '0.000000'\n"
           "Max nodes: '1000000'\n"
           "Best score calculator: 'list'\n"
           "Heuristic type: 'static'\n"
           "Heuristic argument: '2'\n"
           "Reading score cache.\n"
           "Creating BestScore calculators.\n" +
           TIMER + "Creating heuristic.\n" + TIMER + "貪欲的に上限を探します\n";
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

// The whole standard output and every file, timer lines masked; nothing else
// is left in the directory.
TEST_P(Golden, StandardOutputAndFiles) {
    const GoldenCase &c = GetParam();
    TempDir dir;
    std::vector<std::string> files;
    for (const auto &input : c.inputs) {
        dir.write(input.first, input.second);
        files.push_back(input.first);
    }
    RunResult r = layersearch(dir, c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(maskTimes(r.out), c.out);
    for (const auto &output : c.outputs) {
        EXPECT_EQ(maskTimes(readFile(dir.file(output.first))), output.second) << output.first;
        files.push_back(output.first);
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(dir.list(), files);
}

INSTANTIATE_TEST_SUITE_P(
    Layersearch, Golden,
    ::testing::Values(
        // The class alone: no layer to expand, no goal below the greedy bound.
        GoldenCase{"OneVariable",
                   {{"one.pss", "META pss_version = 0.1\n\nVAR Class\nMETA arity=2\nMETA values=x y\n-1.0\n\n"},
                    {"one.h", "-1\n"}},
                   {"one.pss", "one.h", "d", "-n", "one.net", "-t", "one.time"},
                   banner("one") +
                       "upppper: 0.000\n" +
                       TIMER + "Beginning search\n" + TIMER +
                       "Layer,Nodes expanded\n"
                       "All,0\n"
                       "\n"
                       "time: " +
                       TIMER +
                       "no found...\n"
                       "variable_0 parents = 0\n"
                       "\n"
                       "learned network\n"
                       "0\n"
                       "bb: 0\n" +
                       TIMER,
                   {{"one.net", "0\n"}, {"one.time", TIMER + "\nnum_prune: 0\nupperBound: 0\n"}}},
        // Feature F (3 values) prefers the class as its parent; the greedy
        // step places it at NCP (3 - 1) x 2 = 4, and the search's only
        // successor reaches that bound. Without a time file.
        GoldenCase{"TwoVariables",
                   {{"two.pss", "META pss_version = 0.1\n\n"
                                "VAR F\nMETA arity=3\nMETA values=a b c\n-2.0\n-1.0 Class\n\n"
                                "VAR Class\nMETA arity=2\nMETA values=x y\n-1.0\n\n"},
                    {"two.h", "3,-1\n"}},
                   {"two.pss", "two.h", "d", "-n", "two.net"},
                   banner("two") +
                       "Expanding layer_upper: 0\n"
                       "4\n"
                       "10->11\n"
                       "upppper: 4.000\n" +
                       TIMER + "Beginning search\n" + TIMER +
                       "Expanding layer: '0'\n"
                       "\n"
                       "variables 10\n"
                       "newVariables.end 11 g = 4.000000\n"
                       "g: 4.000000, h: 0.000000, upperBound: 4.000000\n"
                       "Branch and Bound\n" +
                       TIMER +
                       "Layer,Nodes expanded\n"
                       "0,1\n"
                       "All,1\n"
                       "\n"
                       "time: " +
                       TIMER +
                       "no found...\n"
                       "node: 11 leaf: 0\n"
                       "BestParents: 10\n"
                       "remainingVariables: 10\n"
                       "variable_0 parents = 10\n"
                       "variable_1 parents = 00\n"
                       "\n"
                       "learned network\n"
                       "00\n"
                       "10\n"
                       "bb: 1\n" +
                       TIMER,
                   {{"two.net", "0,0\n1,0\n"}}}),
    ::testing::PrintToStringParamName());

} // namespace

TEST(Layersearch, MinimumNcpAgreesWithTheChecker) {
    // With an h file of -1 entries the result is the minimum NCP over the
    // orders that start with the class, whatever the node limit.
    const char *limits[] = {"-1", "0", "1", "1E6"};
    for (std::uint32_t seed = 1; seed <= 240; seed++) {
        FixtureOptions options;
        options.n = 2 + static_cast<int>(seed % 7);
        options.maxCardinality = 2 + static_cast<int>(seed % 3);
        options.maxParents = 1 + static_cast<int>(seed % 3);
        // Some problems miss the empty set, so some placements are infeasible.
        options.emptySetAlways = seed % 5 != 0;
        ScoreProblem problem = randomProblem(seed, options);
        CheckerResult expected = minimumNcp(problem);
        SCOPED_TRACE("seed " + std::to_string(seed));
        ProgramFixture p(problem, seed % 3 == 0 ? "-1\n" : minusOnes(problem.n));
        const char *limit = limits[seed % 4];
        RunResult r = layersearch(p.dir, {"scores.pss", "scores.h", "d", "-n", "out.net", "-m", limit});
        if (!classHasEmptyParentSet(problem)) {
            expectClassWithoutEmptySetRefused(problem, r, p.dir, {"scores.h", "scores.pss"});
            continue;
        }
        if (expected.value == std::numeric_limits<double>::infinity()) {
            // No order places every feature: an error, and no network.
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("No complete network"), std::string::npos) << r.err;
            EXPECT_EQ(p.dir.list(), (std::vector<std::string>{"scores.h", "scores.pss"}));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(checkNetwork(problem, r, p.dir), expected.value) << "maxNodes " << limit;
    }
}

TEST(Layersearch, NodeLimitsGiveTheSameNetwork) {
    for (std::uint32_t seed = 500; seed < 520; seed++) {
        FixtureOptions options;
        options.n = 5 + static_cast<int>(seed % 5);
        ScoreProblem problem = randomProblem(seed, options);
        ProgramFixture p(problem, minusOnes(problem.n));
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::string reference;
        for (const char *limit : {"-1", "0", "1", "1E6"}) {
            RunResult r = layersearch(p.dir, {"scores.pss", "scores.h", "d", "-n", "out.net", "-m", limit});
            ASSERT_EQ(r.status, 0) << r.err;
            std::string::size_type k = r.out.find("time: ");
            // From the line after the time to the pruning count, which may
            // differ (a set met again after a spill is tested again).
            std::string::size_type from = r.out.find('\n', k);
            std::string result = r.out.substr(from, r.out.find("\nbb: ") - from);
            if (reference.empty()) {
                reference = result;
            }
            EXPECT_EQ(result, reference) << limit;
            EXPECT_EQ(p.dir.list(), (std::vector<std::string>{"out.net", "scores.h", "scores.pss"}));
        }
    }
}

TEST(Layersearch, MarkedFeaturesGiveTheBoundedResult) {
    for (std::uint32_t seed = 700; seed < 760; seed++) {
        FixtureOptions options;
        options.n = 3 + static_cast<int>(seed % 6);
        options.maxParents = 2;
        ScoreProblem problem = randomProblem(seed, options);
        std::vector<int> entries(problem.n, -1);
        for (int v = 0; v < problem.n - 1; v++) {
            if ((seed * 7 + v) % 3 != 0) {
                entries[v] = problem.cardinalities[v];
            }
        }
        if (seed % 4 == 0) {
            entries.resize(problem.n / 2);
        }
        SCOPED_TRACE("seed " + std::to_string(seed));
        ProgramFixture p(problem, hLineOf(entries) + "\n");
        RunResult r = layersearch(p.dir, {"scores.pss", "scores.h", "d", "-n", "out.net", "-m", seed % 2 ? "0" : "-1"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(checkNetwork(problem, r, p.dir), boundedNcp(problem, entries));
    }
}

TEST(Layersearch, WorkFilesStayPrivateAndAreRemoved) {
    FixtureOptions options;
    options.n = 11;
    options.maxParents = 2;
    ScoreProblem problem = randomProblem(42, options);
    ProgramFixture p(problem, minusOnes(problem.n));
    // A user's own file with a layer file's name is left alone.
    p.dir.write("layer_0", "mine");
    // Two runs at once in one directory, spilling after every node.
    auto run = [&p](const std::string &net) {
        return layersearch(p.dir, {"scores.pss", "scores.h", "d", "-n", net, "-m", "0"});
    };
    std::future<RunResult> first = std::async(std::launch::async, run, "a.net");
    std::future<RunResult> second = std::async(std::launch::async, run, "b.net");
    RunResult a = first.get();
    RunResult b = second.get();
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(readFile(p.dir.file("a.net")), readFile(p.dir.file("b.net")));
    EXPECT_EQ(networkNcp(problem, parseParentLines(a.out, problem.n)), minimumNcp(problem).value);
    EXPECT_EQ(p.dir.list(), (std::vector<std::string>{"a.net", "b.net", "layer_0", "scores.h", "scores.pss"}));
    EXPECT_EQ(readFile(p.dir.file("layer_0")), "mine");
}

TEST(Layersearch, NoCompleteNetwork) {
    // F1 has only the parent set {F0, Class} and F0 only {F1}: no order
    // places both.
    TempDir dir;
    dir.write("bad.pss", "META pss_version = 0.1\n\n"
                         "VAR F0\nMETA arity=2\nMETA values=a b\n-1.0 F1\n\n"
                         "VAR F1\nMETA arity=2\nMETA values=a b\n-1.0 F0 Class\n\n"
                         "VAR Class\nMETA arity=2\nMETA values=x y\n-1.0\n\n");
    dir.write("bad.h", "-1,-1,-1\n");
    RunResult r = layersearch(dir, {"bad.pss", "bad.h", "d", "-n", "bad.net", "-m", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No complete network exists"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("'100'"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("variable_"), std::string::npos);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"bad.h", "bad.pss"}));
}

TEST(Layersearch, ScoreFilesNoSearchCanUse) {
    // Parameter counts beyond single precision (F0 with the class and seven
    // parents of 65,536 values), and a class without a stored empty parent
    // set: refused before the search, naming the variable; no net file.
    const struct {
        const char *pss;
        int n;
        const char *named;
    } cases[] = {{"ncpinf.pss", 10, "'F0'"}, {"class_noempty.pss", 2, "'C'"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pss);
        TempDir dir;
        dir.write("scores.pss", readFile(dataFile(c.pss)));
        dir.write("scores.h", minusOnes(c.n));
        RunResult r = layersearch(dir, {"scores.pss", "scores.h", "d", "-n", "out.net"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Beginning search"), std::string::npos);
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"scores.h", "scores.pss"}));
    }
}

TEST(Layersearch, WorkFilesThatCannotBeWritten) {
    // The layer files of 14 variables (a problem whose greedy bound keeps
    // layersearch's layers large) outgrow a limit of 16 KiB: every layered
    // program ends with an error naming the file, and removes its work
    // directory.
    FixtureOptions options;
    options.n = 14;
    ProgramFixture p(randomProblem(4, options), minusOnes(options.n));
    const std::vector<std::vector<std::string> > runs = {
        {"layersearch", "scores.pss", "scores.h", "d", "-n", "out.net"},
        {"rootedsweep", "scores.pss", "d", "-n", "out.net"},
        {"layersweep", "scores.pss", "d", "-n", "out.net", "-m", "100"}};
    for (const std::vector<std::string> &run : runs) {
        SCOPED_TRACE(run[0]);
        RunResult r;
        {
            FileSizeLimit limit(16 << 10);
            r = p.run(run[0], std::vector<std::string>(run.begin() + 1, run.end()));
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Could not write the work file: '"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("/." + run[0] + "-"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("/layer_"), std::string::npos) << r.err;
        EXPECT_EQ(p.dir.list(), (std::vector<std::string>{"scores.h", "scores.pss"}));
    }
}

TEST(Layersearch, VariableCountLimit) {
    TempDir dir;
    dir.write("big.pss", manyVariables(256));
    dir.write("big.h", "-1\n");
    RunResult r = layersearch(dir, {"big.pss", "big.h", "d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("'256'"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Reading score cache.\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Creating BestScore calculators."), std::string::npos);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"big.h", "big.pss"}));
}

TEST(Layersearch, OutputFilesThatCannotBeWritten) {
    FixtureOptions options;
    options.n = 4;
    ProgramFixture p(randomProblem(9, options), minusOnes(4));
    for (const OutputNamesCase &c : OUTPUT_NAMES_CASES) {
        std::vector<std::string> args = {"scores.pss", "scores.h", "d"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = layersearch(p.dir, args);
        SCOPED_TRACE(c.options[1]);
        expectOutputNamesHandled(r, c, "\nbb: ");
        EXPECT_EQ(p.dir.list(), (std::vector<std::string>{"scores.h", "scores.pss"}));
    }
}

TEST(Layersearch, EveryCalculatorAndHeuristicEndsCleanly) {
    // Whatever the combination, the run either succeeds with the same network
    // or ends with a message and status 1 (never a crash).
    FixtureOptions options;
    options.n = 5;
    ScoreProblem problem = randomProblem(77, options);
    ProgramFixture p(problem, minusOnes(problem.n));
    const double expected = minimumNcp(problem).value;
    for (const char *calculator : {"list", "bitwise", "tree"}) {
        for (const char *heuristic : {"static", "static_random", "dynamic", "dynamic_optimal", "combined", "file",
                                      "nonsense"}) {
            SCOPED_TRACE(std::string(calculator) + " " + heuristic);
            RunResult r = layersearch(p.dir, {"scores.pss", "scores.h", "d", "-b", calculator, "-e", heuristic});
            ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status;
            if (r.status == 0) {
                EXPECT_EQ(networkNcp(problem, parseParentLines(r.out, problem.n)), expected);
            } else {
                EXPECT_NE(r.err, "");
                EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
            }
            if (std::string(calculator) == "tree" && std::string(heuristic) == "dynamic") {
                EXPECT_EQ(r.status, 1);
                EXPECT_NE(r.err.find("Sparse parent trees do not support"), std::string::npos) << r.err;
            }
            if (std::string(calculator) == "list" && std::string(heuristic) == "static") {
                EXPECT_EQ(r.status, 0);
            }
        }
    }
}
