#ifndef BNSL_SEARCH_LAYEREDENGINE_H
#define BNSL_SEARCH_LAYEREDENGINE_H

// The engine of the layered search (search/LayeredSearch.h): its phases on
// sets of one fixed width, 64, 128 or 256 variables, chosen by the number of
// variables.
//
// The greedy phase walks one order, placing at each step the cheapest
// variable, for an upper bound. The layers are then expanded breadth-first,
// one per number of placed variables: each set of a layer's file is
// expanded into the next layer's store (search/LayerNodes.h), a successor
// keeping the lowest g found for its set (the first of equal ones); the store
// goes to the next layer file, through sorted runs and their merge when it
// holds more than the node limit. The path map (search/PathMap.h) takes each
// set of a layer file as it is read, and the reconstruction walks it back
// from the full set. Placements come from search/Placement.h, or for a whole
// set at once from search/FitTable.h; the lines are built by
// search/LayeredTrace.h.
//
// Invariant: what is printed and written is exactly what trying every
// candidate v of every set in ascending order, placing it, and printing its
// lines as it is found gives, whatever shortcut the engine takes.

#include <memory>
#include <string>

#include "search/LayeredSearch.h"

namespace layered {

// The phases of a search on sets of one width.
class LayeredSearch::Engine {
public:
    virtual ~Engine() {}
    virtual void greedy() = 0;
    virtual void expandLayers() = 0;
    virtual bool finish(const std::string &netFile) = 0;
};

// The engine for the configuration's number of variables (at most 256); the
// configuration and the results must outlive it.
std::unique_ptr<LayeredSearch::Engine> makeEngine(const LayeredSearchConfig &config, SearchResults &results);

} // namespace layered

#endif
