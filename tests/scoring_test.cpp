// Log-likelihood and the local scores, checked against the independent
// double-precision reference in tests/support/ScoreReference.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scoring/LogLikelihoodCalculator.h"
#include "support/ScoreLibrary.h"
#include "support/ScoreReference.h"

using scoring::LogLikelihoodCalculator;
using scoring::ParentCounts;
using testsupport::LoadedData;
using testsupport::makeSet;

namespace {

// Every parent set of `child` of up to `largest` members, as index lists.
std::vector<std::vector<int> > parentSets(int n, int child, int largest) {
    std::vector<std::vector<int> > sets;
    for (unsigned mask = 0; mask < (1u << n); mask++) {
        if (mask & (1u << child)) {
            continue;
        }
        std::vector<int> set;
        for (int v = 0; v < n; v++) {
            if (mask & (1u << v)) {
                set.push_back(v);
            }
        }
        if (static_cast<int>(set.size()) <= largest) {
            sets.push_back(set);
        }
    }
    return sets;
}

std::string describe(int child, const std::vector<int> &parents) {
    std::string text = "variable " + std::to_string(child) + " given {";
    for (int p : parents) {
        text += " " + std::to_string(p);
    }
    return text + " }";
}

// Single-precision tolerance of a sum of n ln n terms over N records: a few
// float steps of the largest term, N ln N.
double tolerance(int records, double reference) {
    const double largest = records * std::log(static_cast<double>(records > 1 ? records : 2));
    return 16 * FLT_EPSILON * (largest + std::fabs(reference));
}

} // namespace

// ------------------------------------------------------------ log-likelihood

TEST(LogLikelihood, EqualsTheReferenceOnRandomData) {
    struct DataSet {
        unsigned seed;
        std::vector<int> cardinalities;
        int records;
        int rMin;
    };
    const std::vector<DataSet> dataSets = {
        {31, {2, 3, 2, 4, 2, 3}, 200, 5},
        {32, {3, 3, 2, 2, 4, 2}, 57, 1},
        {33, {2, 4, 3, 2, 2, 2}, 120, 121},
    };
    for (const DataSet &set : dataSets) {
        const scorereference::Data data =
            scorereference::randomData(set.seed, set.cardinalities, set.records);
        LoadedData loaded(scorereference::toText(data), set.rMin);
        const int n = data.variables();
        for (int child = 0; child < n; child++) {
            for (const std::vector<int> &parents : parentSets(n, child, 4)) {
                varset parentSet = makeSet(n, parents);
                const varset before = parentSet;
                ParentCounts counts;
                const float ll = loaded.logLikelihood.calculate(child, parentSet, counts);
                const double expected = scorereference::logLikelihood(data, child, parents);
                EXPECT_NEAR(ll, expected, tolerance(set.records, expected))
                    << describe(child, parents) << ", seed " << set.seed;
                EXPECT_EQ(parentSet, before) << "the parent set is left as it was";
                // One entry per observed parent configuration.
                int observed = 0;
                for (const ParentCounts::value_type &entry : counts) {
                    observed += entry.second > 0;
                }
                EXPECT_EQ(observed,
                          static_cast<int>(scorereference::cellCounts(data, child, parents).size()))
                    << describe(child, parents);
            }
        }
    }
}

TEST(LogLikelihood, SingleValuedVariableGivesZeroForTheEmptySet) {
    LoadedData loaded({{"x", "a"}, {"x", "b"}, {"x", "a"}, {"x", "a"}}, 5);
    varset none = makeSet(2, {});
    EXPECT_EQ(loaded.logLikelihood.calculate(0, none), 0.0f);
    varset withB = makeSet(2, {1});
    EXPECT_NEAR(loaded.logLikelihood.calculate(0, withB), 0.0f, 1e-5);
}

