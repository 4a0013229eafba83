// bfselect end to end: worked examples, the h file, and bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/ScoreReference.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

struct Example {
    const char *name;
    const char *csv;
    const char *countsAndLikelihoods; // what the run prints per feature
    const char *hFile;
};

const Example examples[] = {
    // The class follows the feature exactly: selected.
    {"dependent", "a,y\na,y\nb,n\nb,n\n", "2\n2\n-1.75094 - -3.75342\n", "2,-1\n"},
    // The feature says nothing about the class: not selected.
    {"independent", "a,y\nb,y\na,n\nb,n\n", "2\n2\n-4.96981 - -3.75342\n", "-1,-1\n"},
    // A data set of the class alone: no feature line, one entry.
    {"classOnly", "y\nn\ny\n", "", "-1\n"},
};

} // namespace

TEST(Bfselect, WorkedExamplesGiveTheirLinesAndHFile) {
    for (const Example &e : examples) {
        TempDir dir;
        dir.write("data.csv", e.csv);
        RunResult run = runProgram("bfselect", {"data.csv", "out.h"}, dir.path());
        EXPECT_EQ(0, run.status) << e.name << run.err;
        EXPECT_NE(std::string::npos, run.out.find(e.countsAndLikelihoods)) << e.name << run.out;
        EXPECT_EQ(e.hFile, readFile(dir.file("out.h"))) << e.name;
    }
}

TEST(Bfselect, PrintsItsSettingsAndTheTimeLine) {
    TempDir dir;
    dir.write("data.csv", examples[0].csv);
    RunResult run = runProgram("bfselect", {"data.csv", "out.h", "-t", "times.txt"}, dir.path());
    ASSERT_EQ(0, run.status) << run.err;
    const std::string start = "bfselect\nInput file: 'data.csv'\nOutput file: 'out.h'\nParsing input file.\n"
                              "Initializing data specifications.\n"
                              "recordFile.getRecords()[0].size(): 2\nnetwork_size: 2\n";
    EXPECT_EQ(0u, run.out.find(start)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("time: ")) << run.out;
    // The time file holds the timer text and one more newline.
    std::string times = readFile(dir.file("times.txt"));
    EXPECT_NE(std::string::npos, times.find("s wall, ")) << times;
    EXPECT_EQ("\n\n", times.substr(times.size() - 2));
}

TEST(Bfselect, ThresholdOptionChangesNothing) {
    TempDir dir;
    dir.write("data.csv", examples[0].csv);
    RunResult plain = runProgram("bfselect", {"data.csv", "a.h"}, dir.path());
    RunResult high = runProgram("bfselect", {"data.csv", "b.h", "--siki", "1000"}, dir.path());
    ASSERT_EQ(0, plain.status);
    ASSERT_EQ(0, high.status);
    EXPECT_EQ(readFile(dir.file("a.h")), readFile(dir.file("b.h")));
}

TEST(Bfselect, BadInputEndsWithAnErrorAndNoHFile) {
    struct Case {
        const char *name;
        const char *csv; // null: the data file does not exist
        const char *output;
        const char *message;
    } cases[] = {
        {"missing data file", nullptr, "out.h", "Could not open the data file: 'data.csv'"},
        {"ragged data file", "a,y\nb\n", "out.h", "line 2"},
        {"empty data file", "", "out.h", "holds no records"},
        {"unwritable h file", "a,y\nb,n\n", "nodir/out.h", "'nodir/out.h'"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        if (c.csv != nullptr) {
            dir.write("data.csv", c.csv);
        }
        RunResult run = runProgram("bfselect", {"data.csv", c.output}, dir.path());
        EXPECT_EQ(1, run.status) << c.name;
        EXPECT_NE(std::string::npos, run.err.find(c.message)) << c.name << ": " << run.err;
        EXPECT_FALSE(fileExists(dir.file("out.h"))) << c.name;
        // Nothing but the data file is left behind (no temporary h file).
        EXPECT_LE(dir.list().size(), 1u) << c.name;
    }
}

TEST(Bfselect, HelpAndNoArgumentsPrintTheDescription) {
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, std::vector<std::string>{"-h"}}) {
        RunResult run = runProgram("bfselect", args);
        EXPECT_EQ(0, run.status);
        EXPECT_NE(std::string::npos, run.out.find("Compute BF")) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("しきい値")) << run.out;
    }
}

TEST(Bfselect, MissingOutputArgumentIsAnError) {
    TempDir dir;
    dir.write("data.csv", examples[0].csv);
    RunResult run = runProgram("bfselect", {"data.csv"}, dir.path());
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find("output")) << run.err;
}

// Each feature's two log marginal likelihoods are BDeu scores with ess 1: of
// the feature with the class as its only parent, and without parents.
TEST(Bfselect, LikelihoodsAreBDeuScoresWithAndWithoutTheClass) {
    for (unsigned seed = 1; seed <= 6; seed++) {
        const std::vector<int> cardinalities = {2, 3, 4, 2, 3};
        scorereference::Data data = scorereference::randomData(seed, cardinalities, 40 + 30 * seed);
        std::ostringstream csv;
        for (const std::vector<std::string> &row : scorereference::toText(data)) {
            for (std::size_t v = 0; v < row.size(); v++) {
                csv << (v > 0 ? "," : "") << row[v];
            }
            csv << "\n";
        }
        TempDir dir;
        dir.write("data.csv", csv.str());
        RunResult run = runProgram("bfselect", {"data.csv", "out.h"}, dir.path());
        ASSERT_EQ(0, run.status) << run.err;

        const int classIndex = data.variables() - 1;
        std::istringstream out(run.out);
        std::string line;
        std::string expectedH;
        int feature = 0;
        while (std::getline(out, line)) {
            double L1, L0;
            if (line.find(" - ") == std::string::npos || sscanf(line.c_str(), "%lf - %lf", &L1, &L0) != 2) {
                continue;
            }
            const double withClass = scorereference::bdeu(data, feature, {classIndex}, 1.0);
            const double alone = scorereference::bdeu(data, feature, {}, 1.0);
            EXPECT_NEAR(withClass, L1, 1e-5) << "seed " << seed << " feature " << feature;
            EXPECT_NEAR(alone, L0, 1e-5) << "seed " << seed << " feature " << feature;
            expectedH += std::to_string(withClass - alone > 0 ? cardinalities[feature] : -1) + ",";
            feature++;
        }
        EXPECT_EQ(classIndex, feature) << "seed " << seed;
        EXPECT_EQ(expectedH + "-1\n", readFile(dir.file("out.h"))) << "seed " << seed;
    }
}

// An h file whose name is as long as a file name may be is written: its
// temporary name has to fit too.
TEST(Bfselect, LongestOutputNameIsWritten) {
    TempDir dir;
    dir.write("data.csv", examples[0].csv);
    const std::string name(255, 'h');
    RunResult run = runProgram("bfselect", {"data.csv", name}, dir.path());
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(examples[0].hFile, readFile(dir.file(name)));
    EXPECT_EQ((std::vector<std::string>{"data.csv", name}), dir.list());
}
