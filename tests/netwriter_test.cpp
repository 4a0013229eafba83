// The Hugin NET writer and the parent-value odometer it steps through tables
// with.

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "datastructures/BayesianNetwork.h"
#include "fileio/HuginStructureWriter.h"
#include "support/CaptureOutput.h"
#include "support/TestSupport.h"

using datastructures::BayesianNetwork;
using datastructures::Record;
using datastructures::Variable;
using fileio::HuginStructureWriter;
using testsupport::captureStdout;
using testsupport::TempDir;

namespace {

typedef std::vector<std::string> Texts;

// A network of the given variables (name, values) and parents (child, parent).
void build(BayesianNetwork &net, const std::vector<std::pair<std::string, Texts> > &variables,
           const std::vector<std::pair<int, int> > &edges) {
    // Variables are added in order, so index i is variables[i]. Each (child, parent) edge sets the
    // parent's bit in the child's n-bit set. Tables are left unsized for the caller to build.
    for (const auto &v : variables) {
        net.addVariable(v.first)->setValues(v.second);
    }
    const int n = net.size();
    std::vector<varset> parents(static_cast<std::size_t>(n), varset(n));
    for (const auto &e : edges) {
        parents[static_cast<std::size_t>(e.first)].set(static_cast<std::size_t>(e.second));
    }
    net.setParents(parents);
}

// Runs write and returns its standard output; throws what write throws.
std::string write(BayesianNetwork &net, const std::string &path) {
    HuginStructureWriter writer;
    // The writer's progress output is captured and returned, and exceptions pass through.
    return captureStdout([&] { writer.write(&net, path); });
}

// The error text of write, and its standard output in `out`.
std::string writeError(BayesianNetwork &net, const std::string &path, std::string *out) {
    HuginStructureWriter writer;
    try {
        // out receives what was printed up to the throw, as the tests below check.
        captureStdout([&] { writer.write(&net, path); }, out);
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    ADD_FAILURE() << "no error";
    return "";
}

TEST(NetWriter, TwoVariableExample) {
    TempDir dir;
    const std::string path = dir.file("ab.net");
    BayesianNetwork net;
    build(net, {{"A", {"a0", "a1"}}, {"B", {"b0", "b1"}}}, {{1, 0}});
    net.setUniformProbabilities();
    const std::string out = write(net, path);
    // The file holds "net {}", one node block per variable with quoted states, then one potential
    // per variable. A child's data nests one parenthesised group per parent value, and its parent
    // list is followed by two spaces before ")".
    EXPECT_EQ(testsupport::readFile(path),
              "net {}\n"
              "node A { \n"
              " states = ( \"a0\" \"a1\" );\n"
              "}\n"
              "node B { \n"
              " states = ( \"b0\" \"b1\" );\n"
              "}\n"
              "potential ( A ) {\n"
              " data = (0.50 0.50);\n"
              "}\n"
              "potential ( B | A  ) {\n"
              " data = ((0.50 0.50)(0.50 0.50));\n"
              "}\n");
    // The progress text is pinned exactly: one pair of description lines per variable, one "root"
    // line with the index of each parentless variable, and one parent count per node.
    EXPECT_EQ(out, "output file = " + path + "\n"
                   "check1, i_max = 2\n"
                   "start writeVariableDescription\n"
                   "writeVariableDescription___before for\n"
                   "start writeVariableDescription\n"
                   "writeVariableDescription___before for\n"
                   "write the parents\n"
                   "root = 0\n"
                   "node_0:  number of parents 0\n"
                   "node_1:  number of parents 1\n");
}

// Row r of C's table holds (r, r + 0.5), so the data line shows the order in
// which rows are written: the lowest-index parent A is the least significant
// digit of the row, the highest-index parent B changes fastest in the file.
TEST(NetWriter, TwoParentRowOrder) {
    TempDir dir;
    const std::string path = dir.file("abc.net");
    BayesianNetwork net;
    build(net, {{"A", {"a0", "a1"}}, {"B", {"b0", "b1", "b2"}}, {"C", {"c0", "c1"}}},
          {{2, 0}, {2, 1}});
    net.setUniformProbabilities();
    std::vector<std::vector<double> > &table = net.get(2)->parameters;
    // C's table has 2 × 3 rows, one per combination of A and B.
    ASSERT_EQ(table.size(), 6u);
    for (std::size_t r = 0; r < table.size(); r++) {
        table[r] = {static_cast<double>(r), r + 0.5};
    }
    const std::string out = write(net, path);
    const std::string file = testsupport::readFile(path);
    // Under a0 come rows 0, 2, 4, and under a1 rows 1, 3, 5, so row = a + 2 × b. For a1 with b2
    // that gives 1 + 2 × 2 = 5, the last pair written.
    const std::string potential =
        "potential ( C | A B  ) {\n"
        " data = (((0.00 0.50)(2.00 2.50)(4.00 4.50))((1.00 1.50)(3.00 3.50)(5.00 5.50)));\n"
        "}\n";
    ASSERT_GE(file.size(), potential.size());
    EXPECT_EQ(file.substr(file.size() - potential.size()), potential);
    // A and B are both roots and are reported in index order before the node lines.
    EXPECT_NE(out.find("root = 0\nroot = 1\nnode_0:"), std::string::npos) << out;
    EXPECT_NE(out.find("node_2:  number of parents 2\n"), std::string::npos) << out;
}

TEST(NetWriter, EmptyNetwork) {
    TempDir dir;
    const std::string path = dir.file("empty.net");
    BayesianNetwork net;
    const std::string out = write(net, path);
    // An empty network writes only the header and prints no description lines.
    EXPECT_EQ(testsupport::readFile(path), "net {}\n");
    EXPECT_EQ(out, "output file = " + path + "\ncheck1, i_max = 0\nwrite the parents\n");
}

// The expected data of a table, built by nesting: one pair of parentheses
// per parent (first parent outermost) around the rows of its values.
std::string expectedData(const BayesianNetwork &net, const Variable *v,
                         const std::vector<int> &parents, std::size_t level, std::size_t row,
                         std::size_t stride) {
    // At the innermost level, the row's entries are written with two decimals, separated by
    // spaces.
    if (level == parents.size()) {
        std::string s = "(";
        for (std::size_t k = 0; k < v->values.size(); k++) {
            char buffer[64];
            snprintf(buffer, sizeof buffer, k == 0 ? "%.2f" : " %.2f", v->parameters[row][k]);
            s += buffer;
        }
        return s + ")";
    }
    // The first parent has stride 1, and each deeper parent's stride is multiplied by the
    // cardinalities before it. With A of 2 values and B of 3, value k of A adds k and value k of B
    // adds 2k.
    const Variable *p = net.get(parents[level]);
    std::string s = "(";
    for (std::size_t k = 0; k < p->values.size(); k++) {
        s += expectedData(net, v, parents, level + 1, row + k * stride,
                          stride * p->values.size());
    }
    return s + ")";
}

TEST(NetWriter, RandomNetworksMatchNestedTables) {
    // The fixed seed makes the 60 trials repeatable. Each network has 1 to 5 variables of 1 to 3
    // values, and every ordered pair becomes an edge with one chance in two.
    std::mt19937 rng(11);
    TempDir dir;
    for (int trial = 0; trial < 60; trial++) {
        const int n = 1 + static_cast<int>(rng() % 5);
        BayesianNetwork net;
        std::vector<std::pair<std::string, Texts> > variables;
        std::vector<std::pair<int, int> > edges;
        for (int i = 0; i < n; i++) {
            Texts values;
            const int card = 1 + static_cast<int>(rng() % 3);
            for (int k = 0; k < card; k++) {
                values.push_back("v" + std::to_string(i) + "_" + std::to_string(k));
            }
            variables.emplace_back("X" + std::to_string(i), values);
            for (int j = 0; j < n; j++) {
                if (j != i && rng() % 2 == 0) {
                    edges.emplace_back(i, j);
                }
            }
        }
        build(net, variables, edges);
        net.updateParameterSizes();
        for (int i = 0; i < n; i++) {
            std::vector<std::vector<double> > &table = net.get(i)->parameters;
            for (std::size_t r = 0; r < table.size(); r++) {
                for (std::size_t k = 0; k < table[r].size(); k++) {
                    // Entry r + 0.01 × k shows both its row and its position at two decimals,
                    // since k is at most 2.
                    table[r][k] = static_cast<double>(r) + 0.01 * static_cast<double>(k);
                }
            }
        }

        std::string expected = "net {}\n";
        for (int i = 0; i < n; i++) {
            expected += "node X" + std::to_string(i) + " { \n states = ( ";
            for (const std::string &t : net.get(i)->values) {
                expected += "\"" + t + "\" ";
            }
            expected += ");\n}\n";
        }
        for (int i = 0; i < n; i++) {
            const Variable *v = net.get(i);
            std::vector<int> parents;
            // Parents are collected in increasing index, the order the writer lists them after
            // "|".
            for (int j = 0; j < n; j++) {
                if (v->parents[static_cast<std::size_t>(j)]) {
                    parents.push_back(j);
                }
            }
            expected += "potential ( X" + std::to_string(i);
            if (!parents.empty()) {
                expected += " | ";
                for (int j : parents) {
                    expected += "X" + std::to_string(j) + " ";
                }
            }
            expected += " ) {\n data = " + expectedData(net, v, parents, 0, 0, 1) + ";\n}\n";
        }
        const std::string path = dir.file("random" + std::to_string(trial) + ".net");
        write(net, path);
        ASSERT_EQ(testsupport::readFile(path), expected) << "trial " << trial;
    }
}

TEST(NetWriter, OutputFileThatCannotBeOpened) {
    TempDir dir;
    // The missing parent directories make opening the file fail.
    const std::string path = dir.file("missing/dir/x.net");
    BayesianNetwork net;
    build(net, {{"A", {"a0", "a1"}}}, {});
    net.setUniformProbabilities();
    std::string out;
    EXPECT_EQ(writeError(net, path, &out), "Could not open the network file: '" + path + "'");
    // The writer prints this line before throwing, and the test pins it verbatim.
    EXPECT_EQ(out, "書き込みに失敗しているらしい. こちらは unit-netwriter\n");
}

TEST(NetWriter, WriteErrorIsReported) {
    // Opening /dev/full succeeds but writing to it fails, so this error comes from writing, not
    // opening.
    if (!testsupport::fileExists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    BayesianNetwork net;
    build(net, {{"A", {"a0", "a1"}}}, {});
    net.setUniformProbabilities();
    std::string out;
    EXPECT_EQ(writeError(net, "/dev/full", &out), "Could not write the network file: '/dev/full'");
}

// Tables that do not fit their parents are refused before the file is
// opened, so nothing is printed and no file is made.
TEST(NetWriter, TablesAreCheckedBeforeWriting) {
    struct Case {
        std::string name;
        void (*spoil)(BayesianNetwork &);
        std::string message;
    };
    const std::vector<Case> cases = {
        {"TooFewRows", [](BayesianNetwork &net) { net.get(1)->parameters.pop_back(); },
         "The conditional table of variable 'B' has 1 rows, its parents need 2"},
        {"TooManyRows",
         [](BayesianNetwork &net) { net.get(0)->parameters.push_back({0.5, 0.5}); },
         "The conditional table of variable 'A' has 2 rows, its parents need 1"},
        {"UnsizedRoot", [](BayesianNetwork &net) { net.get(0)->parameters.clear(); },
         "The conditional table of variable 'A' has 0 rows, its parents need 1"},
        {"ShortRow", [](BayesianNetwork &net) { net.get(1)->parameters[1].pop_back(); },
         "A row of the conditional table of variable 'B' is shorter than its value list"},
        // Placeholder values enter the value list only.
        {"ParentValuesNotInItsMap",
         [](BayesianNetwork &net) {
             Variable *a = net.get(0);
             // Overwriting values directly leaves valueIndex holding a0 and a1, so Value_0 has no
             // entry.
             a->values = {"Value_0", "Value_1"};
             a->parameters = {{0.5, 0.5}};
         },
         "The value map of variable 'A' does not index its value 'Value_0'"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        BayesianNetwork net;
        build(net, {{"A", {"a0", "a1"}}, {"B", {"b0", "b1"}}}, {{1, 0}});
        net.setUniformProbabilities();
        c.spoil(net);
        std::string out;
        EXPECT_EQ(writeError(net, dir.file("x.net"), &out), c.message) << c.name;
        // The empty output shows the checks run before the writer prints anything, even "output
        // file".
        EXPECT_EQ(out, "") << c.name;
        EXPECT_FALSE(testsupport::fileExists(dir.file("x.net"))) << c.name;
    }
}

// A table sized by hand for parents whose value combinations 64 bits cannot
// count (64 binary parents) is refused like the sizing refuses it, before the
// file is opened.
TEST(NetWriter, RowCountOverflowingSixtyFourBitsIsRefused) {
    TempDir dir;
    std::vector<std::pair<std::string, Texts> > variables;
    std::vector<std::pair<int, int> > edges;
    // X64 takes all 64 others as its binary parents.
    for (int i = 0; i < 65; i++) {
        variables.emplace_back("X" + std::to_string(i), Texts{"0", "1"});
        if (i < 64) {
            edges.emplace_back(64, i);
        }
    }
    BayesianNetwork net;
    build(net, variables, edges);
    for (int i = 0; i < 65; i++) {
        // Every table is set by hand to one row, so only the writer's own row count check can stop
        // this.
        net.get(i)->parameters = {{0.5, 0.5}};
    }
    std::string out;
    EXPECT_EQ(writeError(net, dir.file("x.net"), &out),
              "The conditional table of variable 'X64' has more rows than 64 bits can count");
    EXPECT_EQ(out, "");
    EXPECT_FALSE(testsupport::fileExists(dir.file("x.net")));
}

// A parent order that names a variable outside the parent set stops the
// table midway with an error (the file is closed, not left open).
TEST(NetWriter, ParentOrderOutsideTheParentSet) {
    TempDir dir;
    BayesianNetwork net;
    build(net, {{"A", {"a0", "a1"}}, {"B", {"b0", "b1"}}, {"C", {"c0", "c1"}}}, {{2, 1}});
    // parentOrder names A and B while the parent set holds only B.
    net.get(2)->parentOrder = {0, 1};
    net.setUniformProbabilities();
    // Growing C's table to 4 rows, 2 × 2 for the two parents in parentOrder, gets past the size
    // checks, so writing reaches the table.
    net.get(2)->parameters.resize(4, {0.5, 0.5});
    std::string out;
    EXPECT_EQ(writeError(net, dir.file("x.net"), &out), "Unknown value '' of variable 'A'");
    // The failure comes after "write the parents", once the table has been started.
    EXPECT_NE(out.find("write the parents\n"), std::string::npos);
}

// ------------------------------------------------------ parent odometer

TEST(ParentInstantiation, StepsHighestIndexParentFastest) {
    BayesianNetwork net;
    build(net, {{"A", {"a0", "a1"}}, {"B", {"b0", "b1"}}, {"C", {"c0", "c1"}}},
          {{2, 0}, {2, 1}});
    // Each step gives the fields before the call, the result expected and the fields after it. C's
    // own field stays empty.
    struct Step {
        Texts from;
        int result;
        Texts to;
    };
    // B, the highest-index parent, advances first, and when it wraps to b0, A advances. The result
    // counts the parents that wrapped, and -1 means all of them wrapped, back to the first
    // combination.
    const std::vector<Step> steps = {
        {{"a0", "b0", ""}, 0, {"a0", "b1", ""}},
        {{"a0", "b1", ""}, 1, {"a1", "b0", ""}},
        {{"a1", "b0", ""}, 0, {"a1", "b1", ""}},
        {{"a1", "b1", ""}, -1, {"a0", "b0", ""}},
        // A text the parent does not know counts as its first value and is
        // not entered in the parent's value map.
        {{"a0", "zz", ""}, 0, {"a0", "b1", ""}},
    };
    for (const Step &s : steps) {
        Record r;
        r.fields = s.from;
        EXPECT_EQ(net.get(2)->getNextParentInstantiation(&r), s.result) << s.from[1];
        EXPECT_EQ(r.fields, s.to) << s.from[0] << "," << s.from[1];
    }
    // The lookup of "zz" must not have entered it into B's value map.
    EXPECT_EQ(net.get(1)->valueIndex.count("zz"), 0u);

    Record unchanged;
    unchanged.fields = {"a1", "b1", "c1"};
    // A variable without parents returns -1 at once and leaves the record untouched.
    EXPECT_EQ(net.get(0)->getNextParentInstantiation(&unchanged), -1);
    EXPECT_EQ(unchanged.fields, (Texts{"a1", "b1", "c1"}));
}

TEST(ParentInstantiation, ThreeParentsWrapCounts) {
    BayesianNetwork net;
    build(net, {{"A", {"a0", "a1"}}, {"B", {"b0", "b1"}}, {"C", {"c0", "c1", "c2"}},
                {"D", {"d0"}}},
          {{3, 0}, {3, 1}, {3, 2}});
    Record r;
    r.fields = {"a0", "b0", "c0", ""};
    std::vector<int> results;
    // 2 × 2 × 3 = 12 steps cover every combination. From a0, b1, c2, both C and B wrap and A moves
    // to a1, so that step returns 2, and the twelfth returns -1 with the fields back at the start.
    for (int i = 0; i < 12; i++) {
        results.push_back(net.get(3)->getNextParentInstantiation(&r));
    }
    EXPECT_EQ(results, (std::vector<int>{0, 0, 1, 0, 0, 2, 0, 0, 1, 0, 0, -1}));
    EXPECT_EQ(r.fields, (Texts{"a0", "b0", "c0", ""}));
}

} // namespace
