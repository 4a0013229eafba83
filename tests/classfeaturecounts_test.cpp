// The class-by-feature counts and the h-file line that scorecalc and bfselect
// share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/Record.h"
#include "scoring/ClassFeatureCounts.h"
#include "support/ScoreLibrary.h"
#include "support/ScoreReference.h"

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

// scorecalc reads the same counts from its AD-tree, whatever its rMin and
// the depth it was built to.
TEST(ClassFeatureCounts, TheTreeGivesTheCountsOfTheRecords) {
    const scorereference::Data data = scorereference::randomData(41, {3, 2, 5, 1, 4}, 300);
    testsupport::LoadedData loaded(scorereference::toText(data), 5);
    const int classIndex = data.variables() - 1;
    for (int rMin : {1, 5, 301}) {
        for (int depth : {2, 5}) {
            scoring::ADTree tree(rMin);
            tree.initialize(loaded.network, loaded.recordFile);
            tree.createTree(depth, 2);
            for (int feature = 0; feature < classIndex; feature++) {
                const scoring::ClassFeatureCounts expected =
                    scoring::countClassAndFeature(loaded.network, loaded.recordFile.records, feature, classIndex);
                const scoring::ClassFeatureCounts counts = scoring::countClassAndFeature(tree, feature, classIndex);
                EXPECT_EQ(expected.featureValues, counts.featureValues);
                EXPECT_EQ(expected.classCounts, counts.classCounts);
                EXPECT_EQ(expected.featureCounts, counts.featureCounts);
                EXPECT_EQ(expected.jointCounts, counts.jointCounts)
                    << "rMin " << rMin << ", depth " << depth << ", feature " << feature;
            }
        }
    }
}

TEST(ClassFeatureCounts, HFileLineSeparatesEntriesWithCommas) {
    EXPECT_EQ("-1\n", scoring::hFileLine({-1}));
    EXPECT_EQ("3,-1,12,-1\n", scoring::hFileLine({3, -1, 12, -1}));
}

} // namespace
