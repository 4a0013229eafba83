// The solver stand-in "scip" and the optimal lookup of the dynamic pattern
// database that runs it.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "heuristics/DynamicPatternDatabase.h"
#include "support/PatternDatabaseFixtures.h"
#include "support/TestSupport.h"

using namespace fixtures;
using heuristics::DynamicPatternDatabase;
using testsupport::TempDir;

namespace {

// ---------------------------------------------------------------- helpers

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is saved before setenv overwrites it, so the destructor can restore it.
    ScopedEnv(const std::string &name, const std::string &value) : name(name) {
        const char *old = getenv(name.c_str());
        hadValue = old != nullptr;
        if (hadValue) {
            oldValue = old;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }
    // A variable that was unset before is removed again rather than left set to an empty string.
    ~ScopedEnv() {
        if (hadValue) {
            setenv(name.c_str(), oldValue.c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }

private:
    std::string name;
    std::string oldValue;
    bool hadValue;
};

// Works in another directory for the life of the object.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string &dir) {
        char buffer[4096];
        // If getcwd fails, for example on a path longer than the buffer, the object returns to "/"
        // instead.
        old = getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
        if (chdir(dir.c_str()) != 0) {
            // Throwing here means the destructor never runs, so no chdir back is tried.
            throw std::runtime_error("chdir failed");
        }
    }
    ~ScopedCwd() {
        // A destructor must not throw, so a failed return is only reported.
        if (chdir(old.c_str()) != 0) {
            perror("chdir");
        }
    }

private:
    std::string old;
};

std::string pathWithBuild() {
    const char *path = getenv("PATH");
    // The build directory comes first, so the built scip is found ahead of any other one on the
    // PATH.
    return std::string(BNSL_BIN_DIR) + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

// A "scip" that does what the FAKE_SCIP_* variables ask: copy the LP file,
// record its arguments, remove its output file, print a text, exit with a
// status.
std::string writeFakeSolver(const TempDir &dir) {
    // The lookup calls the script as "scip -f file", so $2 is the LP file and the output file is
    // expected beside it as temp.scip.out. FAKE_SCIP_STATUS defaults to 0.
    std::string path = dir.write("scip",
                                 "#!/bin/sh\n"
                                 "if [ -n \"$FAKE_SCIP_COPY\" ]; then cp \"$2\" \"$FAKE_SCIP_COPY\"; fi\n"
                                 "if [ -n \"$FAKE_SCIP_ARGS\" ]; then printf '%s\\n' \"$@\" > \"$FAKE_SCIP_ARGS\"; fi\n"
                                 "if [ -n \"$FAKE_SCIP_REMOVE_OUTPUT\" ]; then rm -f \"$(dirname \"$2\")/temp.scip.out\"; fi\n"
                                 "printf '%s' \"$FAKE_SCIP_OUTPUT\"\n"
                                 "exit ${FAKE_SCIP_STATUS:-0}\n");
    // The script has to be executable to be found and run through the PATH.
    chmod(path.c_str(), 0755);
    return path;
}

// The objective value the stand-in printed, or NaN when it printed none.
double objectiveOf(const std::string &output) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind at position 0 tests for a prefix, so only the first line starting with the label
        // counts. The offset 16 skips the label, and strtod skips the padding after it.
        if (line.rfind("objective value:", 0) == 0) {
            return std::strtod(line.c_str() + 16, nullptr);
        }
    }
    return std::nan("");
}

// The database with the two patterns {0} (g 1.5) and {0, 1} (g 4) over two
// variables.
DynamicPatternDatabase *twoVariableExample() {
    DynamicPatternDatabase *database = new DynamicPatternDatabase(2, 2, true);
    // The patterns are assigned directly instead of by initialize, so the LP the lookup writes is
    // known exactly.
    database->patterns = {{makeSet(2, {0}), 1.5f}, {makeSet(2, {0, 1}), 4.0f}};
    return database;
}

