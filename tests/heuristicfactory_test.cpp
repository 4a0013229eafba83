// The heuristic factory: type names in any case, arguments, and errors.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "heuristics/CombinedPatternDatabase.h"
#include "heuristics/DynamicPatternDatabase.h"
#include "heuristics/FilePatternDatabase.h"
#include "heuristics/HeuristicCreator.h"
#include "heuristics/StaticPatternDatabase.h"
#include "support/PatternDatabaseFixtures.h"
#include "support/TestSupport.h"

using namespace fixtures;
using heuristics::CombinedPatternDatabase;
using heuristics::DynamicPatternDatabase;
using heuristics::FilePatternDatabase;
using heuristics::StaticPatternDatabase;

namespace {

// What the factory built, in a few words, or the error it raised.
std::string build(const std::string &type, const std::string &argument) {
    // The fixed seed makes every call build the same five-variable instance, so counts that depend
    // on the instance, such as "static 6 over all", stay the same from run to run.
    std::mt19937 rng(1);
    Instance instance = randomInstance(rng, 5);
    Calculators calculators(instance);
    std::unique_ptr<heuristics::Heuristic> heuristic;
    // Anything the factory prints is captured instead of mixed into the test log. Both the error
    // path and the normal path end the capture, so the next call can start its own.
    testing::internal::CaptureStdout();
    try {
        // The pointer's ownership passes to `heuristic`. Only `std::runtime_error` is turned into
        // an "error: " string; any other exception escapes and fails the test.
        heuristic.reset(heuristics::create(type, argument, calculators.spgs));
    } catch (const std::runtime_error &e) {
        testing::internal::GetCapturedStdout();
        return std::string("error: ") + e.what();
    }
    testing::internal::GetCapturedStdout();
    // The pointer is checked against each class in turn. The first cast that succeeds decides the
    // summary, and every other cast yields null.
    if (auto *s = dynamic_cast<StaticPatternDatabase *>(heuristic.get())) {
        // The union of all patterns, over the instance's five variables.
        Set covered(5);
        for (const Set &pattern : s->patterns) {
            covered |= pattern;
        }
        // "over all" needs the patterns together to cover every variable and no ancestors to be
        // set. For example, "static 2" must split the five variables between two patterns.
        return std::string(s->random ? "static random " : "static ") + std::to_string(s->patterns.size()) +
               (covered.all() && s->ancestors.none() ? " over all" : " partial");
    }
    if (auto *d = dynamic_cast<DynamicPatternDatabase *>(heuristic.get())) {
        // The summary keeps the optimal flag and the size limit exactly as the factory parsed
        // them, so "DYNAMIC 0" reads "dynamic 0".
        return std::string(d->optimal ? "dynamic optimal " : "dynamic ") + std::to_string(d->maxPatternSize);
    }
    if (auto *c = dynamic_cast<CombinedPatternDatabase *>(heuristic.get())) {
        // The summary is built as "count x per-static + dynamic size". The argument order is
        // per-static, dynamic size, count, so "2,3,4" becomes "combined 4 x 2 + 3".
        return "combined " + std::to_string(c->staticDatabases.size()) + " x " +
               std::to_string(c->patternsPerStatic) + " + " +
               std::to_string(dynamic_cast<DynamicPatternDatabase *>(c->dynamicDatabase.get())->maxPatternSize);
    }
    if (auto *f = dynamic_cast<FilePatternDatabase *>(heuristic.get())) {
        // One component per line of the pattern database file.
        return "file " + std::to_string(f->components.size());
    }
    // No case expects this result, so a factory result of any other class fails the comparison.
    return "?";
}

TEST(HeuristicFactory, AcceptsEveryTypeInAnyCase) {
    testsupport::TempDir dir;
    // One static line with the patterns {0,1} and {2,3,4}, and one dynamic line, so the file
    // yields two components.
    std::string file = dir.write("patterns", "s;0,1;2,3,4\nd;1\n");
    // The fixed parts of the error messages. The cases put the offending type or argument between
    // them.
    const std::string invalid = "error: Invalid heuristic type: '";
    const std::string valid =
        "'.  Valid options are 'static', 'static_random', 'dynamic', 'dynamic_optimal', 'combined' and 'file'.";
    const std::string staticArgument = "error: Invalid argument for the static heuristic: '";
    const std::string expectedCount = "'.  Expected an integer in the int range: the number of pattern databases.";
    const std::string expectedSize = ".  Expected an integer in the int range: the largest pattern size.";
    const std::string combinedArgument = "error: Invalid argument for the combined heuristic: '";
    const std::string expectedThree = "'.  Expected three comma-separated numbers: patterns per static database, "
                                      "largest dynamic pattern size, number of static databases.";
    struct Case {
        std::string type;
        std::string argument;
        std::string expected;
    };
    // Type names match in any case, but the invalid-type message shows the name lowercased ("Foo"
    // becomes "foo") and keeps its white space (" static" stays as it is).
    const Case cases[] = {
        {"static", "2", "static 2 over all"},
        {"STATIC", "2", "static 2 over all"},
        {"Static", "2", "static 2 over all"},
        {"static_random", "3", "static random 3 over all"},
        {"Static_RANDOM", "3", "static random 3 over all"},
        {"dynamic", "2", "dynamic 2"},
        {"DYNAMIC", "0", "dynamic 0"},
        {"dynamic_optimal", "2", "dynamic optimal 2"},
        {"Dynamic_Optimal", "1", "dynamic optimal 1"},
        {"combined", "2,3,4", "combined 4 x 2 + 3"},
        {"CoMbInEd", "1,1,0", "combined 0 x 1 + 1"},
        {"combined", "1,1,4096", "combined 4096 x 1 + 1"},
        {"file", file, "file 2"},
        {"FILE", file, "file 2"},
        // White space around a number is no part of it.
        {"static", " 2", "static 2 over all"},
        {"dynamic", "+2 ", "dynamic 2"},
        {"combined", " 2, 3 ,4", "combined 4 x 2 + 3"},
        // Counts far beyond the variables finish at once.
        {"dynamic", "2147483647", "dynamic 2147483647"},
        {"static", "2147483647", "static 6 over all"},
        // Errors.
        {"Foo", "1", invalid + "foo" + valid},
        {" static", "1", invalid + " static" + valid},
        {"", "1", invalid + valid},
        // The whole argument is the number, in the int range: a typo is not
        // read as the number before it or as 0.
        {"static", "abc", staticArgument + "abc" + expectedCount},
        {"static", "3abc", staticArgument + "3abc" + expectedCount},
        {"static", "", staticArgument + expectedCount},
        {"static", "2147483648", staticArgument + "2147483648" + expectedCount},
        {"Dynamic", "abc", "error: Invalid argument for the dynamic heuristic: 'abc'" + expectedSize},
        {"dynamic_optimal", "1.5", "error: Invalid argument for the dynamic_optimal heuristic: '1.5'" + expectedSize},
        {"static", "0", "error: Invalid number of pattern databases: '0'.  It must be at least 1."},
        {"static_random", "-1",
         "error: Invalid number of pattern databases: '-1'.  It must be at least 1."},
        {"combined", "2,3",
         "error: Invalid argument for the combined heuristic: '2,3'.  Expected three comma-separated "
         "numbers: patterns per static database, largest dynamic pattern size, number of static databases."},
        {"combined", "",
         "error: Invalid argument for the combined heuristic: ''.  Expected three comma-separated "
         "numbers: patterns per static database, largest dynamic pattern size, number of static databases."},
        {"combined", "2,x,4", combinedArgument + "2,x,4" + expectedThree},
        {"combined", "2,3,4,", combinedArgument + "2,3,4," + expectedThree},
        {"combined", "2,3,99999999999", combinedArgument + "2,3,99999999999" + expectedThree},
        // Every static database is built and asked on every lookup.
        {"combined", "1,1,4097",
         "error: Invalid argument for the combined heuristic: '1,1,4097'.  The number of static "
         "databases must be at most 4096."},
        {"combined", "1,1,2000000000",
         "error: Invalid argument for the combined heuristic: '1,1,2000000000'.  The number of static "
         "databases must be at most 4096."},
        {"file", dir.file("missing"), "error: Could not open the pattern database file: '" + dir.file("missing") + "'"},
    };
    // Every case runs even after one fails, and each failure names its type and argument.
    for (const Case &c : cases) {
        EXPECT_EQ(build(c.type, c.argument), c.expected) << "type '" << c.type << "' argument '" << c.argument << "'";
    }
}

TEST(HeuristicFactory, PassesAncestorsAndTheCoveredSetToStaticDatabases) {
    // Four variables with only the empty parent set, except variable 0, which can also take {3} at
    // the lower score of 1.
    const int n = 4;
    Instance instance;
    instance.n = n;
    instance.sets = {
        {{Set(n), 5.0f}, {makeSet(n, {3}), 1.0f}}, {{Set(n), 2.0f}}, {{Set(n), 2.0f}}, {{Set(n), 7.0f}}};
    Calculators calculators(instance);
    // Variable 3 is an ancestor and lies outside the component {0,1}.
    Set ancestors = makeSet(n, {3});
    Set scc = makeSet(n, {0, 1});
    std::unique_ptr<heuristics::Heuristic> heuristic(
        heuristics::createWithAncestors("Static", "1", calculators.spgs, ancestors, scc));
    auto *s = dynamic_cast<StaticPatternDatabase *>(heuristic.get());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->patterns.size(), 1u);
    EXPECT_EQ(s->patterns[0], scc);
    EXPECT_EQ(s->ancestors, ancestors);
    // Variable 0 placed last still has its ancestor 3 as parent.
    EXPECT_EQ(s->patternDatabases[0].at(makeSet(n, {0})), 1.0f);
}

TEST(HeuristicFactory, HelpTexts) {
    // The help text must list the same six types, in the same order, as the invalid-type message
    // checked above.
    EXPECT_EQ(heuristics::heuristicTypeString,
              "The type of heuristic to use. [\"static\", \"static_random\", \"dynamic\", \"dynamic_optimal\", "
              "\"combined\", \"file\"]");
    EXPECT_EQ(heuristics::heuristicArgumentString,
              "The argument for creating the heuristic, such as number of pattern databases to use.");
}

} // namespace
