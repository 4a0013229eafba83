#ifndef BNSL_SCORING_SCORECACHE_H
#define BNSL_SCORING_SCORECACHE_H

#include <iosfwd>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/dynamic_bitset.hpp>
#include <boost/unordered_map.hpp>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/LargeVector.h"

namespace scoring {

// Parent set (n bits) to cost (negated local score, lower is better).
typedef boost::unordered_map<varset, float> ScoreMap;

// The local scores of every variable, read from a pss file (or a binary score
// file): one map from parent set to cost per variable, and the network of
// variable names and values.
class ScoreCache {
public:
    ScoreCache();
    ~ScoreCache();
    ScoreCache(const ScoreCache &) = delete;
    ScoreCache &operator=(const ScoreCache &) = delete;

    // Fills the cache from a pss file (anything read before is dropped). Bad
    // input throws a runtime error quoting the offending line, name or file;
    // so does a file that cannot be opened or read to its end. The file is
    // read once, into memory, and both passes go over what was read, so it
    // may be a pipe. A byte-order mark at its very start is skipped.
    void read(std::string fileName);
    // The same from a stream holding a pss text, read to its end; `fileName`
    // names it in the errors.
    void read(std::istream &in, const std::string &fileName);

    // Sets variableCount and appends n empty score maps.
    void setVariableCount(int n);

    // Fills the cache from a big-endian binary score file (anything read
    // before is dropped). A file whose lengths, counts or scores do not fit
    // its contents throws a runtime error naming it.
    void readBremwickBinary(std::string fileName);
    // The same from a seekable stream; `fileName` names it in the errors.
    void readBremwickBinary(std::istream &in, const std::string &fileName);

    // Writes the cache as score lines, excluded variables reduced to the empty
    // parent set with score 0; returns the number of score lines written.
    // Throws a runtime error naming the file when it cannot be written.
    int writeExclude(std::string fileName, varset excluded);

    int getVariableCount() const { return variableCount; }
    datastructures::BayesianNetwork *getNetwork() const { return network; }
    ScoreMap *getScores(int variable) const { return scoreMaps[variable]; }

    int variableCount;
    datastructures::BayesianNetwork *network;
    std::vector<ScoreMap *> scoreMaps;
    std::unordered_map<std::string, std::string> metaInformation;

private:
    // Frees the network and the score maps and empties the META map.
    void reset();
    // Reads the two passes over a pss text; `fileName` names it in the
    // errors.
    void readPasses(const std::string &fileName, const datastructures::LargeVector<char> &text);
};

} // namespace scoring

// Text helpers of the pss reader.
bool contains(std::string text, std::string part);
std::vector<std::string> parse(std::string text, int start, std::string delimiters);
std::vector<std::string> parseMetaInformation(std::string line);
std::vector<std::string> parseVariableValues(std::string text);

#endif
