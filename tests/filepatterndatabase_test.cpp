// File-defined and combined pattern databases: the file grammar, how the
// components' estimates are combined, and the usage counters.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "heuristics/CombinedPatternDatabase.h"
#include "heuristics/DynamicPatternDatabase.h"
#include "heuristics/FilePatternDatabase.h"
#include "heuristics/StaticPatternDatabase.h"
#include "support/PatternDatabaseFixtures.h"
#include "support/TestSupport.h"

using namespace fixtures;
using heuristics::CombinedPatternDatabase;
using heuristics::DynamicPatternDatabase;
using heuristics::FilePatternDatabase;
using heuristics::StaticPatternDatabase;

namespace {

// "s{0,1,2}{3,4}" for a static component, "d2" for a dynamic one.
std::string describe(heuristics::Heuristic *component) {
    if (auto *s = dynamic_cast<StaticPatternDatabase *>(component)) {
        std::string text = "s";
        for (const Set &pattern : s->patterns) {
            text += "{";
            for (std::size_t v = pattern.find_first(); v != Set::npos; v = pattern.find_next(v)) {
                text += (text.back() == '{' ? "" : ",") + std::to_string(v);
            }
            text += "}";
        }
        return text;
    }
    if (auto *d = dynamic_cast<DynamicPatternDatabase *>(component)) {
        return "d" + std::to_string(d->maxPatternSize) + (d->optimal ? " optimal" : "");
    }
    return "?";
}

// The components a pattern database file gives over five variables, or the
// error it raises.
std::string readPatternFile(const std::string &content) {
    // The same fixed seed gives the same random five-variable instance on every run, so every file
    // is read against the same calculators; ancestors is left empty and scc holds all five
    // variables.
    testsupport::TempDir dir;
    std::string file = dir.write("patterns.txt", content);
    std::mt19937 rng(11);
    Instance instance = randomInstance(rng, 5);
    Calculators calculators(instance);
    Set ancestors(5);
    Set scc(5);
    scc.set();
    FilePatternDatabase database(5, file, ancestors, scc);
    // Output is captured around initialize and thrown away on both paths; the error branch must
    // also call GetCapturedStdout, because that call ends the capture and one left open would
    // break the next case's capture.
    testing::internal::CaptureStdout();
    try {
        database.initialize(calculators.spgs);
    } catch (const std::runtime_error &e) {
        testing::internal::GetCapturedStdout();
        // The "error: " prefix lets a single expected string stand for either a component list or
        // an exception message.
        return std::string("error: ") + e.what();
    }
    testing::internal::GetCapturedStdout();
    std::string text;
    // Components are joined by one space in file order, so an empty file yields the empty string.
    // For example, "s;0,1\nd;1\n" gives "s{0,1} d1".
    for (const auto &component : database.components) {
        text += (text.empty() ? "" : " ") + describe(component.get());
    }
    // Each successful read must leave exactly one use counter per component, all still zero.
    EXPECT_EQ(database.uses, std::vector<int>(database.components.size(), 0));
    return text;
}

TEST(FilePatternDatabase, ReadsTheLineGrammar) {
    struct Case {
        std::string content;
        std::string expected;
    };
    const std::string invalid = "error: Invalid pattern database specification: ";
    // The cases pin the grammar. Only a lowercase s or d starts a line, followed directly by ';'.
    // Groups are split by ';' and indices by ','. Empty indices are skipped, and a number ends at
    // its first non-digit, so "3abc" reads as 3 and "0,abc" keeps only 0. Surrounding whitespace
    // and a CR are trimmed. Empty and '#' lines are skipped, but a line of spaces alone is an
    // error. Errors quote the trimmed line, with unprintable bytes written as escapes.
    const Case cases[] = {
        {"# two groups and a pairwise dynamic database\ns;0,1,2;3,4\nd;2\n", "s{0,1,2}{3,4} d2"},
        {"s;0,,1\n", "s{0,1}"},
        {"s;1;\n", "s{1}{0}"},
        {"s\n", "s"},
        {" s;0\n", "s{0}"},
        {"s; 1,2\n", "s{1,2}"},
        {"s;0,1\r\nd;1\r\n", "s{0,1} d1"},
        {"\n#comment\n\ns;4\n\nd;0", "s{4} d0"},
        {"d;\n", "d0"},
        {"d;3abc\n", "d3"},
        {"d;2000000000\n", "d2000000000"},
        {"", ""},
        {"S;0,1\n", invalid + "'S;0,1'"},
        {"D;2\n", invalid + "'D;2'"},
        {"s;0\n   \n", invalid + "''"},
        {"\r\n", invalid + "''"},
        {"s ;0\n", invalid + "'s ;0'"},
        {"  # not a comment\n", invalid + "'# not a comment'"},
        {"static;0\n", invalid + "'static;0'"},
        // Indices outside the variables, a dynamic line without its size,
        // and groups of one line that overlap.
        {"s;0,5\n", invalid + "'s;0,5'"},
        {"s;-1\n", invalid + "'s;-1'"},
        // Indices that only an int's wrap-around would bring into range.
        {"s;4294967296\n", invalid + "'s;4294967296'"},
        {"s;2;4294967297\n", invalid + "'s;2;4294967297'"},
        {"s;-4294967295\n", invalid + "'s;-4294967295'"},
        {"d\n", invalid + "'d'"},
        {"s;0,1;1,2\n", invalid + "'s;0,1;1,2'"},
        {"s;0;\n", invalid + "'s;0;'"},
        {"s;0,abc\n", "s{0}"},
        {"  s;0,1;1  \n", invalid + "'s;0,1;1'"},
        // A byte-order mark at the very start of the file is skipped, also
        // before a comment; elsewhere it is text.
        {"\xEF\xBB\xBF" "s;0,1\nd;1\n", "s{0,1} d1"},
        {"\xEF\xBB\xBF# a comment\ns;2\n", "s{2}"},
        {"s;0\n\xEF\xBB\xBF" "d;1\n", invalid + "'\\xEF\\xBB\\xBF" "d;1'"},
        // Bytes that would not print as themselves are quoted as escapes.
        {"s\x01;0\n", invalid + "'s\\x01;0'"},
    };
    // A failing case prints the whole file content, so the broken grammar rule can be read
    // straight from the message.
    for (const Case &c : cases) {
        EXPECT_EQ(readPatternFile(c.content), c.expected) << "file: " << c.content;
    }
}

TEST(FilePatternDatabase, MissingFileAndStaticLineEqualToTheConsecutiveDatabase) {
    std::mt19937 rng(5);
    Instance instance = randomInstance(rng, 5);
    Calculators calculators(instance);
    Set ancestors(5);
    Set scc(5);
    scc.set();

    // The constructor is not expected to open the path; only initialize is, and it reports the
    // missing file with the path quoted.
    FilePatternDatabase missing(5, "/nonexistent/patterns.txt", ancestors, scc);
    try {
        missing.initialize(calculators.spgs);
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Could not open the pattern database file: '/nonexistent/patterns.txt'");
    }

    // For five variables, the file's groups {0,1,2} and {3,4} must match the pattern sets, tables
    // and size of the static database built with these arguments.
    testsupport::TempDir dir;
    FilePatternDatabase database(5, dir.write("p", "s;0,1,2;3,4\n"), ancestors, scc);
    database.initialize(calculators.spgs);
    StaticPatternDatabase consecutive(5, 2, false);
    consecutive.initialize(calculators.spgs);
    auto *component = dynamic_cast<StaticPatternDatabase *>(database.components.at(0).get());
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->patterns, consecutive.patterns);
    EXPECT_EQ(component->patternDatabases, consecutive.patternDatabases);
    EXPECT_EQ(database.size(), consecutive.size());
}

