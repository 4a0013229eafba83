// The unbounded layered searches, layersweep (all orders, from the empty set)
// and rootedsweep (orders that start with the class): their command line,
// exact output, results against the independent checker, heuristic calls,
// files and errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/ProgramFixture.h"
#include "support/SearchChecker.h"
#include "support/SweepChecker.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// A program under test, with the start set its orders use; the flag is what sweepNcp takes.
struct Program {
    const char *name;
    bool fromClass; // rootedsweep: the orders start with the class
};

const Program layersweep = {"layersweep", false};
const Program rootedsweep = {"rootedsweep", true};
// Tests that loop over both programs hold them to the same expectations.
const Program programs[] = {layersweep, rootedsweep};


// The "i,count" rows of the layer summary.
std::vector<int> summaryRows(const std::string &out) {
    std::vector<int> rows;
    std::string::size_type k = out.find("Layer,Nodes expanded\n");
    if (k == std::string::npos) {
        return rows;
    }
    std::istringstream in(out.substr(k));
    std::string line;
    std::getline(in, line);
    // Rows end at the "All," total. Each row's index must equal its position, so a skipped or
    // repeated layer fails the test.
    while (std::getline(in, line) && line.compare(0, 4, "All,") != 0) {
        std::string::size_type comma = line.find(',');
        EXPECT_EQ(std::atoi(line.c_str()), static_cast<int>(rows.size())) << line;
        // The number after the comma is the layer's node count.
        rows.push_back(std::atoi(line.c_str() + comma + 1));
    }
    return rows;
}

// Multiplicative formula: after step k, r is C(a - b + k, k), always a whole number, so each
// division is exact. binomial(5, 2) goes 4, then 4 × 5 / 2 = 10.
int binomial(int a, int b) {
    long r = 1;
    for (int k = 1; k <= b; k++) {
        r = r * (a - b + k) / k;
    }
    return static_cast<int>(r);
}

// The output from the layer summary on, with the timer figures masked: what
// must not depend on the node limit.
std::string resultPart(const std::string &out) {
    std::string::size_type k = out.find("Layer,Nodes expanded\n");
    // Empty when there is no summary, so two runs without one compare equal.
    return k == std::string::npos ? "" : maskTimes(out.substr(k));
}

// A run with "-n out.net" agrees with the checker: value, order, parent
// sets, net file and summary rows; nothing but the inputs and the net file
// is left.
void expectCheckerResult(const Program &program, const ScoreProblem &p, const ProgramFixture &f, const RunResult &r,
                         const std::vector<int> &expectedRows) {
    SweepResult expected = sweepNcp(p, program.fromClass);
    EXPECT_EQ(summaryRows(r.out), expectedRows);
    // Without a finite value the program must exit with 1, report no solution, print no parent
    // lines and write no net file.
    if (expected.value == std::numeric_limits<double>::infinity()) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("\nNo solution found.\n"), std::string::npos);
        EXPECT_NE(r.err.find("No complete network exists"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("variable_"), std::string::npos);
        EXPECT_EQ(f.dir.list(), std::vector<std::string>{"scores.pss"});
        return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    std::ostringstream found;
    // The value is printed with six decimals, as the program's "Found solution:" line has it; 4
    // becomes 4.000000.
    found << "\nFound solution: " << std::fixed;
    found.precision(6);
    found << expected.value << "\n";
    EXPECT_NE(r.out.find(found.str()), std::string::npos) << found.str();
    // Order and parent sets must match exactly, ties included, so the program must break ties as
    // the checker does.
    EXPECT_EQ(placementOrder(r.out), expected.order);
    std::vector<Set> parents = parseParentLines(r.out, p.n);
    EXPECT_EQ(parents, expected.parents);
    EXPECT_EQ(readFile(f.dir.file("out.net")), netText(expected.parents));
    EXPECT_EQ(f.dir.list(), (std::vector<std::string>{"out.net", "scores.pss"}));
}

