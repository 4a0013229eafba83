// The NCP step cost, the h file and the NCP bound built from it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "search/NCP.h"
#include "support/TestSupport.h"

using testsupport::TempDir;

namespace {

// Variables A (3 values), B (4), C (2), D (1) and the class (3 values).
const char *fivePss =
    "META pss_version = 0.1\n\n"
    "VAR A\nMETA arity=3\nMETA values=a0 a1 a2\n-1.0\n\n"
    "VAR B\nMETA arity=4\nMETA values=b0 b1 b2 b3\n-1.0\n\n"
    "VAR C\nMETA arity=2\nMETA values=c0 c1\n-1.0\n\n"
    "VAR D\nMETA arity=1\nMETA values=d0\n-1.0\n\n"
    "VAR Class\nMETA arity=3\nMETA values=x y z\n-1.0\n\n";

enum { A, B, C, D, CLASS, N };

class NcpTest : public testing::Test {
protected:
    void SetUp() override {
        cache.read(dir.write("five.pss", fivePss));
        variableCount = cache.getVariableCount();
        ASSERT_EQ(variableCount, N);
        mi_naive_bayes.clear();
    }
    void TearDown() override { mi_naive_bayes.clear(); }

    static varset set(const std::vector<int> &members) {
        varset s(N);
        for (int m : members) {
            s.set(m);
        }
        return s;
    }

    TempDir dir;
};

} // namespace

TEST_F(NcpTest, StepCost) {
    struct Case {
        std::vector<int> parents;
        int variable;
        float expected;
    };
    const std::vector<Case> cases = {
        {{}, A, 0},                   // no class among the parents
        {{B, C, D}, A, 0},
        {{CLASS}, C, 3},              // (2 - 1) x 3
        {{CLASS}, D, 0},              // one value: nothing to count
        {{CLASS, B}, A, 24},          // (3 - 1) x 3 x 4
        {{B}, A, 0},
        {{CLASS, A}, A, 6},           // the variable itself is never a factor
        {{CLASS, A, B, C, D}, B, 3 * 3 * 3 * 2 * 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NCPi(set(c.parents), static_cast<std::uint8_t>(c.variable)), c.expected)
            << "variable " << c.variable;
    }
}

TEST_F(NcpTest, Bound) {
    struct Case {
        std::vector<int> entries;
        std::vector<int> remaining;
        float expected;
    };
    const std::vector<Case> cases = {
        {{3, 4, 2, 1, -1}, {}, 0},
        {{-1, -1, -1, -1, -1}, {A, B, C, D}, 0},
        {{3, 4, 2, 1, -1}, {A, B, C, D}, 3 * 2 + 3 * 3 + 3 * 1 + 0},
        {{3, 4, 2, 1, -1}, {B}, 9},
        {{0, -1, -1, -1, -1}, {A}, -3},                // an entry of 0 adds -r_C
        {{3, 4}, {A, B, C, D}, 6 + 9},                 // missing entries count as -1
        {{}, {A, B, C, D}, 0},
        // The class's own entry never counts, even when the h file gives one
        // (the depth-first searches keep the class in their remaining sets).
        {{-1, -1, -1, -1, 9}, {A, CLASS}, 0},
        {{3, -1, -1, -1, 9}, {A, B, C, D, CLASS}, 6},
        // r_C x (entry - 1) does not wrap in 32 bits.
        {{2000000000, -1, -1, -1, -1}, {A}, static_cast<float>(3.0 * 1999999999.0)},
    };
    for (const Case &c : cases) {
        mi_naive_bayes = c.entries;
        EXPECT_EQ(h(set(c.remaining)), c.expected);
    }
}

TEST_F(NcpTest, ReadingTheHFile) {
    struct Case {
        const char *content;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"3,-1,2,-1\n", {3, -1, 2, -1}},
        {"  3,,-1 \r\n", {3, -1}},
        {"2, +3 ,4\n", {2, 3, 4}}, // white space around an entry, a sign
        {"-01\n", {-1}},
        {"\t4, 5\n7,7,7\n", {4, 5}}, // blanks before a number; only the first line
        {"1,2", {1, 2}},             // no newline at the end
        {"\xEF\xBB\xBF" "3,-1\n", {3, -1}}, // a byte-order mark at the start of the file
    };
    for (const Case &c : cases) {
        mi_naive_bayes.clear();
        h_file = dir.write("case.h", c.content);
        MI_select();
        EXPECT_EQ(mi_naive_bayes, c.expected) << c.content;
    }
}

TEST_F(NcpTest, BadHFiles) {
    // Every entry must be wholly an integer in the int range; the error names
    // the file and quotes the entry.
    struct Case {
        const char *content;
        const char *entry;
        const char *what;
    };
    const std::vector<Case> cases = {
        {"3,-1,\n", "", "that is not an integer"}, {",3\n", "", "that is not an integer"},
        {"", "", "that is not an integer"},         {"2,x\n", "x", "that is not an integer"},
        {"2,3abc\n", "3abc", "that is not an integer"}, {"1e3\n", "1e3", "that is not an integer"},
        {"3,.,3\n", ".", "that is not an integer"},     {"Infinity\n", "Infinity", "that is not an integer"},
        {"1 2\n", "1 2", "that is not an integer"},      {"-\n", "-", "that is not an integer"},
        {"3,abc,3\n", "abc", "that is not an integer"}, // the shared reproducer
        {"99999999999\n", "99999999999", "beyond the int range"},
        {"-2147483649\n", "-2147483649", "beyond the int range"},
        // Bytes that would not print as themselves are quoted as escapes; a
        // byte-order mark after the very start of the file is such text.
        {"2,\x7F\n", "\\x7F", "that is not an integer"},
        {"3,\xEF\xBB\xBF" "2\n", "\\xEF\\xBB\\xBF2", "that is not an integer"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "2\n", "\\xEF\\xBB\\xBF2", "that is not an integer"},
    };
    for (const Case &c : cases) {
        mi_naive_bayes.clear();
        h_file = dir.write("bad.h", c.content);
        try {
            MI_select();
            ADD_FAILURE() << "accepted '" << c.content << "'";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string("The h file '") + h_file + "' has an entry " + c.what + ": '" +
                          c.entry + "'",
                      e.what());
        }
    }
    h_file = dir.write("limits.h", "2147483647,-2147483648\n");
    mi_naive_bayes.clear();
    MI_select();
    EXPECT_EQ(mi_naive_bayes, (std::vector<int>{2147483647, -2147483647 - 1}));

    // A file that cannot be read is named in the error.
    for (const std::string &name : {dir.file("missing.h"), dir.path()}) {
        h_file = name;
        try {
            MI_select();
            ADD_FAILURE() << "read " << name;
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find("'" + name + "'"), std::string::npos) << e.what();
        }
    }
}

