// The numeric options of every program: the whole value must be a number in
// the option's range, else the run ends with an error quoting the value; a
// typo is never read as the number before it or as 0, and no value makes the
// programs' arithmetic on it overflow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DepthFirstPrograms.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

const char *const DATA = "A,B,C\na,x,y\na,x,y\nb,z,n\nb,x,n\n";
const std::vector<std::string> INPUTS = {"data.csv", "scores.h", "scores.pss"};

// The positional arguments of a program on the inputs.
std::vector<std::string> positionalArguments(const std::string &program) {
    if (program == "scorecalc") {
        return {"data.csv", "out.pss", "out.h"};
    }
    if (program == "bfselect") {
        return {"data.csv", "out.h"};
    }
    if (program == "layersweep" || program == "rootedsweep") {
        return {"scores.pss", "d"};
    }
    return {"scores.pss", "scores.h", "d"};
}

// The error of the option library for a value that does not convert.
std::string invalidValue(const std::string &value, const std::string &option) {
    return "the argument ('" + value + "') for option '--" + option + "' is invalid";
}

std::string invalidArgument(const std::string &type, const std::string &argument, const std::string &meaning) {
    return "Invalid argument for the " + type + " heuristic: '" + argument +
           "'.  Expected an integer in the int range: " + meaning + ".";
}

std::string invalidCombined(const std::string &argument) {
    return "Invalid argument for the combined heuristic: '" + argument +
           "'.  Expected three comma-separated numbers: patterns per static database, largest dynamic pattern "
           "size, number of static databases.";
}

struct Case {
    const char *program;
    std::vector<std::string> options;
    bool accepted;
    // Accepted: a line of standard output; refused: the message on standard
    // error.
    std::string text;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.program;
    for (const std::string &option : c.options) {
        *os << " '" << option << "'";
    }
}

class NumericOptions : public ::testing::TestWithParam<Case> {};

TEST_P(NumericOptions, WholeValueMustBeANumberInRange) {
    const Case &c = GetParam();
    TempDir dir;
    dir.write("data.csv", DATA);
    dir.write("scores.pss", FOUR_VARIABLES);
    dir.write("scores.h", "-1,-1,-1,-1\n");
    std::vector<std::string> args = positionalArguments(c.program);
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = runProgram(c.program, args, dir.path());
    if (c.accepted) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
        return;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    // Nothing was written, nothing learned.
    EXPECT_EQ(dir.list(), INPUTS);
    EXPECT_EQ(r.out.find("learned network"), std::string::npos);
}

const std::string patternCount = "the number of pattern databases";
const std::string patternSize = "the largest pattern size";