// Runs one program on 45 random problems, each with four node limits, and checks every run against
// sweepNcp.
void checkRandomProblems(const Program &program) {
    // Passed to -m; every limit must give the same network and the same summary rows.
    const char *limits[] = {"-1", "0", "1", "1E6"};
    for (std::uint32_t seed = 1; seed <= 45; seed++) {
        FixtureOptions options;
        // Seeds give 2 to 8 variables, maximum cardinalities of 2 to 4 and 1 to 3 parents.
        options.n = 2 + static_cast<int>(seed % 7);
        options.maxCardinality = 2 + static_cast<int>(seed % 3);
        options.maxParents = 1 + static_cast<int>(seed % 3);
        // Costs from a small range on some problems; no empty set on others,
        // so some placements (and a few whole problems) are infeasible.
        options.manyTies = seed % 4 == 1;
        options.emptySetAlways = seed % 5 != 0;
        if (!options.emptySetAlways) {
            options.keepProbability = 0.35;
        }
        ScoreProblem problem = randomProblem(seed, options);
        SCOPED_TRACE(std::string(program.name) + " seed " + std::to_string(seed));
        // Layer i holds the start set plus i variables: with an empty set for
        // every variable, all C(n - 1, i) (from the class) or C(n, i) sets;
        // otherwise those the checker reaches.
        std::vector<int> rows = sweepNcp(problem, program.fromClass).layerSizes;
        // For n = 4 from the class, free is 3 and the rows are 1, 3, 3; the full set has no row.
        if (options.emptySetAlways) {
            const int free = program.fromClass ? problem.n - 1 : problem.n;
            std::vector<int> binomials;
            for (int i = 0; i < free; i++) {
                binomials.push_back(binomial(free, i));
            }
            // The checker's own rows must already equal the binomials before the program is
            // compared with them.
            EXPECT_EQ(rows, binomials);
        }
        ProgramFixture f(problem);
        for (const char *limit : limits) {
            SCOPED_TRACE(std::string("maxNodes ") + limit);
            RunResult r = f.run(program.name, {"scores.pss", "d", "-n", "out.net", "-m", limit});
            // rootedsweep refuses such a class before searching, so these runs are checked only
            // for that refusal.
            if (program.fromClass && !classHasEmptyParentSet(problem)) {
                expectClassWithoutEmptySetRefused(problem, r, f.dir, {"scores.pss"});
                continue;
            }
            expectCheckerResult(program, problem, f, r, rows);
            // Removed so the next limit's run starts from a directory holding only the scores,
            // which expectCheckerResult checks.
            std::remove(f.dir.file("out.net").c_str());
        }
    }
}

// A fake solver that records every call and reports an objective value.
struct CountingSolver {
    // Holds the solver script. Its path goes first on PATH, so the programs run it in place of any
    // installed solver.
    TempDir bin;
    std::string log;
    CountingSolver() {
        log = bin.file("calls");
        // The script logs its second argument only when that names an existing file, so each
        // logged line is one call with a real input. It always prints an objective value of 1.5.
        std::string script = bin.write("scip", "#!/bin/sh\n"
                                               "test -f \"$2\" && echo \"$2\" >> '" + log + "'\n"
                                               "echo 'objective value:  1.5'\n");
        chmod(script.c_str(), 0755);
    }
    // One line per call. Before any call the log is missing, which reads as empty and counts 0.
    int calls() const { return static_cast<int>(occurrences(readFile(log), "\n")); }
    void reset() const { std::remove(log.c_str()); }
};

} // namespace