// Parents a < b of 2 and 3 values: (a = 1, b = 2) has configuration index
// 1 + 2 x 2 = 5 wherever the child's index lies.
TEST(LogLikelihood, ConfigurationIndexIgnoresTheChildsPosition) {
    // Columns in the order given; the child takes two values.
    const std::vector<std::vector<std::string> > rows = {
        {"a0", "b0", "x0"}, {"a1", "b1", "x1"}, {"a0", "b2", "x0"},
        {"a1", "b2", "x1"}, {"a1", "b2", "x0"}, {"a1", "b0", "x0"},
    };
    struct Layout {
        int a;
        int b;
        int child;
    };
    for (const Layout &layout : {Layout{1, 2, 0}, Layout{0, 2, 1}, Layout{0, 1, 2}}) {
        std::vector<std::vector<std::string> > records;
        for (const std::vector<std::string> &row : rows) {
            std::vector<std::string> fields(3);
            fields[layout.a] = row[0];
            fields[layout.b] = row[1];
            fields[layout.child] = row[2];
            records.push_back(fields);
        }
        LoadedData loaded(records, 1);
        varset parents = makeSet(3, {layout.a, layout.b});
        ParentCounts counts;
        loaded.logLikelihood.calculate(layout.child, parents, counts);
        SCOPED_TRACE("child at " + std::to_string(layout.child));
        EXPECT_EQ(counts[5], 2); // (a1, b2) twice
        EXPECT_EQ(counts[0], 1); // (a0, b0)
        EXPECT_EQ(counts[1], 1); // (a1, b0)
        EXPECT_EQ(counts[3], 1); // (a1, b1)
        EXPECT_EQ(counts[4], 1); // (a0, b2)
    }
}

// 33 parents of 4 values have 4^33 = 2^66 configurations; the configuration
// index of the highest parent would be multiplied by 4^32 = 2^64, that is 0
// in 64 bits, so configurations differing only there would share a count.
TEST(LogLikelihood, ConfigurationsBeyondSixtyFourBitsStayApart) {
    const int parents = 33;
    const int child = parents;
    std::vector<std::vector<std::string> > records;
    for (int r = 0; r < 40; r++) {
        std::vector<std::string> fields;
        // The first 4 records give every variable its 4 values; after them
        // the first 32 parents stay at 0 and the highest parent alone
        // decides the child.
        const int last = r < 4 ? r : (r * 7) % 4;
        for (int p = 0; p < parents; p++) {
            fields.push_back("v" + std::to_string(r < 4 || p == parents - 1 ? last : 0));
        }
        fields.push_back("c" + std::to_string(last % 2));
        records.push_back(fields);
    }
    LoadedData loaded(records, 5);
    std::vector<int> all;
    for (int p = 0; p < parents; p++) {
        all.push_back(p);
    }
    varset parentSet = makeSet(parents + 1, all);
    ParentCounts counts;
    // The parents determine the child: the log-likelihood is 0.
    EXPECT_NEAR(loaded.logLikelihood.calculate(child, parentSet, counts), 0.0f, 1e-4);
    // Records 1 .. 3 have their own configurations; record 0 and the other
    // 36 share the first 32 parents (all 0) and split by the highest one into
    // 4 configurations.
    // (Cells of count 0 left by the tree's subtraction add entries of 0.)
    int observed = 0;
    int total = 0;
    for (const ParentCounts::value_type &entry : counts) {
        observed += entry.second > 0;
        total += entry.second;
    }
    EXPECT_EQ(observed, 7);
    EXPECT_EQ(total, 40);
}

TEST(LogLikelihood, LogCacheHoldsNLogN) {
    EXPECT_EQ(LogLikelihoodCalculator::getLogCache(0), std::vector<float>({0.0f, 0.0f}));
    EXPECT_EQ(LogLikelihoodCalculator::getLogCache(3),
              std::vector<float>({0.0f, 0.0f, 1.3862944f, 3.2958369f, 5.5451775f}));
    EXPECT_EQ(LogLikelihoodCalculator::getLogCache(-2), std::vector<float>({0.0f}));
}
