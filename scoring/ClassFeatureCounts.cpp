/*
 * Counts how often each class value, each feature value and each pair of the two occur, either by
 * scanning records through the variables' value maps or by reading the AD-tree's two-variable
 * table, and formats h-file lines. Both counters fill the same layout, with the joint table
 * indexed class first.
 */
#include "scoring/ClassFeatureCounts.h"

#include <cstdint>

namespace scoring {

ClassFeatureCounts countClassAndFeature(const datastructures::BayesianNetwork &network,
                                        const std::vector<datastructures::Record> &records, int feature,
                                        int classIndex) {
    const datastructures::Variable *f = network.get(feature);
    const datastructures::Variable *c = network.get(classIndex);
    ClassFeatureCounts counts;
    counts.featureValues = f->values.size();
    counts.classCounts.assign(c->values.size(), 0);
    counts.featureCounts.assign(counts.featureValues, 0);
    counts.jointCounts.assign(c->values.size() * counts.featureValues, 0);
    for (const datastructures::Record &record : records) {
        const std::size_t k = static_cast<std::size_t>(c->valueIndex.at(record[classIndex]));
        const std::size_t x = static_cast<std::size_t>(f->valueIndex.at(record[feature]));
        counts.classCounts[k]++;
        counts.featureCounts[x]++;
        // With r = 3 feature values, class value 1 and feature value 2 land at 1 * 3 + 2 = 5.
        counts.jointCounts[k * counts.featureValues + x]++;
    }
    return counts;
}

ClassFeatureCounts countClassAndFeature(const ADTree &tree, int feature, int classIndex) {
    const int members[2] = {feature, classIndex};
    const std::size_t cells = tree.denseCells(members, 2, ~std::size_t(0));
    const std::size_t classValues = static_cast<std::size_t>(tree.network.getCardinality(classIndex));
    ClassFeatureCounts counts;
    counts.featureValues = static_cast<std::size_t>(tree.network.getCardinality(feature));
    counts.classCounts.assign(classValues, 0);
    counts.featureCounts.assign(counts.featureValues, 0);
    counts.jointCounts.assign(classValues * counts.featureValues, 0);
    // The feature's value varies slowest in the table.
    std::vector<std::int32_t> table(cells);
    tree.countCells(members, 2, table.data());
    for (std::size_t x = 0; x < counts.featureValues; x++) {
        for (std::size_t k = 0; k < classValues; k++) {
            // The table is feature-major and the joint array class-major: with 2 class values,
            // feature 1 and class 0 read cell 1 * 2 + 0 = 2 and go to joint cell 0 * r + 1.
            const long long count = table[x * classValues + k];
            counts.classCounts[k] += count;
            counts.featureCounts[x] += count;
            // Each pair is visited once, so the joint cell is assigned rather than added to.
            counts.jointCounts[k * counts.featureValues + x] = count;
        }
    }
    return counts;
}

std::string hFileLine(const std::vector<int> &entries) {
    std::string line;
    for (std::size_t i = 0; i < entries.size(); i++) {
        if (i > 0) {
            line += ",";
        }
        line += std::to_string(entries[i]);
    }
    // An empty list gives a line holding only the newline.
    return line + "\n";
}

} // namespace scoring