TEST(Sweeps, HelpAndNoArguments) {
    TempDir dir;
    for (const Program &program : programs) {
        // No arguments, both help flags, and help after a missing score file: each prints the
        // usage and exits with 0.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{}, {"-h"}, {"--help"}, {"missing.pss", "d", "--help"}}) {
            RunResult r = runProgram(program.name, args, dir.path());
            SCOPED_TRACE(program.name);
            EXPECT_EQ(r.status, 0);
            // Help writes nothing to standard error.
            EXPECT_EQ(r.err, "");
            // The usage must begin the output, with the program's full path in the example.
            EXPECT_EQ(r.out.find("Learn an optimal Bayesian network using REVuV.  Example usage: " +
                                 programPath(program.name) + " iris.pss"),
                      0u);
            for (const char *text :
                 {"  --scoreFile arg ", "The file containing the local scores in pss format. First positional argument.",
                  "  --dataname arg ", "name of dataset", "-u [ --upperBound ] arg (=0) ",
                  "The upper bound to use for pruning.  0 means no pruning.", "-b [ --bestScore ] arg (=list) ",
                  "-m [ --maxNodes ] arg (=1E6) ", "-e [ --heuristic ] arg (=static) ",
                  "The type of heuristic to use. [\"static\", \"dynamic_optimal\", \"dynamic\"]",
                  "-a [ --argument ] arg (=2) ", "-r [ --runningTime ] arg (=0) ", "-n [ --netFile ] arg ",
                  "-t [ --timeFile ] arg ", "時間計測のファイル名指定どうぞ.  Leave blank to not create the file.",
                  "-h [ --help ] ", "Show this help message."}) {
                // Every option's line and description must appear.
                EXPECT_NE(r.out.find(text), std::string::npos) << text;
            }
            // No h file: the second positional name is the data set's.
            EXPECT_EQ(r.out.find("hFile"), std::string::npos);
            // The banner printed before a search must not appear.
            EXPECT_EQ(r.out.find("Bremwick"), std::string::npos);
            std::string masked = maskTimes(r.out);
            // The help ends with one timer line.
            EXPECT_EQ(masked.substr(masked.size() - std::string(TIMER_LINE).size()), TIMER_LINE);
        }
    }
    // No help run creates any file in the working directory.
    EXPECT_TRUE(dir.list().empty());
}