INSTANTIATE_TEST_SUITE_P(
    EveryProgram, NumericOptions,
    ::testing::Values(
        // Integer options: the option library reads the whole value, within
        // the int range, and quotes a value it refuses; the extremes are
        // taken without overflow (the longest time limit too).
        Case{"scorecalc", {"-r", "2147483647"}, true, "Running time (per variable): '2147483647'"},
        Case{"scorecalc", {"-r", "2147483648"}, false, invalidValue("2147483648", "time")},
        Case{"scorecalc", {"-p", "2147483647"}, true, "Maximum parents: '2147483647'"},
        Case{"scorecalc", {"-m", "5x"}, false, invalidValue("5x", "rMin")},
        Case{"scorecalc", {"-p", "1e"}, false, invalidValue("1e", "maxParents")},
        Case{"scorecalc", {"-u", " 2"}, false, invalidValue(" 2", "threads")},
        Case{"layersweep", {"-r", "5x"}, false, invalidValue("5x", "runningTime")},
        Case{"depthsearch", {"-r", "2147483647"}, true, "learned network"},
        Case{"depthsnap", {"-r", "1e"}, false, invalidValue("1e", "runningTime")},
        Case{"depthnobound", {"-r", "5x"}, false, invalidValue("5x", "runningTime")},
        Case{"depthquiet", {"-r", "-2147483649"}, false, invalidValue("-2147483649", "runningTime")},
        Case{"topscore", {"-r", "abc"}, false, invalidValue("abc", "runningTime")},
        Case{"ncpfirst", {"-r", "0x10"}, false, invalidValue("0x10", "runningTime")},
        Case{"scorefirst", {"-r", "5."}, false, invalidValue("5.", "runningTime")},
        // The node limit: any floating-point number, truncated toward zero,
        // clamped to the int range.
        Case{"layersearch", {"-m", "5x"}, false, "The node limit is not a number: '5x'"},
        Case{"layersearch", {"-m", "1e"}, false, "The node limit is not a number: '1e'"},
        Case{"layersearch", {"-m", ""}, false, "The node limit is not a number: ''"},
        Case{"layersweep", {"-m", "2.9.1"}, false, "The node limit is not a number: '2.9.1'"},
        Case{"layersearch", {"-m", " 7 "}, true, "Max nodes: '7'"},
        Case{"rootedsweep", {"-m", "1e999"}, true, "Max nodes: '2147483647'"},
        Case{"layersearch", {"-m", "-inf"}, true, "Max nodes: '-2147483648'"},
        // The heuristic's argument: a whole integer, or three for combined.
        Case{"layersearch", {"-a", "3abc"}, false, invalidArgument("static", "3abc", patternCount)},
        Case{"rootedsweep", {"-e", "static_random", "-a", "99999999999"}, false,
             invalidArgument("static_random", "99999999999", patternCount)},
        Case{"layersweep", {"-e", "Dynamic", "-a", "1e"}, false, invalidArgument("dynamic", "1e", patternSize)},
        Case{"rootedsweep", {"-e", "combined", "-a", "1,x,1"}, false, invalidCombined("1,x,1")},
        Case{"layersweep", {"-e", "combined", "-a", "1,1,1,"}, false, invalidCombined("1,1,1,")},
        Case{"layersweep", {"-e", "combined", "-a", "2, 3 ,1"}, true, "Found solution: "},
        Case{"rootedsweep", {"-e", "dynamic", "-a", " 2"}, true, "Found solution: "},
        // A float that is no number, or beyond every range, whatever the
        // scoring function.
        Case{"scorecalc", {"-e", "nan"}, false, invalidValue("nan", "ess")},
        Case{"scorecalc", {"--ess=-Infinity"}, false, invalidValue("-Infinity", "ess")},
        Case{"scorecalc", {"-f", "BDeu", "-e", "inf"}, false, invalidValue("inf", "ess")},
        Case{"scorecalc", {"-e", "1e39"}, false, invalidValue("1e39", "ess")},
        Case{"scorecalc", {"-f", "BDeu", "-e", "2.5"}, true, "ESS: '2.500000'"},
        Case{"bfselect", {"-s", "NAN"}, false, invalidValue("NAN", "siki")},
        Case{"bfselect", {"-s", "abc"}, false, invalidValue("abc", "siki")},
        Case{"bfselect", {"-s", "0.5"}, true, "network_size: 3"},
        Case{"layersearch", {"-u", "nan"}, false, invalidValue("nan", "upperBound")},
        Case{"rootedsweep", {"-u", "inf"}, false, invalidValue("inf", "upperBound")},
        // Worker threads: less than 1 is one, more than the stated maximum
        // is a typo that would exhaust the memory.
        Case{"scorecalc", {"-u", "2147483647"}, false, "The number of threads must be at most 1024: '2147483647'"},
        Case{"scorecalc", {"-u", "1025"}, false, "The number of threads must be at most 1024: '1025'"},
        Case{"scorecalc", {"-u", "1024"}, true, "Threads: '1024'"},
        Case{"scorecalc", {"-u", "-2147483648"}, true, "Threads: '1'"}));

} // namespace
