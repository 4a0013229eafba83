// The class-by-feature counts and the h-file line that scorecalc and bfselect
// share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/Record.h"
#include "scoring/ClassFeatureCounts.h"

namespace {

datastructures::Record record(std::string line) { return datastructures::Record(line, ','); }

// Three class values against two feature values, so that a table laid out
// feature-major, or with class and feature swapped, shows.
TEST(ClassFeatureCounts, CountsEveryValueAndCombination) {
    datastructures::BayesianNetwork network;
    network.addVariable("F")->setValues({"a", "b"});
    network.addVariable("G")->setValues({"u", "v", "w"});
    network.addVariable("C")->setValues({"x", "y", "z"});
    const std::vector<datastructures::Record> records = {
        record("a,u,x"), record("b,u,x"), record("a,v,y"), record("a,w,y"),
        record("b,v,z"), record("b,w,z"), record("b,u,z"), record("a,u,x"),
    };

    const scoring::ClassFeatureCounts f = scoring::countClassAndFeature(network, records, 0, 2);
    EXPECT_EQ(2u, f.featureValues);
    EXPECT_EQ((std::vector<long long>{3, 2, 3}), f.classCounts);
    EXPECT_EQ((std::vector<long long>{4, 4}), f.featureCounts);
    // Class value k, feature value x at k r + x.
    EXPECT_EQ((std::vector<long long>{2, 1, 2, 0, 0, 3}), f.jointCounts);
    EXPECT_EQ(3, f.joint(2, 1));
    EXPECT_EQ(0, f.joint(1, 1));

    const scoring::ClassFeatureCounts g = scoring::countClassAndFeature(network, records, 1, 2);
    EXPECT_EQ(3u, g.featureValues);
    EXPECT_EQ((std::vector<long long>{3, 2, 3}), g.classCounts);
    EXPECT_EQ((std::vector<long long>{4, 2, 2}), g.featureCounts);
    EXPECT_EQ((std::vector<long long>{3, 0, 0, 0, 1, 1, 1, 1, 1}), g.jointCounts);
}

TEST(ClassFeatureCounts, HFileLineSeparatesEntriesWithCommas) {
    EXPECT_EQ("-1\n", scoring::hFileLine({-1}));
    EXPECT_EQ("3,-1,12,-1\n", scoring::hFileLine({3, -1, 12, -1}));
}

} // namespace