TEST(Sweeps, GoldenOutput) {
    // Every timer figure is masked, so whole outputs compare exactly.
    const std::string t = TIMER_LINE;
    const std::string banner = "Bremwick, REVuV\n"
                               "This version DOES NOT RECONSTRUCT THE OPTIMAL SOLUTION.\n"
                               "Dataset: 'scores.pss'\n"
                               "Net file: 'out.net'\n"
                               "Upper bound: '0.000000'\n"
                               "Max nodes: '1000000'\n"
                               "Best score calculator: 'list'\n"
                               "Heuristic type: 'static'\n"
                               "Heuristic argument: '2'\n"
                               "Reading score cache.\n"
                               "Creating BestScore calculators.\n" +
                               t + "Creating heuristic.\n" + t + "Beginning search\n";
    // Only the class, with its empty parent set stored.
    const std::string one = "META pss_version = 0.1\n\nVAR Class\nMETA arity=2\nMETA values=x y\n-1.0\n\n";
    // Feature F (3 values) is cheaper with the class as its parent, which
    // costs (3 - 1) x 2 = 4; placed before the class it costs nothing.
    const std::string two = "META pss_version = 0.1\n\n"
                            "VAR F\nMETA arity=3\nMETA values=a b c\n-2.0\n-1.0 Class\n\n"
                            "VAR Class\nMETA arity=2\nMETA values=x y\n-1.0\n\n";
    struct Case {
        Program program;
        std::string pss;
        std::string output; // after the banner
        std::string net;    // empty: no net file
    };
    // In the first case rootedsweep on the class alone starts at the full set. No layer is
    // expanded, the summary shows All,0 and no solution is reported, yet the run exits 0 and
    // writes no net file.
    const std::vector<Case> cases = {
        {rootedsweep, one,
         t + "Layer,Nodes expanded\n"
             "All,0\n"
             "\n"
             "time: " +
             t + "No solution found.\n" + t,
         ""},
        {rootedsweep, two,
         t + "Expanding layer: '0'\n"
             "\n"
             "variables 10\n"
             "newVariables.end 11 g = 4.000000\n" +
             t + "Layer,Nodes expanded\n0,1\nAll,1\n\ntime: " + t +
             "Found solution: 4.000000\n"
             "node: 11 leaf: 0\n"
             "BestParents: 10\n"
             "remainingVariables: 10\n"
             "variable_0 parents = 10\n"
             "variable_1 parents = 00\n"
             "\n"
             "learned network\n"
             "00\n"
             "10\n" +
             t,
         "0,0\n1,0\n"},
        {layersweep, one,
         t + "Expanding layer: '0'\n"
             "\n"
             "variables 0\n"
             "newVariables.end 1 g = 0.000000\n" +
             t + "Layer,Nodes expanded\n0,1\nAll,1\n\ntime: " + t +
             "Found solution: 0.000000\n"
             "node: 1 leaf: 0\n"
             "BestParents: 0\n"
             "remainingVariables: 0\n"
             "variable_0 parents = 0\n"
             "\n"
             "learned network\n"
             "0\n" +
             t,
         "0\n"},
        // Layer 1 is read in set order: {F} first, whose successor (the class
        // last, g 0) is kept; the way from {Class} is dearer.
        {layersweep, two,
         t + "Expanding layer: '0'\n"
             "\n"
             "variables 00\n"
             "newVariables.end 01 g = 0.000000\n"
             "newVariables.end 10 g = 0.000000\n" +
             t + "Expanding layer: '1'\n"
                 "\n"
                 "variables 01\n"
                 "newVariables.end 11 g = 0.000000\n"
                 "\n"
                 "variables 10\n"
                 "newVariables 11 g = 4.000000\n" +
             t + "Layer,Nodes expanded\n0,1\n1,2\nAll,3\n\ntime: " + t +
             "Found solution: 0.000000\n"
             "node: 11 leaf: 1\n"
             "BestParents: 00\n"
             "remainingVariables: 01\n"
             "node: 01 leaf: 0\n"
             "BestParents: 00\n"
             "remainingVariables: 00\n"
             "variable_0 parents = 00\n"
             "variable_1 parents = 00\n"
             "\n"
             "learned network\n"
             "00\n"
             "00\n" +
             t,
         "0,0\n0,0\n"},
    };
    // Each case runs in a fresh fixture holding only its scores, with -n and -t so that both
    // output files are checked.
    for (const Case &c : cases) {
        ProgramFixture f(c.pss);
        SCOPED_TRACE(std::string(c.program.name) + "\n" + c.pss);
        RunResult r = f.run(c.program.name, {"scores.pss", "d", "-n", "out.net", "-t", "out.time"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(maskTimes(r.out), banner + c.output);
        // The time file gets the time line alone (no pruning count, no bound).
        EXPECT_EQ(maskTimes(readFile(f.dir.file("out.time"))), t + "\n");
        // An empty expected net means the file must not exist.
        if (c.net.empty()) {
            // Without a net file only the time file and the scores remain.
            EXPECT_EQ(f.dir.list(), (std::vector<std::string>{"out.time", "scores.pss"}));
        } else {
            // The net file must match the case's text byte for byte.
            EXPECT_EQ(readFile(f.dir.file("out.net")), c.net);
            EXPECT_EQ(f.dir.list(), (std::vector<std::string>{"out.net", "out.time", "scores.pss"}));
        }
    }
}

TEST(Sweeps, RootedsweepAgreesWithTheChecker) { checkRandomProblems(rootedsweep); }

TEST(Sweeps, LayersweepAgreesWithTheChecker) { checkRandomProblems(layersweep); }

TEST(Sweeps, ManySpillsMergeInPasses) {
    // With a node limit of 0 every expanded node's successors become a run:
    // rootedsweep over 9 features builds layer 5 from the 126 runs of layer
    // 4's nodes, layersweep over 8 variables layer 5 from 70, more than the
    // merge opens at once.
    for (const Program &program : programs) {
        FixtureOptions options;
        // rootedsweep gets 10 variables, so it orders 9 features; layersweep orders 8.
        options.n = program.fromClass ? 10 : 8;
        options.maxParents = 2;
        ScoreProblem problem = randomProblem(31, options);
        ProgramFixture f(problem);
        SCOPED_TRACE(program.name);
        // The same problem without a node limit is the reference for the spilling run.
        RunResult all = f.run(program.name, {"scores.pss", "d", "-m", "-1"});
        RunResult spilled = f.run(program.name, {"scores.pss", "d", "-m", "0", "-n", "out.net"});
        ASSERT_EQ(all.status, 0) << all.err;
        ASSERT_EQ(spilled.status, 0) << spilled.err;
        EXPECT_EQ(resultPart(spilled.out), resultPart(all.out));
        // Row 4 counts every set of four placed variables: C(9, 4) = 126 or C(8, 4) = 70.
        EXPECT_EQ(summaryRows(spilled.out)[4], binomial(options.n - (program.fromClass ? 1 : 0), 4));
        expectCheckerResult(program, problem, f, spilled, sweepNcp(problem, program.fromClass).layerSizes);
    }
}

TEST(Sweeps, WorkFilesStayPrivate) {
    // Both programs at once in one directory that holds a user's files named
    // like a layer file and a solver file; every run spills after each node
    // and runs the solver for every new set.
    FixtureOptions options;
    options.n = 5;
    ScoreProblem problem = randomProblem(21, options);
    ProgramFixture f(problem);
    // Files a user already had, named like the programs' work files, must survive both runs
    // unchanged.
    f.dir.write("layer_0", "mine");
    f.dir.write("temp.lp", "mine too");
    // Each run writes its own net file name, so the two results can be told apart.
    auto run = [&f](const Program &program, const std::string &net) {
        return f.run(program.name, {"scores.pss", "d", "-n", net, "-m", "0", "-e", "dynamic_optimal", "-a", "1"});
    };
    // std::launch::async starts each run on its own thread at once, so the two programs share the
    // directory while running.
    std::future<RunResult> first = std::async(std::launch::async, run, layersweep, "layersweep.net");
    std::future<RunResult> second = std::async(std::launch::async, run, rootedsweep, "rootedsweep.net");
    // get waits for each run. Results are indexed by fromClass, layersweep first.
    const RunResult results[] = {first.get(), second.get()};
    for (const Program &program : programs) {
        const RunResult &r = results[program.fromClass ? 1 : 0];
        SCOPED_TRACE(program.name);
        ASSERT_EQ(r.status, 0) << r.err;
        // Neither concurrent run may print to standard error.
        EXPECT_EQ(r.err, "");
        // Each net equals the checker's network for its program.
        EXPECT_EQ(readFile(f.dir.file(std::string(program.name) + ".net")),
                  netText(sweepNcp(problem, program.fromClass).parents));
    }
    // Only the user's files and the two net files remain, so no work file outlived its run.
    EXPECT_EQ(f.dir.list(), (std::vector<std::string>{"layer_0", "layersweep.net", "rootedsweep.net",
                                                      "scores.pss", "temp.lp"}));
    // Contents unchanged, not just the names.
    EXPECT_EQ(readFile(f.dir.file("layer_0")), "mine");
    EXPECT_EQ(readFile(f.dir.file("temp.lp")), "mine too");
}

TEST(Sweeps, OptimalDynamicHeuristicRunsTheSolverOncePerNewSet) {
    // One script serves both programs; reset empties its log before each run.
    CountingSolver solver;
    for (const Program &program : programs) {
        FixtureOptions options;
        options.n = 5;
        ScoreProblem problem = randomProblem(12, options);
        ProgramFixture f(problem);
        SCOPED_TRACE(program.name);
        // Every subset of the free variables, start set included: for n = 5 that is 2^4 = 16 from
        // the class and 2^5 = 32 otherwise.
        const int sets = program.fromClass ? 1 << (problem.n - 1) : 1 << problem.n;
        // No limit, the default limit, and spilling after every node.
        for (const char *limit : {"-1", "1E6", "0"}) {
            SCOPED_TRACE(limit);
            solver.reset();
            // solver.bin.path() goes first on PATH, so the counting script stands in for the
            // solver.
            RunResult r = f.run(program.name,
                                {"scores.pss", "d", "-n", "out.net", "-e", "dynamic_optimal", "-m", limit},
                                solver.bin.path());
            // Once for the start set, once per new set; a set met again after
            // a spill is new again.
            EXPECT_EQ(solver.calls(), 1 + static_cast<int>(occurrences(r.out, "newVariables.end ")));
            // Without spills each set is new exactly once.
            if (std::string(limit) != "0") {
                EXPECT_EQ(solver.calls(), sets);
            }
            // The estimates change nothing.
            expectCheckerResult(program, problem, f, r, sweepNcp(problem, program.fromClass).layerSizes);
        }
        // The real solver stand-in gives the same network, quietly.
        RunResult r = f.run(program.name, {"scores.pss", "d", "-n", "out.net", "-e", "Dynamic_Optimal", "-a", "2"});
        EXPECT_EQ(r.err, "");
        expectCheckerResult(program, problem, f, r, sweepNcp(problem, program.fromClass).layerSizes);
    }
}

TEST(Sweeps, SettingsLines) {
    FixtureOptions options;
    options.n = 4;
    ScoreProblem problem = randomProblem(3, options);
    // options are appended to the base arguments, and each of lines must appear in the output.
    struct Case {
        std::vector<std::string> options;
        std::vector<const char *> lines;
    };
    // -m 2.9 shows as 2 and 1E10 as the int maximum 2147483647. Calculator names are shown in
    // lower case, while the heuristic name keeps its case.
    const std::vector<Case> cases = {
        {{}, {"Upper bound: '0.000000'\n", "Max nodes: '1000000'\n", "Best score calculator: 'list'\n"}},
        // The bound is shown and used for nothing.
        {{"-u", "5", "-m", "2.9", "-b", "TREE", "-r", "100"},
         {"Upper bound: '5.000000'\n", "Max nodes: '2'\n", "Best score calculator: 'tree'\n"}},
        {{"-m", "1E10", "--bestScore", "Bitwise"}, {"Max nodes: '2147483647'\n", "Best score calculator: 'bitwise'\n"}},
        {{"-e", "DYNAMIC", "-a", "3"}, {"Heuristic type: 'DYNAMIC'\n", "Heuristic argument: '3'\n"}},
    };
    for (const Program &program : programs) {
        ProgramFixture f(problem);
        for (const Case &c : cases) {
            std::vector<std::string> args = {"scores.pss", "d", "-n", "out.net"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            // args.back() is the last option given, which tells the cases apart.
            SCOPED_TRACE(std::string(program.name) + " " + args.back());
            RunResult r = f.run(program.name, args);
            for (const char *line : c.lines) {
                EXPECT_NE(r.out.find(line), std::string::npos) << line;
            }
            // None of the settings may change the network.
            expectCheckerResult(program, problem, f, r, sweepNcp(problem, program.fromClass).layerSizes);
        }
    }
}

TEST(Sweeps, CommandLineErrors) {
    FixtureOptions options;
    options.n = 3;
    ScoreProblem problem = randomProblem(1, options);
    // Each case names the arguments, a part of the expected message and a flag passed on to
    // expectCommandLineError; "-e Foo" is reported in lower case.
    const std::vector<CommandLineErrorCase> cases = {
        {{"scores.pss"}, "dataname", false},
        {{"scores.pss", "d", "extra"}, "", false},
        {{"scores.pss", "d", "--hFile", "scores.h"}, "hFile", false},
        {{"scores.pss", "d", "-m", "abc"}, "The node limit is not a number: 'abc'", false},
        {{"scores.pss", "d", "-m", "nan"}, "'nan'", false},
        {{"scores.pss", "d", "-b", "heap"}, "Invalid BestScore calculator type: 'heap'", true},
        {{"scores.pss", "d", "-e", "Foo"}, "Invalid heuristic type: 'foo'", true},
        {{"scores.pss", "d", "-e", "file", "-a", "missing.pd"}, "'missing.pd'", true},
        {{"none.pss", "d"}, "none.pss", true},
    };
    for (const Program &program : programs) {
        ProgramFixture f(problem);
        for (const CommandLineErrorCase &c : cases) {
            RunResult r = f.run(program.name, c.args);
            SCOPED_TRACE(std::string(program.name) + " " + c.args.back());
            expectCommandLineError(r, c);
        }
        // No failing run leaves any file behind.
        EXPECT_EQ(f.dir.list(), std::vector<std::string>{"scores.pss"});
    }
}

TEST(Sweeps, NoCompleteNetwork) {
    // F1 has only the parent set {F0, Class} and F0 only {F1}: no order
    // places both, whether or not it starts with the class.
    ProgramFixture f("META pss_version = 0.1\n\n"
              "VAR F0\nMETA arity=2\nMETA values=a b\n-1.0 F1\n\n"
              "VAR F1\nMETA arity=2\nMETA values=a b\n-1.0 F0 Class\n\n"
              "VAR Class\nMETA arity=2\nMETA values=x y\n-1.0\n\n");
    for (const Program &program : programs) {
        SCOPED_TRACE(program.name);
        // Both without a limit and with spills after every node.
        for (const char *limit : {"-1", "0"}) {
            RunResult r = f.run(program.name, {"scores.pss", "d", "-n", "out.net", "-m", limit});
            // Exit status 1 and a timing line, whatever the limit.
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find("\ntime: "), std::string::npos);
            // The message is the last line before the run's timer.
            const std::string end = std::string("\nNo solution found.\n") + TIMER_LINE;
            const std::string masked = maskTimes(r.out);
            EXPECT_EQ(masked.substr(masked.size() - end.size()), end);
            EXPECT_NE(r.err.find("No complete network exists"), std::string::npos) << r.err;
            // The message names the score file.
            EXPECT_NE(r.err.find("'scores.pss'"), std::string::npos) << r.err;
            // No net file is written when there is no network.
            EXPECT_EQ(f.dir.list(), std::vector<std::string>{"scores.pss"});
        }
    }
}

TEST(Sweeps, ScoreFilesNoSearchCanUse) {
    // Parameter counts beyond single precision are refused by both; a class
    // without a stored empty parent set only by rootedsweep, whose orders
    // start with the class (layersweep places it after its parent).
    for (const Program &program : programs) {
        SCOPED_TRACE(program.name);
        // ncpinf.pss is refused by both programs, with the message naming F0.
        ProgramFixture f(readFile(dataFile("ncpinf.pss")));
        RunResult r = f.run(program.name, {"scores.pss", "d", "-n", "out.net"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("'F0'"), std::string::npos) << r.err;
        // Refused before anything is written.
        EXPECT_EQ(f.dir.list(), std::vector<std::string>{"scores.pss"});

        ProgramFixture g(readFile(dataFile("class_noempty.pss")));
        r = g.run(program.name, {"scores.pss", "d", "-n", "out.net"});
        // Only rootedsweep refuses class_noempty.pss, naming C; layersweep writes its network.
        if (program.fromClass) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("'C'"), std::string::npos) << r.err;
            EXPECT_EQ(g.dir.list(), std::vector<std::string>{"scores.pss"});
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            // The expected net here is a fixed text, not the checker's.
            EXPECT_EQ(readFile(g.dir.file("out.net")), "0,1\n0,0\n");
        }
    }
}

TEST(Sweeps, VariableCountLimit) {
    // 256 variables are refused after the scores are read and before the calculators are made; the
    // message shows the count.
    ProgramFixture f(manyVariables(256));
    for (const Program &program : programs) {
        RunResult r = f.run(program.name, {"scores.pss", "d"});
        SCOPED_TRACE(program.name);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("'256'"), std::string::npos) << r.err;
        // Reading starts before the refusal, so its line is printed.
        EXPECT_NE(r.out.find("Reading score cache.\n"), std::string::npos);
        EXPECT_EQ(r.out.find("Creating BestScore calculators."), std::string::npos);
        EXPECT_EQ(f.dir.list(), std::vector<std::string>{"scores.pss"});
    }
}

