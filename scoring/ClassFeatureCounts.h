#ifndef BNSL_SCORING_CLASSFEATURECOUNTS_H
#define BNSL_SCORING_CLASSFEATURECOUNTS_H

#include <cstddef>
#include <string>
#include <vector>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/Record.h"
#include "scoring/ADTree.h"

namespace scoring {

// How often the records hold each value of the class, each value of a feature
// and each combination of the two, the values numbered by the variables'
// value maps.
struct ClassFeatureCounts {
    std::size_t featureValues = 0;       // r, the feature's number of values
    std::vector<long long> classCounts;   // per class value
    std::vector<long long> featureCounts; // per feature value
    std::vector<long long> jointCounts;   // per class value k and feature value x, at k r + x

    long long joint(std::size_t k, std::size_t x) const { return jointCounts[k * featureValues + x]; }
};

// Counts the class (the variable of column `classIndex`) and the feature of
// column `feature` over `records`, whose values the network's variables know.
ClassFeatureCounts countClassAndFeature(const datastructures::BayesianNetwork &network,
                                        const std::vector<datastructures::Record> &records, int feature,
                                        int classIndex);

// The same counts read from the AD-tree's table of the two variables
// (`feature` below `classIndex`).
ClassFeatureCounts countClassAndFeature(const ADTree &tree, int feature, int classIndex);

// The line of an h file: the entries separated by commas, then a newline.
std::string hFileLine(const std::vector<int> &entries);

} // namespace scoring

#endif