// x_i picks pattern i and a_v_i says that variable v is covered by pattern i. Each variable is
// covered exactly once, and a_1_0 is 0 because pattern {0} lacks variable 1. Each a is tied to its
// x by two opposite equations. With nothing excluded, taking {0} leaves variable 1 coverable only
// by {0,1}, which covers 0 twice. So only x_1 = 1 works, for an objective of 4.
const char *twoVariableLp =
    "Maximize\n"
    "obj: + 1.500000 x_0+ 4.000000 x_1\n"
    "Subject to\n"
    "+ a_0_0 + a_0_1  = 1\n"
    "+ a_1_0 + a_1_1  = 1\n"
    "- x_0 + a_0_0 = 0\n"
    "+ x_0 - a_0_0 = 0\n"
    "a_1_0 = 0\n"
    "- x_1 + a_0_1 = 0\n"
    "+ x_1 - a_0_1 = 0\n"
    "- x_1 + a_1_1 = 0\n"
    "+ x_1 - a_1_1 = 0\n"
    "binary\n"
    "x_0\n"
    "a_0_0\n"
    "a_1_0\n"
    "x_1\n"
    "a_0_1\n"
    "a_1_1\n";

// The greatest total g of kept patterns that cover `remaining` exactly;
// -infinity when no cover exists.
double bestCover(const std::vector<std::pair<Set, float> > &patterns, const Set &remaining) {
    if (remaining.none()) {
        return 0;
    }
    // Branching only on the lowest uncovered variable counts each cover once. Requiring a subset
    // of `remaining` keeps patterns from overlapping. Example: for {0, 1}, taking {0} gives 1.5
    // plus the cover of {1}, which is -infinity, while taking {0, 1} gives 4 + 0, so the result is
    // 4.
    std::size_t first = remaining.find_first();
    double best = -std::numeric_limits<double>::infinity();
    for (const auto &pattern : patterns) {
        if (pattern.first.test(first) && pattern.first.is_subset_of(remaining)) {
            best = std::max(best, pattern.second + bestCover(patterns, remaining - pattern.first));
        }
    }
    return best;
}

// What the optimal lookup must return: the best cover, 0 when none exists
// (the solver reports no objective), at most FLT_MAX.
float expectedOptimal(const std::vector<std::pair<Set, float> > &patterns, const Set &U) {
    // Only the variables outside U must be covered.
    double best = bestCover(patterns, ~U);
    if (std::isinf(best)) {
        return 0;
    }
    // A sum in double can exceed the float range, so it is clamped. An objective of 1e300 becomes
    // FLT_MAX.
    return static_cast<float>(std::min(best, static_cast<double>(FLT_MAX)));
}

// Builds the optimal dynamic database of a random instance and checks every
// lookup against the brute-force best cover. Returns the number of
// mismatches.
int checkOptimalLookups(unsigned seed, int n, int maxPatternSize) {
    std::mt19937 rng(seed);
    Instance instance = randomInstance(rng, n);
    Calculators calculators(instance);
    DynamicPatternDatabase database(n, maxPatternSize, true);
    database.initialize(calculators.spgs);
    int mismatches = 0;
    for (const Set &U : allSubsets(n)) {
        bool complete = false;
        // complete is preset to false and must stay false after an optimal lookup.
        float value = database.h(U, complete);
        float expected = expectedOptimal(database.patterns, U);
        // The tolerance grows with the expected value because the solver prints the objective as
        // text. The negated form also counts a NaN result as a mismatch.
        if (!(std::fabs(value - expected) <= 1e-4f * (1 + std::fabs(expected))) || complete) {
            ADD_FAILURE() << "seed " << seed << " n " << n << " size " << maxPatternSize << " U "
                          << U.to_ulong() << ": " << value << " instead of " << expected;
            mismatches++;
        }
    }
    return mismatches;
}

// ---------------------------------------------------------------- the stand-in