TEST(Sweeps, OutputFilesThatCannotBeWritten) {
    FixtureOptions options;
    options.n = 4;
    ScoreProblem problem = randomProblem(9, options);
    for (const Program &program : programs) {
        ProgramFixture f(problem);
        // Each shared case names an output file that cannot be written; no file may be left.
        for (const OutputNamesCase &c : OUTPUT_NAMES_CASES) {
            std::vector<std::string> args = {"scores.pss", "d"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            RunResult r = f.run(program.name, args);
            // c.options[1] is the case's second option word, used to label it.
            SCOPED_TRACE(std::string(program.name) + " " + c.options[1]);
            expectOutputNamesHandled(r, c, "\nlearned network\n");
            EXPECT_EQ(f.dir.list(), std::vector<std::string>{"scores.pss"});
        }
    }
}

TEST(Sweeps, EveryCalculatorAndHeuristicEndsCleanly) {
    // The heuristic is asked for every new set; whatever the combination, the
    // run either gives the checker's network or ends with a message and
    // status 1, never a crash.
    FixtureOptions options;
    options.n = 4;
    ScoreProblem problem = randomProblem(77, options);
    for (const Program &program : programs) {
        ProgramFixture f(problem);
        // Rows are computed once; every successful run must match them.
        const std::vector<int> rows = sweepNcp(problem, program.fromClass).layerSizes;
        // Three calculators by six heuristics give 18 runs per program.
        for (const char *calculator : {"list", "bitwise", "tree"}) {
            for (const char *heuristic :
                 {"static", "static_random", "dynamic", "dynamic_optimal", "combined", "file"}) {
                SCOPED_TRACE(std::string(program.name) + " " + calculator + " " + heuristic);
                // -b and -e select the calculator and the heuristic; -n makes the network
                // comparable with the checker.
                RunResult r =
                    f.run(program.name, {"scores.pss", "d", "-n", "out.net", "-b", calculator, "-e", heuristic});
                // Only status 0 or 1 is accepted; anything else, including the -1 of a signal,
                // fails at once.
                ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status;
                if (r.status == 0) {
                    // The net file is removed after each success, so the next run's file list can
                    // still be checked.
                    expectCheckerResult(program, problem, f, r, rows);
                    std::remove(f.dir.file("out.net").c_str());
                } else {
                    EXPECT_NE(r.err, "");
                    // A sanitizer report in standard error counts as a crash.
                    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
                    // A failed run leaves only the scores.
                    EXPECT_EQ(f.dir.list(), std::vector<std::string>{"scores.pss"});
                }
                // The tree calculator must reject both dynamic heuristics with its message.
                if (std::string(calculator) == "tree" && std::string(heuristic).compare(0, 7, "dynamic") == 0) {
                    EXPECT_NE(r.err.find("Sparse parent trees do not support"), std::string::npos) << r.err;
                }
                // The list and bitwise calculators must succeed with both static heuristics.
                if (std::string(calculator) != "tree" && std::string(heuristic).compare(0, 6, "static") == 0) {
                    EXPECT_EQ(r.status, 0);
                }
            }
        }
    }
}
