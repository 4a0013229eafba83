// Input files as users hand them over: a file whose text begins with a
// byte-order mark (a spreadsheet's "CSV UTF-8" export) reads as the same file
// without it, and a file handed over through a pipe (a shell's process
// substitution, <(zcat scores.pss.gz)) reads as the regular file does, for
// every program and every file it reads.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/DepthFirstPrograms.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// The inputs of every case, by name. The first value of records.csv comes
// again later: a mark taken for a part of it would make one more value.
const std::vector<std::pair<std::string, std::string> > INPUTS = {
    {"data.csv", "A,B,C\na,x,y\na,x,y\nb,z,n\nb,x,n\n"},
    {"records.csv", "a,x,y\na,x,y\nb,z,n\nb,x,n\n"},
    {"cons.txt", "C ( A )\n"},
    {"scores.pss", FOUR_VARIABLES},
    {"scores.h", "2,3,5,-1\n"},
    {"pd.txt", "s;0,1;2\n"},
};

// A program's command line and the argument, a file it reads, that a case
// hands over differently.
struct InputCase {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    std::size_t input;
};

void PrintTo(const InputCase &c, std::ostream *os) { *os << c.name; }

// The run as it can be compared with another: its status, what it printed
// (timer numbers and scorecalc's clock times masked), and the files it wrote
// with their contents.
std::string outcome(const RunResult &r, const TempDir &dir) {
    static const std::regex clock("Time: [A-Z][a-z]{2} .*");
    std::string text = "status " + std::to_string(r.status) + "\nout:\n" +
                       std::regex_replace(maskTimes(r.out), clock, "Time: #") + "err:\n" + r.err;
    for (const std::string &name : dir.list()) {
        bool input = false;
        for (const auto &file : INPUTS) {
            input = input || file.first == name;
        }
        if (!input) {
            text += "file " + name + ":\n" + maskTimes(readFile(dir.file(name)));
        }
    }
    return text;
}

// The case's run on the plain inputs.
std::string plainRun(const InputCase &c) {
    TempDir dir;
    for (const auto &file : INPUTS) {
        dir.write(file.first, file.second);
    }
    const RunResult r = runProgram(c.program, c.args, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    return outcome(r, dir);
}

class InputFile : public ::testing::TestWithParam<InputCase> {};

// The mark before the first byte of the file is skipped: not a value, not a
// part of a name or of an entry.
TEST_P(InputFile, WithAByteOrderMarkReadsAsWithout) {
    const InputCase &c = GetParam();
    TempDir dir;
    for (const auto &file : INPUTS) {
        dir.write(file.first, (file.first == c.args[c.input] ? "\xEF\xBB\xBF" : "") + file.second);
    }
    EXPECT_EQ(plainRun(c), outcome(runProgram(c.program, c.args, dir.path()), dir));
}

// A pipe can be read only once: every reader reads its file once and goes
// over what it read. The run differs from the plain one only in the name the
// file goes by.
TEST_P(InputFile, ThroughAPipeReadsAsTheRegularFile) {
    const InputCase &c = GetParam();
    TempDir dir;
    for (const auto &file : INPUTS) {
        dir.write(file.first, file.second);
    }
    std::string piped = outcome(runProgramPiped(c.program, c.args, dir.path(), {c.input}), dir);
    const std::string name = pipedArgument(0);
    for (std::size_t at = piped.find(name); at != std::string::npos; at = piped.find(name, at)) {
        piped.replace(at, name.size(), c.args[c.input]);
        at += c.args[c.input].size();
    }
    EXPECT_EQ(plainRun(c), piped);
}

const std::vector<std::string> DEPTH_FIRST_PROGRAMS = {"depthsearch", "depthsnap", "depthquiet", "depthnobound",
                                                       "topscore",    "ncpfirst",  "scorefirst"};

std::vector<InputCase> inputCases() {
    std::vector<InputCase> cases = {
        {"scorecalcData", "scorecalc", {"records.csv", "out.pss", "out.h", "-t", "time.txt"}, 0},
        {"scorecalcDataWithHeader", "scorecalc", {"data.csv", "out.pss", "out.h", "--hasHeader"}, 0},
        {"scorecalcConstraints", "scorecalc", {"data.csv", "out.pss", "out.h", "--hasHeader", "-c", "cons.txt"}, 5},
        {"bfselectData", "bfselect", {"records.csv", "out.h"}, 0},
        {"layersearchScores", "layersearch", {"scores.pss", "scores.h", "d", "-n", "net.csv"}, 0},
        {"layersearchH", "layersearch", {"scores.pss", "scores.h", "d", "-n", "net.csv"}, 1},
        {"layersearchPatternDatabase", "layersearch",
         {"scores.pss", "scores.h", "d", "-e", "file", "-a", "pd.txt", "-n", "net.csv"}, 6},
        {"layersweepScores", "layersweep", {"scores.pss", "d", "-n", "net.csv"}, 0},
        {"layersweepPatternDatabase", "layersweep", {"scores.pss", "d", "-e", "file", "-a", "pd.txt"}, 5},
        {"rootedsweepScores", "rootedsweep", {"scores.pss", "d", "-n", "net.csv"}, 0},
    };
    for (const std::string &program : DEPTH_FIRST_PROGRAMS) {
        for (std::size_t input : {0, 1}) {
            cases.push_back({program + (input == 0 ? "Scores" : "H"), program,
                             {"scores.pss", "scores.h", "d", "-n", "net.csv", "-t", "time.txt"}, input});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, InputFile, ::testing::ValuesIn(inputCases()), ::testing::PrintToStringParamName());

} // namespace