TEST(SolverStandIn, SolvesSmallProgramsExactly) {
    struct Case {
        const char *name;
        std::string lp;
        double objective; // NaN: infeasible or unbounded
    };
    const double none = std::nan("");
    // Worked optima: in the second case, {0} plus {1} scores 3.5, against 3 for {0, 1}. The third
    // case has the constraint 0 = 1. In the minimisation, x + y >= 1 with x <= y gives y = 1, cost
    // 3. In the fractional case, b = 1 leaves z = 0.25, for 2.25. In the last case, z has no upper
    // bound.
    const Case cases[] = {
        {"pattern cover example", twoVariableLp, 4.0},
        {"the better of two covers",
         "Maximize\nobj: + 1.500000 x_0+ 2.000000 x_1+ 3.000000 x_2\nSubject to\n"
         "+ a_0_0 + a_0_1 + a_0_2  = 1\n+ a_1_0 + a_1_1 + a_1_2  = 1\n"
         "- x_0 + a_0_0 = 0\n+ x_0 - a_0_0 = 0\na_1_0 = 0\n"
         "a_0_1 = 0\n- x_1 + a_1_1 = 0\n+ x_1 - a_1_1 = 0\n"
         "- x_2 + a_0_2 = 0\n+ x_2 - a_0_2 = 0\n- x_2 + a_1_2 = 0\n+ x_2 - a_1_2 = 0\n"
         "binary\nx_0\na_0_0\na_1_0\nx_1\na_0_1\na_1_1\nx_2\na_0_2\na_1_2\n",
         3.5},
        {"a variable without a usable pattern", "Maximize\nobj: + 1.500000 x_0\nSubject to\n = 1\nbinary\nx_0\n",
         none},
        {"nothing left to cover", "Maximize\nobj: + 0.000000 x_0\nSubject to\na_0_0 = 0\nbinary\nx_0\na_0_0\n",
         0.0},
        {"minimise with inequalities, comments and End",
         "\\ a comment\nMinimize\n cost: 2 x + 3 y\nSubject to\n c1: x + y >= 1\n c2: x - y <= 0\nBinary\n x\n y\nEnd\n",
         3.0},
        {"continuous variable with a fractional optimum",
         "Maximize\nobj: z + 2 b\nSubject to\nc: z + b <= 1.25\nbinary\nb\n", 2.25},
        {"unbounded", "Maximize\nobj: z\nSubject to\nc: z >= 1\n", none},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = dir.write("problem.lp", c.lp);
        testsupport::RunResult result = testsupport::runProgram("scip", {"-f", file});
        double objective = objectiveOf(result.out);
        // An infeasible or unbounded program must exit with a nonzero status and print no
        // objective line, so a reader finds no value.
        if (std::isnan(c.objective)) {
            EXPECT_NE(result.status, 0);
            EXPECT_EQ(result.out.find("objective value"), std::string::npos) << result.out;
        } else {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_DOUBLE_EQ(objective, c.objective) << result.out;
        }
    }
}

