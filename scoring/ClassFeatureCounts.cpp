#include "scoring/ClassFeatureCounts.h"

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
        counts.jointCounts[k * counts.featureValues + x]++;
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
    return line + "\n";
}

} // namespace scoring
