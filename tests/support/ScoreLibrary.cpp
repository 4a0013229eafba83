/*
 * Builds the score library's objects over records held in memory and puts a scoring function of a
 * chosen kind over them, for tests. LoadedData copies each row of strings into a record. It then
 * builds the network, the AD-tree, the log cache and the log-likelihood calculator from those
 * records, in that order. Scorer passes the addresses of the tree or the calculator to the
 * function it makes, so the LoadedData must outlive every Scorer built on it.
 */
#include "support/ScoreLibrary.h"

#include "scoring/BDeuScoringFunction.h"
#include "scoring/BICScoringFunction.h"
#include "scoring/fNMLScoringFunction.h"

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
    // Each step reads what the steps before it built: the tree starts from the network and the
    // records, and the calculator gets the tree's address and the cache made for the record count.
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

Scorer::Scorer(LoadedData &loaded, Kind kind, float ess, bool pruning, scoring::Constraints *constraints)
    : kind(kind) {
    switch (kind) {
    case Kind::BIC:
        function.reset(new scoring::BICScoringFunction(loaded.network, loaded.recordFile, &loaded.logLikelihood,
                                                       constraints, pruning));
        break;
    case Kind::BDeu:
        function.reset(new scoring::BDeuScoringFunction(ess, loaded.network, &loaded.tree, constraints, pruning));
        break;
    case Kind::fNML:
        // The regret table is filled before the fNML function exists, because the function keeps
        // this member's address.
        regrets = scoring::makeLogRegretTable(loaded.recordFile.size(), loaded.network);
        function.reset(new scoring::fNMLScoringFunction(loaded.network, &loaded.logLikelihood, constraints,
                                                        &regrets, pruning));
        break;
    }
}

// The float is passed as ess, which only the BDeu entries use.
const std::vector<std::pair<Kind, float> > SCORING_FUNCTIONS = {
    {Kind::BIC, 1}, {Kind::BDeu, 0.1f}, {Kind::BDeu, 1}, {Kind::BDeu, 10}, {Kind::fNML, 1}};

} // namespace testsupport