// The search programs stop on a bad entry before any search output.
TEST(HFileEntries, ProgramsNameTheFileAndQuoteTheEntry) {
    const std::string hFile = testsupport::dataFile("bad_entry.h");
    for (const char *program : {"layersearch", "depthsearch"}) {
        TempDir dir;
        const testsupport::RunResult r = testsupport::runProgram(
            program, {testsupport::dataFile("bigarity3.pss"), hFile, "--dataname", "x"}, dir.path());
        EXPECT_EQ(1, r.status) << program;
        EXPECT_NE(r.err.find("The h file '" + hFile + "' has an entry that is not an integer: 'abc'"),
                  std::string::npos)
            << program << ": " << r.err;
        // Nothing but the timer line.
        EXPECT_EQ(testsupport::TIMER_LINE, testsupport::maskTimes(r.out)) << program;
        EXPECT_TRUE(dir.list().empty()) << program;
    }
}

TEST_F(NcpTest, VariablesWithoutValuesAreRefused) {
    EXPECT_NO_THROW(checkSearchVariableCount(N));
    // arity=0 gives a variable no values: its step costs would be negative.
    cache.read(dir.write("novalues.pss", "VAR A\nMETA arity=0\n-1.0\n\nVAR Class\nMETA values=x y\n-1.0\n"));
    variableCount = cache.getVariableCount();
    try {
        checkSearchVariableCount(variableCount);
        ADD_FAILURE() << "accepted a variable without values";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("'A'"), std::string::npos) << e.what();
    }
}

TEST(SearchVariableCount, OneTo255) {
    EXPECT_NO_THROW(checkSearchVariableCount(1));
    EXPECT_NO_THROW(checkSearchVariableCount(255));
    for (int n : {0, 256, 300}) {
        try {
            checkSearchVariableCount(n);
            ADD_FAILURE() << n;
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find("'" + std::to_string(n) + "'"), std::string::npos);
        }
    }
}

namespace {

// Reads a score file of tests/data into the global cache.
void readShippedScores(const std::string &name) {
    cache.read(std::string(BNSL_TEST_DATA) + "/" + name);
    variableCount = cache.getVariableCount();
}

std::string errorOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(SearchInputChecks, StepCostsBeyondSinglePrecisionNameTheVariable) {
    // F0's one stored set has the class and seven parents of 65,536 values:
    // 65,535 x 65,536^8 is beyond the float range.
    readShippedScores("ncpinf.pss");
    const std::string error = errorOf(checkStepCostsFinite);
    EXPECT_NE(error.find("'F0'"), std::string::npos) << error;
    EXPECT_NE(error.find("single precision"), std::string::npos) << error;
    // An ordinary file passes.
    TempDir dir;
    cache.read(dir.write("five.pss", fivePss));
    variableCount = cache.getVariableCount();
    EXPECT_EQ(errorOf(checkStepCostsFinite), "");
}

TEST(SearchInputChecks, ClassWithoutEmptyParentSet) {
    readShippedScores("class_noempty.pss");
    EXPECT_EQ(errorOf([] { checkClassHasEmptyParentSet("x.pss"); }),
              "No complete network: every order starts with the class 'C', which has no stored empty "
              "parent set in the score file: 'x.pss'");
    TempDir dir;
    cache.read(dir.write("five.pss", fivePss));
    variableCount = cache.getVariableCount();
    EXPECT_EQ(errorOf([] { checkClassHasEmptyParentSet("five.pss"); }), "");
    // A name read from the score file is quoted with the bytes that would not
    // print as escapes.
    cache.read(dir.write("odd.pss", "VAR A\n-1 \nVAR C\x7F\n-1 A\n"));
    variableCount = cache.getVariableCount();
    EXPECT_EQ(errorOf([] { checkClassHasEmptyParentSet("odd.pss"); }),
              "No complete network: every order starts with the class 'C\\x7F', which has no stored empty "
              "parent set in the score file: 'odd.pss'");
}

TEST(SearchInputChecks, CostsBeyondSinglePrecision) {
    readShippedScores("class_noempty.pss");
    EXPECT_EQ(errorOf([] { checkCostFinite(3e38f, 0); }), "");
    EXPECT_EQ(errorOf([] { checkCostFinite(FLT_MAX, 0); }), "");
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(errorOf([] { volatile float big = 3e38f; checkCostFinite(big + big, 0); }),
              "A cost is beyond single precision: the sum reaches infinity when the variable 'A' is placed");
    EXPECT_NE(errorOf([inf] { checkCostFinite(inf, 1); }).find("'C'"), std::string::npos);
    EXPECT_NE(errorOf([] { checkCostFinite(std::nanf(""), 1); }), "");
}
