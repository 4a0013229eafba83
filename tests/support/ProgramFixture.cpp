/*
 * Implements the directory fixture that the layered programs' tests run in, plus score texts and
 * shared checks of how a run ended. The constructors write the score file, and the h file when
 * given, into the fixture's directory before any run. run starts the program with that directory
 * as its working directory, so arguments can name the files relatively. The expect functions only
 * inspect a finished RunResult against a case or a problem.
 */
#include "support/ProgramFixture.h"

#include <gtest/gtest.h>

namespace testsupport {

ProgramFixture::ProgramFixture(const std::string &pssText) { pss = dir.write("scores.pss", pssText); }

// Delegates to the text constructor, so the problem's pss rendering becomes "scores.pss".
ProgramFixture::ProgramFixture(const ScoreProblem &p) : ProgramFixture(p.toPss()) {}

ProgramFixture::ProgramFixture(const ScoreProblem &p, const std::string &hText) : ProgramFixture(p.toPss()) {
    // The h file is written after the delegated constructor has created the score file, so both
    // sit in the same directory.
    h = dir.write("scores.h", hText);
}

RunResult ProgramFixture::run(const std::string &program, const std::vector<std::string> &args,
                              const std::string &pathFirst) const {
    return runProgram(program, args, dir.path(), pathFirst);
}

std::string manyVariables(int n) {
    std::string s = "META pss_version = 0.1\n\n";
    for (int i = 0; i < n; i++) {
        // Each block's only parent set line is "-1.0" with no names, so every variable stores just
        // the empty set.
        s += "VAR V" + std::to_string(i) + "\nMETA arity=2\nMETA values=a b\n-1.0\n\n";
    }
    return s;
}

bool classHasEmptyParentSet(const ScoreProblem &p) {
    for (const auto &entry : p.sets[p.n - 1]) {
        if (entry.first.none()) {
            return true;
        }
    }
    return false;
}

void expectClassWithoutEmptySetRefused(const ScoreProblem &p, const RunResult &r, const TempDir &dir,
                                       const std::vector<std::string> &inputs) {
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No complete network"), std::string::npos) << r.err;
    // The class, the last variable, must be named in quotes in the message.
    EXPECT_NE(r.err.find("'" + p.names[p.n - 1] + "'"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("learned network"), std::string::npos);
    // The listing must equal the inputs exactly, so no net or time file may be left behind.
    EXPECT_EQ(dir.list(), inputs);
}

void expectCommandLineError(const RunResult &r, const CommandLineErrorCase &c) {
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err, "");
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // The banner appears on standard output exactly when the case says the search started.
    EXPECT_EQ(r.out.find("Bremwick") != std::string::npos, c.searchStarted);
    // No variable's parent line may be printed.
    EXPECT_EQ(r.out.find("variable_"), std::string::npos);
}

// An empty failing name means the options must not fail the run, as with the time file "null" and
// with empty names.
const std::vector<OutputNamesCase> OUTPUT_NAMES_CASES = {
    {{"-n", "nodir/out.net"}, "nodir/out.net"},
    {{"-t", "nodir/out.time"}, "nodir/out.time"},
    {{"-t", "null"}, ""},
    {{"-n", "", "-t", ""}, ""},
};

void expectOutputNamesHandled(const RunResult &r, const OutputNamesCase &c, const std::string &completion) {
    if (c.failing.empty()) {
        EXPECT_NE(r.out.find(completion), std::string::npos);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("'" + c.failing + "'"), std::string::npos) << r.err;
        // A failing output file must be reported before the banner, so nothing of the search is
        // printed.
        EXPECT_EQ(r.out.find("Bremwick"), std::string::npos) << r.out;
    }
}

} // namespace testsupport
