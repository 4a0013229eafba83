#include "support/ScoreLibrary.h"

namespace testsupport {

LoadedData::LoadedData(const std::vector<std::vector<std::string> > &records, int rMin)
    : recordFile("", ',', false), tree(rMin) {
    for (const std::vector<std::string> &fields : records) {
        datastructures::Record record;
        for (const std::string &field : fields) {
            record.push_back(field);
        }
        recordFile.records.push_back(record);
    }
    network.initialize(recordFile);
    tree.initialize(network, recordFile);
    tree.createTree();
    logCache = scoring::LogLikelihoodCalculator::getLogCache(recordFile.size());
    logLikelihood.initialize(&tree, network, logCache);
}

varset makeSet(int n, const std::vector<int> &members) {
    varset set(static_cast<std::size_t>(n));
    for (int m : members) {
        set.set(static_cast<std::size_t>(m));
    }
    return set;
}

} // namespace testsupport