TEST(FilePatternDatabase, TakesTheLargestEstimateAndCountsTheWinner) {
    struct Case {
        const char *name;
        std::vector<std::pair<float, bool> > components; // value, sets complete
        float expected;
        bool complete;
        std::vector<int> uses;
        std::vector<int> calls;
    };
    const Case cases[] = {
        {"no components", {}, 0.0f, false, {}, {}},
        {"equal values: the first wins", {{3, false}, {3, false}}, 3.0f, false, {1, 0}, {1, 1}},
        {"zeros win nothing", {{0, false}, {0, false}}, 0.0f, false, {0, 0}, {1, 1}},
        {"a later larger value wins", {{1, false}, {6, false}}, 6.0f, false, {0, 1}, {1, 1}},
        {"a complete value stops the loop", {{2, false}, {5, true}, {7, false}}, 5.0f, true, {0, 1, 0}, {1, 1, 0}},
        {"the largest so far is returned", {{4, false}, {2, true}, {9, false}}, 4.0f, true, {1, 0, 0}, {1, 1, 0}},
    };
    // The database owns each FixedHeuristic once it is emplaced; fixed only keeps plain pointers
    // so each component's call count can be read afterwards. uses is grown in step because
    // initialize is never called here.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Set none(3);
        FilePatternDatabase database(3, "unused", none, none);
        std::vector<FixedHeuristic *> fixed;
        for (const auto &component : c.components) {
            fixed.push_back(new FixedHeuristic(component.first, component.second));
            database.components.emplace_back(fixed.back());
            database.uses.push_back(0);
        }
        // Traced from the cases: components are asked in order, and only a strictly larger value
        // replaces the best and takes the credit, so ties stay with the first and zeros credit
        // nobody. A component that reports complete stops the loop, leaving the largest value seen
        // so far. For 4, then 2 complete, then 9, the result is 4, the first component is credited
        // and the third is never called.
        bool complete = false;
        EXPECT_EQ(database.h(Set(3), complete), c.expected);
        EXPECT_EQ(complete, c.complete);
        EXPECT_EQ(database.uses, c.uses);
        for (std::size_t k = 0; k < fixed.size(); k++) {
            EXPECT_EQ(fixed[k]->calls, c.calls[k]) << "component " << k;
        }
    }

    Set none(3);
    FilePatternDatabase database(3, "unused", none, none);
    database.components.emplace_back(new FixedHeuristic(3));
    database.components.emplace_back(new FixedHeuristic(1));
    database.uses = {0, 0};
    // Both calls return 3 from the first component, which beats 1, so the statistics list 2 uses
    // for component 0 and none for component 1. The header line comes first, then one statistics
    // line per component.
    bool complete = false;
    database.h(Set(3), complete);
    database.h(Set(3), complete);
    testing::internal::CaptureStdout();
    database.print();
    database.printStatistics();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*** Static pattern database ***\nuses,unit-filepd\nstatistics,0,2\nstatistics,1,0\n");
}