TEST(SolverStandIn, PadsTheObjectiveLineAndRejectsBadInput) {
    TempDir dir;
    std::string file = dir.write("problem.lp", twoVariableLp);
    testsupport::RunResult result = testsupport::runProgram("scip", {"-f", file});
    // The value is padded after the colon, so a reader of this output has to skip a run of spaces.
    EXPECT_NE(result.out.find("objective value:  "), std::string::npos) << result.out;

    struct Case {
        std::vector<std::string> args;
        std::string content;
        std::string error;
    };
    const Case cases[] = {
        {{"-f", dir.file("missing.lp")}, "", "Could not open the LP file: '" + dir.file("missing.lp") + "'"},
        {{"-f", dir.file("bad.lp")}, "Maximize\nobj: x y\n", "line 2: expected '+' or '-' before 'y'"},
        {{"-f", dir.file("bad.lp")}, "Maximize\nobj: x\nSubject to\nc: x = \n", "expected a number"},
        {{"-f", dir.file("bad.lp")}, "obj: x\n", "text before the objective section"},
        {{"-f", dir.file("bad.lp")}, "Maximize\nobj: x $ y\n", "unexpected character '$'"},
        // Bytes that would not print as themselves are quoted as escapes.
        {{"-f", dir.file("bad.lp")}, "Maximize\nobj: x \x1b y\n", "unexpected character '\\x1B'"},
        {{"-f", dir.file("bad.lp")}, "Maximize\nobj: 2\xC3\xA9x\n", "unexpected character '\\xC3'"},
        {{"-f", dir.file("bad.lp")}, "Maximize\nobj: 1e999\x01 x\n", "invalid number '1e999\\x01'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        // The missing.lp case has no content, so nothing is written and the open fails. bad.lp is
        // rewritten for each later case.
        if (!c.content.empty()) {
            dir.write("bad.lp", c.content);
        }
        testsupport::RunResult bad = testsupport::runProgram("scip", c.args);
        EXPECT_EQ(bad.status, 1);
        EXPECT_NE(bad.err.find(c.error), std::string::npos) << bad.err;
        EXPECT_EQ(bad.out.find("objective value"), std::string::npos);
    }

    // With no arguments, the program prints its usage, which names --file, and exits with status
    // 0.
    testsupport::RunResult help = testsupport::runProgram("scip", {});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--file"), std::string::npos);
}

// ---------------------------------------------------------------- optimal lookup

TEST(OptimalLookup, WritesTheLpFileByteForByteAndReadsPaddedOrPlainObjectives) {
    TempDir bin;
    TempDir work;
    writeFakeSolver(bin);
    // The fake script's directory comes first, so it shadows the built scip for this test.
    ScopedEnv path("PATH", bin.path() + ":" + pathWithBuild());
    // Working in `work` keeps every file the lookup creates inside a directory that can be checked
    // for leftovers.
    ScopedCwd cwd(work.path());
    std::unique_ptr<DynamicPatternDatabase> database(twoVariableExample());

    std::string copy = bin.file("copy.lp");
    std::string args = bin.file("args");
    {
        ScopedEnv copyEnv("FAKE_SCIP_COPY", copy);
        ScopedEnv argsEnv("FAKE_SCIP_ARGS", args);
        ScopedEnv output("FAKE_SCIP_OUTPUT", "objective value: 4\n");
        // With the empty set, both variables must be covered, so the LP written must be
        // twoVariableLp.
        EXPECT_EQ(database->hOptimal(Set(2)), 4.0f);
    }
    EXPECT_EQ(testsupport::readFile(copy), twoVariableLp);

    // The solver ran on a file inside a private directory of the working
    // directory, which is gone afterwards with everything in it.
    std::istringstream recorded(testsupport::readFile(args));
    std::string option, lpFile;
    std::getline(recorded, option);
    std::getline(recorded, lpFile);
    EXPECT_EQ(option, "-f");
    // The path is relative to the working directory and lies in a directory whose name begins with
    // ".scip-".
    EXPECT_EQ(lpFile.rfind("./.scip-", 0), 0u) << lpFile;
    EXPECT_EQ(lpFile.substr(lpFile.size() - 8), "/temp.lp");
    EXPECT_TRUE(work.list().empty());

    struct Case {
        std::string output;
        std::string status;
        float expected;
    };
    // These cases cover padding of spaces, tabs or none; the first objective line winning over
    // later ones; a nonzero status that is ignored when a value is printed; clamping to FLT_MAX;
    // and 0 when the value is unreadable, missing, or never printed.
    const Case cases[] = {
        {"objective value:                     4.5\n", "0", 4.5f},
        {"objective value: 4.5\n", "0", 4.5f},
        {"objective value:\t \t4.5\n", "0", 4.5f},
        {"solving\nprimal bound 9\nobjective value:      2.25\nobjective value: 7\n", "0", 2.25f},
        {"objective value:      6\n", "3", 6.0f},
        {"objective value:      1e300\n", "0", FLT_MAX},
        {"objective value:      abc\n", "0", 0.0f},
        {"objective value:\n", "0", 0.0f},
        {"problem is infeasible\n", "1", 0.0f},
        {"", "0", 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        ScopedEnv output("FAKE_SCIP_OUTPUT", c.output);
        ScopedEnv status("FAKE_SCIP_STATUS", c.status);
        bool complete = false;
        // Called through h, the lookup still never reports the estimate as complete.
        EXPECT_EQ(database->h(Set(2), complete), c.expected);
        EXPECT_FALSE(complete);
        EXPECT_TRUE(work.list().empty());
    }
}

TEST(OptimalLookup, AnOutputFileThatVanishesIsAnErrorNamingIt) {
    TempDir bin;
    TempDir work;
    writeFakeSolver(bin);
    ScopedEnv path("PATH", bin.path() + ":" + pathWithBuild());
    // The script deletes temp.scip.out before the lookup reads it.
    ScopedEnv remove("FAKE_SCIP_REMOVE_OUTPUT", "1");
    ScopedCwd cwd(work.path());
    std::unique_ptr<DynamicPatternDatabase> database(twoVariableExample());
    try {
        database->hOptimal(Set(2));
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        std::string message = e.what();
        EXPECT_EQ(message.rfind("Could not open the solver output file: './.scip-", 0), 0u) << message;
        EXPECT_NE(message.find("/temp.scip.out'"), std::string::npos) << message;
    }
    // The private directory is removed even when the lookup throws.
    EXPECT_TRUE(work.list().empty());
}

TEST(OptimalLookup, EqualsTheBestPatternCoverThroughTheStandIn) {
    TempDir work;
    ScopedEnv path("PATH", pathWithBuild());
    ScopedCwd cwd(work.path());
    // Standard output printed while solving is captured and then discarded.
    testing::internal::CaptureStdout();
    int mismatches = 0;
    for (unsigned seed = 1; seed <= 8; seed++) {
        // n runs from 2 to 5, and each instance is tried with pattern sizes 0 to 3.
        int n = 2 + seed % 4;
        for (int size = 0; size <= 3; size++) {
            mismatches += checkOptimalLookups(seed, n, size);
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(work.list().empty());
}

TEST(OptimalLookup, LeavesPlantedLinksAlone) {
    TempDir work;
    ScopedEnv path("PATH", pathWithBuild());
    ScopedCwd cwd(work.path());
    work.write("victim", "keep");
    // Links named like the solver files are planted in the working directory. The lookup must work
    // in its own directory, so it neither writes through them nor deletes them.
    ASSERT_EQ(symlink("victim", work.file("temp.lp").c_str()), 0);
    ASSERT_EQ(symlink("victim", work.file("temp.scip.out").c_str()), 0);
    std::unique_ptr<DynamicPatternDatabase> database(twoVariableExample());
    EXPECT_EQ(database->hOptimal(Set(2)), 4.0f);
    EXPECT_EQ(testsupport::readFile(work.file("victim")), "keep");
    EXPECT_EQ(work.list(), (std::vector<std::string>{"temp.lp", "temp.scip.out", "victim"}));
}

// Runs `body` in a child process with standard output and error in files;
// returns the child's exit status.
int inChild(const std::function<int()> &body, const std::string &out, const std::string &err) {
    // Buffers are flushed before fork, so unwritten output is not emitted a second time by the
    // child.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        // The files are created by the child, and descriptors 1 and 2 are pointed at them so that
        // both printf and the solver's output land there.
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        // A body that throws leaves status 1 and its message in the error file.
        int status = 1;
        try {
            status = body();
        } catch (const std::exception &ex) {
            fprintf(stderr, "%s\n", ex.what());
        }
        fflush(stdout);
        fflush(stderr);
        // _exit skips atexit handlers and static destructors, so the child does not run the
        // parent's test teardown. The parent gets the pid back, and waitFor turns it into the exit
        // status.
        _exit(status);
    }
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that did not exit normally, for instance one killed by a signal, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OptimalLookup, TwoRunsInOneDirectoryDoNotCollide) {
    TempDir logs;
    TempDir work;
    ScopedEnv path("PATH", pathWithBuild());
    ScopedCwd cwd(work.path());
    // Different instances, so answers read from the other run's files show.
    pid_t first = inChild([] { return checkOptimalLookups(101, 5, 2) == 0 ? 0 : 1; }, logs.file("out1"),
                          logs.file("err1"));
    pid_t second = inChild([] { return checkOptimalLookups(202, 5, 3) == 0 ? 0 : 1; }, logs.file("out2"),
                           logs.file("err2"));
    EXPECT_EQ(waitFor(first), 0) << testsupport::readFile(logs.file("err1"));
    EXPECT_EQ(waitFor(second), 0) << testsupport::readFile(logs.file("err2"));
    EXPECT_TRUE(work.list().empty());
}

TEST(OptimalLookup, MissingSolverEstimatesZeroWithOneWarning) {
    TempDir logs;
    TempDir emptyBin;
    TempDir work;
    // The PATH holds only an empty directory, so no scip can be found.
    ScopedEnv path("PATH", emptyBin.path());
    ScopedCwd cwd(work.path());
    // The body runs in a child, so its whole error output can be captured in a file and compared
    // exactly.
    pid_t child = inChild(
        [] {
            std::unique_ptr<DynamicPatternDatabase> database(twoVariableExample());
            // Three lookups must all estimate 0, and the expected error output below holds the
            // warning only once.
            for (int k = 0; k < 3; k++) {
                if (database->hOptimal(Set(2)) != 0.0f) {
                    return 1;
                }
            }
            return 0;
        },
        logs.file("out"), logs.file("err"));
    EXPECT_EQ(waitFor(child), 0);
    EXPECT_EQ(testsupport::readFile(logs.file("err")),
              "Warning: the solver 'scip' was not found on the PATH; the optimal dynamic pattern "
              "database estimates 0.\n");
    EXPECT_TRUE(work.list().empty());
}

} // namespace