TEST(CombinedPatternDatabase, TakesTheLargestEstimateAndCountsTheWinner) {
    struct Case {
        const char *name;
        float dynamicValue;
        std::vector<std::pair<float, bool> > statics;
        float expected;
        int dynamicUses;
        std::vector<int> uses;
        std::vector<int> calls;
    };
    const Case cases[] = {
        {"no static database", 5, {}, 5.0f, 1, {}, {}},
        {"ties go to the dynamic database", 5, {{3, false}, {5, false}}, 5.0f, 1, {0, 0}, {1, 1}},
        {"equal static values: the first wins", 5, {{6, false}, {6, false}}, 6.0f, 0, {1, 0}, {1, 1}},
        {"the largest static value wins", 5, {{6, false}, {8, false}}, 8.0f, 0, {0, 1}, {1, 1}},
        {"a complete value returns at once", 9, {{2, true}, {20, false}}, 2.0f, 0, {0, 0}, {1, 0}},
        {"a complete value beats a larger one seen", 1, {{4, false}, {3, true}}, 3.0f, 0, {0, 0}, {1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The last constructor argument is the static database count, kept equal to the number of
        // statics appended below.
        CombinedPatternDatabase database(3, 1, 1, static_cast<int>(c.statics.size()));
        database.dynamicDatabase.reset(new FixedHeuristic(c.dynamicValue));
        std::vector<FixedHeuristic *> fixed;
        for (const auto &s : c.statics) {
            fixed.push_back(new FixedHeuristic(s.first, s.second));
            database.staticDatabases.emplace_back(fixed.back());
            database.uses.push_back(0);
        }
        // Traced from the cases: the dynamic value is the starting bar, so ties go to it and only
        // a strictly larger static value takes the credit. A static value that reports complete is
        // returned at once, even when smaller (9 versus 2 gives 2), and it is credited to no
        // counter.
        bool complete = false;
        EXPECT_EQ(database.h(Set(3), complete), c.expected);
        EXPECT_EQ(database.dynamicUses, c.dynamicUses);
        EXPECT_EQ(database.uses, c.uses);
        for (std::size_t k = 0; k < fixed.size(); k++) {
            EXPECT_EQ(fixed[k]->calls, c.calls[k]) << "static database " << k;
        }
    }
}

// The size is the sum of the components' sizes, held at INT_MAX where the
// sum would go beyond it (the components' own sizes may already be clamped).
TEST(PatternDatabaseSizes, SumTheComponentsUpToIntMax) {
    // Two halves sum one past INT_MAX, for example 1073741824 + 1073741824 = 2147483648 when
    // INT_MAX is 2147483647, so they are the smallest pair that must clamp.
    const int half = INT_MAX / 2 + 1;
    struct Case {
        const char *name;
        std::vector<int> sizes; // the file's components; the combined one's static databases
        int dynamicSize;        // the combined database's dynamic one
        int fileSize;
        int combinedSize;
    };
    const Case cases[] = {
        {"no component", {}, 0, 0, 0},
        {"small sizes add up", {5, 6}, 4, 11, 15},
        {"a clamped component and one more", {INT_MAX, 1}, 0, INT_MAX, INT_MAX},
        {"two halves go beyond INT_MAX", {half, half}, 0, INT_MAX, INT_MAX},
        {"the dynamic database takes the sum beyond", {half}, half, half, INT_MAX},
        {"many clamped components", {INT_MAX, INT_MAX, INT_MAX}, INT_MAX, INT_MAX, INT_MAX},
    };
    // The third FixedHeuristic argument is the size it reports. The file database sums only its
    // components, while the combined database also adds its dynamic one, which is why "the dynamic
    // database takes the sum beyond" differs between the two.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Set none(3);
        FilePatternDatabase file(3, "unused", none, none);
        CombinedPatternDatabase combined(3, 1, 1, static_cast<int>(c.sizes.size()));
        combined.dynamicDatabase.reset(new FixedHeuristic(0, false, c.dynamicSize));
        for (int size : c.sizes) {
            file.components.emplace_back(new FixedHeuristic(0, false, size));
            combined.staticDatabases.emplace_back(new FixedHeuristic(0, false, size));
        }
        EXPECT_EQ(file.size(), c.fileSize);
        EXPECT_EQ(combined.size(), c.combinedSize);
    }
}

TEST(CombinedPatternDatabase, BuildsConsecutiveThenRandomStaticDatabasesAndADynamicOne) {
    std::mt19937 rng(17);
    Instance instance = randomInstance(rng, 5);
    Calculators calculators(instance);

    // No static database: only the dynamic one, and two statistics lines.
    CombinedPatternDatabase dynamicOnly(5, 2, 3, 0);
    // With no static database, one h call is credited to the dynamic database, which
    // printStatistics lists under index -1.
    testing::internal::CaptureStdout();
    dynamicOnly.initialize(calculators.spgs);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(dynamicOnly.staticDatabases.empty());
    auto *dynamic = dynamic_cast<DynamicPatternDatabase *>(dynamicOnly.dynamicDatabase.get());
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(dynamic->maxPatternSize, 3);
    EXPECT_FALSE(dynamic->optimal);
    bool complete = false;
    dynamicOnly.h(Set(5), complete);
    testing::internal::CaptureStdout();
    dynamicOnly.printStatistics();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "uses,random_pattern_database\nstatistics,-1,1\n");

    // One static database: consecutive, and no random draw is made.
    srand(99);
    // The arguments are taken in the order used by this test: variables, static pattern count, the
    // dynamic database's largest pattern size, and the static database count.
    CombinedPatternDatabase one(5, 2, 1, 1);
    testing::internal::CaptureStdout();
    one.initialize(calculators.spgs);
    testing::internal::GetCapturedStdout();
    // The next rand value after initialize matching the first value after reseeding with 99 shows
    // that building a lone consecutive database drew nothing from rand.
    int next = rand();
    srand(99);
    EXPECT_EQ(next, rand());
    ASSERT_EQ(one.staticDatabases.size(), 1u);
    auto *first = dynamic_cast<StaticPatternDatabase *>(one.staticDatabases[0].get());
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->random);
    // The consecutive split of five variables into two groups is {0,1,2} and {3,4}.
    EXPECT_EQ(first->patterns, (std::vector<Set>{makeSet(5, {0, 1, 2}), makeSet(5, {3, 4})}));

    // Three static databases: the first consecutive, the others random.
    CombinedPatternDatabase three(5, 2, 2, 3);
    testing::internal::CaptureStdout();
    three.initialize(calculators.spgs);
    three.print();
    std::string printed = testing::internal::GetCapturedStdout();
    // The static header, a blank line and then the dynamic header followed by '[' must appear
    // together.
    EXPECT_NE(printed.find("*** Static pattern database ***\n\n*** Dynamic pattern database ***\n["),
              std::string::npos);
    ASSERT_EQ(three.staticDatabases.size(), 3u);
    EXPECT_EQ(three.uses, (std::vector<int>{0, 0, 0}));
    // These sizes stay far below INT_MAX, so the combined size is the plain sum of the dynamic
    // size and each static size.
    int expectedSize = three.dynamicDatabase->size();
    for (std::size_t k = 0; k < 3; k++) {
        auto *s = dynamic_cast<StaticPatternDatabase *>(three.staticDatabases[k].get());
        ASSERT_NE(s, nullptr);
        // Only the first static database is consecutive; the others are random, and each was built
        // with two patterns.
        EXPECT_EQ(s->random, k > 0);
        EXPECT_EQ(s->patternDatabaseCount, 2);
        expectedSize += s->size();
    }
    EXPECT_EQ(three.size(), expectedSize);
}

} // namespace
