#include "search/LayeredEngine.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "datastructures/FixedSet.h"
#include "search/FitTable.h"
#include "search/LayerFiles.h"
#include "search/LayerNodes.h"
#include "search/LayeredTrace.h"
#include "search/NCP.h"
#include "search/PathMap.h"
#include "search/Placement.h"
#include "search/program/Conventions.h"
#include "search/program/TextOutput.h"

namespace layered {

namespace {

using datastructures::FixedSet;

template <std::size_t W>
class FixedEngine : public LayeredSearch::Engine {
public:
    typedef FixedSet<W> Set;

    FixedEngine(const LayeredSearchConfig &config, SearchResults &results)
        : config(config), results(results), n(static_cast<int>(config.calculators.size())),
          scratch(static_cast<std::size_t>(n)), trace(static_cast<std::size_t>(n)) {
        if (config.startWithClass && n > 0) {
            startSet.set(static_cast<std::size_t>(n - 1));
        }
        all.setFirst(static_cast<std::size_t>(n));
        candidateLimit = config.classIsCandidate ? n : n - 1;
        for (int v = 0; v < n && static_cast<std::size_t>(v) < config.remainingTerms.size(); v++) {
            if (config.remainingTerms[v] != 0.0) {
                termVariables.set(static_cast<std::size_t>(v));
            }
        }
        placements.reserve(config.calculators.size());
        setFilterLines = config.setFilter != nullptr && config.messages.plainSuccessorLines && !config.greedyBound;
        for (int v = 0; v < n; v++) {
            placements.emplace_back(config.calculators[v], static_cast<std::uint8_t>(v), config.stepCost,
                                    static_cast<std::size_t>(n));
            setFilterLines = setFilterLines && placements.back().scansStoredSets();
        }
        if (candidateLimit > 0) {
            candidateSet.setFirst(static_cast<std::size_t>(candidateLimit));
        }
        useFitTable = setFilterLines && fitTable.build(placements, static_cast<std::size_t>(n));
    }

    void greedy() override;
    void expandLayers() override;
    bool finish(const std::string &netFile) override;

private:
    const LayeredSearchConfig &config;
    SearchResults &results;
    int n;
    Set startSet;
    Set all;
    // The highest variable index + 1 that may be added.
    int candidateLimit;
    std::vector<Placement<W> > placements;

    PathMap<W> pathMap;
    // The cheapest node of the full set (the last layer's record).
    bool goalFound = false;
    NodeValue goal = NodeValue();

    // The greedy path: each step's set and the variable placed last.
    PathMap<W> greedyPathMap;
    bool greedyRan = false;
    // The last step's leaf.
    bool greedyGoalFound = false;
    std::uint8_t greedyGoalLeaf = 0;

    // The variables whose remaining term is not 0.
    Set termVariables;
    // A set handed to the configured functions.
    varset scratch;
    // The search's lines.
    LayeredTrace trace;

    // A set is expanded by expandWithSetFilter: a set filter, plain
    // successor lines, no bound, and only scanned stored sets (so finding
    // every successor's cost first changes nothing that is printed).
    bool setFilterLines = false;
    // The successors of the set being expanded there, in ascending order:
    // each one's variable, g and g's text.
    std::uint8_t successorVariables[256] = {};
    float successorCosts[256] = {};
    std::uint8_t successorTextLengths[256] = {};
    char successorTexts[256][textout::maxNumberText] = {};
    // The variables that may be added (those below candidateLimit).
    Set candidateSet;
    // The candidates outside the set being expanded, ascending.
    std::uint8_t outsideVariables[256] = {};
    // expandWithSetFilter places variables with fitTable.
    bool useFitTable = false;
    FitTable<W> fitTable;
    // The set filter's line followed by "newVariables <S> g = " for the set
    // being expanded: copied whole in blocks of 16 bytes (the block reads
    // past the text stay inside the buffer) and given v's bit.
    static const std::size_t lineTemplateRoom = 8192;
    char lineTemplate[lineTemplateRoom + 16] = {};

    std::string file(const std::string &name) const { return workFilePath(config.workDirectory, name); }

    static Set setOf(const NodeRecord &record) {
        Set S;
        std::copy(record.words, record.words + W, S.words);
        return S;
    }

    const varset &asVarset(const Set &S) {
        S.copyTo(scratch);
        return scratch;
    }

    float estimateOf(const Set &placed) {
        if (config.estimate) {
            return config.estimate(asVarset(placed));
        }
        float s = 0.0f;
        if (!config.remainingTerms.empty()) {
            // Variables whose term is 0 leave the sum as it is.
            Set rest;
            for (std::size_t k = 0; k < W; k++) {
                rest.words[k] = termVariables.words[k] & ~placed.words[k];
            }
            rest.forEach([&](std::size_t i) {
                s = static_cast<float>(static_cast<double>(s) + config.remainingTerms[i]);
            });
        }
        return s;
    }

    // Whether v may follow S: outside S, allowed by the successor filter and
    // with a stored parent set inside S; if so, `cost` is the step cost of
    // placing it there. The trace's setText holds S's text.
    bool successorCost(const Set &S, int v, float &cost) {
        if (S.test(static_cast<std::size_t>(v))) {
            return false;
        }
        if (config.setFilter != nullptr) {
            const SetFilter::Answer &a = filterAnswer(S);
            trace.putAnswer(a);
            if (!((a.allowed[v >> 6] >> (v & 63)) & 1)) {
                return false;
            }
        } else if (config.successorFilter) {
            // The filter may print.
            trace.write();
            if (!config.successorFilter(asVarset(S), static_cast<std::uint8_t>(v))) {
                return false;
            }
        }
        return placements[v].place(S, cost);
    }

    // The set filter's answer for S, asked once while S is expanded (a set
    // is expanded once a layer; a later layer's sets differ).
    bool filterAsked = false;
    Set filterSet;
    const SetFilter::Answer *filterAnswerOfSet = nullptr;

    const SetFilter::Answer &filterAnswer(const Set &S) {
        if (!filterAsked || S != filterSet) {
            try {
                filterAnswerOfSet = &config.setFilter->answer(asVarset(S), trace.setText);
            } catch (...) {
                // What was printed before stays printed.
                trace.write();
                throw;
            }
            filterSet = S;
            filterAsked = true;
        }
        return *filterAnswerOfSet;
    }

    void prefetchFilter(const NodeRecord &record, int step) const {
        if (config.setFilter != nullptr) {
            config.setFilter->prefetch(record.words, W, step);
        }
    }

    // Whether layer `layer` is built as a ranked layer.
    bool ranked(int layer) const { return buildsRanked(startSet, candidateLimit, layer); }

    // Expands the `layerSize` records of layer i's file into `nodes` and
    // writes the next layer's file; returns its number of records.
    template <class Nodes>
    int expandLayer(Nodes nodes, int i, int layerSize);

    // The successor S + v reached at cost gp: updates its node in the layer
    // map when gp is lower, or (unless the bound drops it) adds a new one,
    // with the trace lines. `key` is the key of S + v in `nodes`.
    template <class Nodes>
    void addSuccessor(Nodes &nodes, const Set &S, std::uint8_t v, float gp, std::uint64_t key);

    // Expands S (reached at cost g) when setFilterLines holds: prints and
    // finds what trying every v in turn with successorCost and addSuccessor
    // would, but finds every successor's cost, then formats every cost
    // (those texts do not wait for one another), then prints the lines and
    // updates `nodes` in the order of v.
    template <class Nodes>
    void expandWithSetFilter(Nodes &nodes, const Set &S, float g, const std::vector<std::uint64_t> &keys);
};

template <std::size_t W>
void FixedEngine<W>::greedy() {
    greedyRan = true;
    printf("貪欲的に上限を探します\n");
    // The start of the greedy path, in the layer-file format.
    writeSingleNode(0, 0, startSet.words, static_cast<std::size_t>(n), file("ulayer_0"));
    Set cur = startSet;
    Set best = startSet;
    float sum = 0;
    const int steps = n - static_cast<int>(startSet.count());
    for (int k = 0; k < steps; k++) {
        printf("Expanding layer_upper: %d\n", k);
        cur = best;
        trace.setSet(cur);
        std::uint8_t bestLeaf = 0;
        bool placeable = false;
        float minCost = 0;
        // The cheapest feature that can be placed; among equal costs the
        // lowest index.
        for (int j = 0; j < candidateLimit; j++) {
            float c;
            if (!successorCost(cur, j, c)) {
                continue;
            }
            trace.putGeneral(c);
            trace.putChar('\n');
            trace.write();
            if (!placeable || c < minCost) {
                best = cur;
                best.set(static_cast<std::size_t>(j));
                bestLeaf = static_cast<std::uint8_t>(j);
                minCost = c;
                placeable = true;
            }
        }
        if (!placeable) {
            // Candidate sets only grow along an order, so a variable that fits
            // nowhere inside cur fits nowhere inside any subset of it either:
            // the first variable outside cur of any order has no parent set.
            throw std::runtime_error("No complete network exists: no variable outside '" +
                                     conventions::toString(asVarset(cur)) +
                                     "' has a stored parent set among its members");
        }
        sum = sum + minCost;
        checkCostFinite(sum, bestLeaf);
        // Each step's set is larger than the one before.
        greedyPathMap.add(best, bestLeaf);
        trace.putSet(cur);
        trace.putText("->");
        trace.putSet(best);
        trace.putChar('\n');
        trace.write();
        if (k == steps - 1) {
            greedyGoalFound = true;
            greedyGoalLeaf = bestLeaf;
        }
    }
    results.bound = sum;
    printf("upppper: %.3f\n", sum);
    fflush(stdout);
    if (config.phaseTimer != nullptr) {
        config.phaseTimer->report();
        config.phaseTimer->stop();
    }
}

template <std::size_t W>
template <class Nodes>
void FixedEngine<W>::addSuccessor(Nodes &nodes, const Set &S, std::uint8_t v, float gp, std::uint64_t key) {
    checkCostFinite(gp, v);
    const LayeredMessages &m = config.messages;
    Set Sp = S;
    Sp.set(v);
    if (m.plainSuccessorLines) {
        trace.putText("newVariables ");
        trace.putSuccessorSet(v);
        trace.putText(" g = ");
        trace.putGeneral(gp);
        trace.putChar('\n');
    }
    NodeValue *D = nodes.find(Sp, key);
    // g' as "%f" prints it (found once, for every line that shows it).
    const LayeredTrace::FixedText *gText = m.plainSuccessorLines ? nullptr : &trace.fixedText(gp);
    if (D != nullptr) {
        if (!m.plainSuccessorLines) {
            trace.putSuccessorLine("newVariables ", v, *gText);
        }
        if (D->g > gp) {
            D->leaf = v;
            D->g = gp;
        }
        return;
    }
    if (!m.plainSuccessorLines) {
        trace.putSuccessorLine("newVariables.end ", v, *gText);
    }
    const float e = estimateOf(Sp);
    if (config.greedyBound) {
        trace.putText("g: ");
        trace.putNumber(*gText);
        trace.putText(", h: ");
        trace.putNumber(trace.fixedText(e));
        trace.putText(", upperBound: ");
        trace.putNumber(trace.fixedText(results.bound));
        trace.putChar('\n');
        if (gp + e >= results.bound) {
            trace.putText("Branch and Bound\n");
            results.pruned++;
            return;
        }
    }
    nodes.insert(Sp, NodeValue{gp, v, 0}, key);
}

template <std::size_t W>
template <class Nodes>
void FixedEngine<W>::expandWithSetFilter(Nodes &nodes, const Set &S, float g,
                                         const std::vector<std::uint64_t> &keys) {
    int outsideCount = 0;
    for (std::size_t w = 0; w < W; w++) {
        for (std::uint64_t rest = candidateSet.words[w] & ~S.words[w]; rest != 0; rest &= rest - 1) {
            outsideVariables[outsideCount++] = static_cast<std::uint8_t>(64 * w + __builtin_ctzll(rest));
        }
    }
    if (outsideCount == 0) {
        return;
    }
    const SetFilter::Answer &a = filterAnswer(S);
    // The successors, up to the first whose cost is not finite (its line is
    // where the search stops).
    if (useFitTable) {
        fitTable.rule(S, all);
    }
    int count = 0;
    bool stops = false;
    for (int idx = 0; idx < outsideCount && !stops; idx++) {
        const int v = outsideVariables[idx];
        float cost;
        if (!((a.allowed[v >> 6] >> (v & 63)) & 1) ||
            !(useFitTable ? fitTable.place(static_cast<std::size_t>(v), cost) : placements[v].place(S, cost))) {
            continue;
        }
        const float gp = cost + g;
        successorVariables[count] = static_cast<std::uint8_t>(v);
        successorCosts[count] = gp;
        count++;
        stops = !(gp <= FLT_MAX);
    }
    for (int k = 0; k < count - (stops ? 1 : 0); k++) {
        successorTextLengths[k] = static_cast<std::uint8_t>(
            textout::putGeneral(successorTexts[k], successorCosts[k]) - successorTexts[k]);
    }
    // Every v outside S prints the filter's line, a successor then its own:
    // both come from lineTemplate, unless the filter's line is too long for
    // it.
    const std::size_t width = static_cast<std::size_t>(n);
    const std::size_t answerLength = a.length;
    const std::size_t lineLength = answerLength + 18 + width;
    const bool templated = lineLength <= lineTemplateRoom;
    if (templated) {
        std::memcpy(lineTemplate, a.text, answerLength);
        char *at = lineTemplate + answerLength;
        std::memcpy(at, "newVariables ", 13);
        std::memcpy(at + 13, trace.setText, width);
        std::memcpy(at + 13 + width, " g = ", 5);
    }
    const std::size_t answerBlocks = (answerLength + 15) / 16 * 16;
    const std::size_t lineBlocks = (lineLength + 15) / 16 * 16;
    // Where v's bit goes in a successor's line.
    const std::size_t bitPosition = answerLength + 13 + width - 1;
    int k = 0;
    for (int idx = 0; idx < outsideCount; idx++) {
        const int v = outsideVariables[idx];
        const bool successor = k < count && successorVariables[k] == v;
        const bool finite = successor && successorCosts[k] <= FLT_MAX;
        if (!templated) {
            trace.putAnswer(a);
        } else {
            if (trace.output.room() < lineBlocks + successorRoom) {
                trace.write();
            }
            if (!finite) {
                copyBlocks(trace.output.at, lineTemplate, answerBlocks);
                trace.output.at += answerLength;
            }
        }
        if (!successor) {
            continue;
        }
        const float gp = successorCosts[k];
        checkCostFinite(gp, v);
        if (templated) {
            copyBlocks(trace.output.at, lineTemplate, lineBlocks);
            trace.output.at[bitPosition - static_cast<std::size_t>(v)] = '1';
            trace.output.at += lineLength;
        } else {
            trace.makeRoom(successorRoom);
            trace.putText("newVariables ");
            trace.putSuccessorSet(static_cast<std::uint8_t>(v));
            trace.putText(" g = ");
        }
        std::memcpy(trace.output.at, successorTexts[k], textout::maxGeneralText);
        trace.output.at += successorTextLengths[k];
        trace.putChar('\n');
        k++;
        Set Sp = S;
        Sp.set(static_cast<std::size_t>(v));
        NodeValue *D = nodes.find(Sp, keys[v]);
        if (D != nullptr) {
            if (D->g > gp) {
                D->leaf = static_cast<std::uint8_t>(v);
                D->g = gp;
            }
            continue;
        }
        // Asked as for any new node (some estimates have effects).
        estimateOf(Sp);
        nodes.insert(Sp, NodeValue{gp, static_cast<std::uint8_t>(v), 0}, keys[v]);
    }
}

template <std::size_t W>
template <class Nodes>
int FixedEngine<W>::expandLayer(Nodes nodes, int i, int layerSize) {
    const std::size_t width = static_cast<std::size_t>(n);
    const std::size_t startSize = startSet.count();
    std::vector<int> runSizes;
    const std::string layerFile = file(getLayerFilename(i));
    {
        TempFile reader(layerFile, layerSize);
        // The records of a ranked layer's file go to the path map by rank.
        const bool rankedPaths = i > 0 && ranked(i - 1);
        const std::uint64_t candidates =
            candidateLimit > 0 && candidateLimit < 64 ? (std::uint64_t(1) << candidateLimit) - 1 : 0;
        if (rankedPaths) {
            pathMap.reserveRanked(
                startSize + static_cast<std::size_t>(i), startSet.words[0], candidates,
                RankedLayer::choose(static_cast<std::size_t>(candidateLimit), static_cast<std::size_t>(i)));
        } else if (i > 0) {
            pathMap.reserve(startSize + static_cast<std::size_t>(i), static_cast<std::size_t>(layerSize));
        }
        // Each record's successors get their keys, and their nodes start
        // loading, while the record before it is expanded; what the set
        // filter reads for a record is hinted two records ahead.
        NodeRecord ahead[3];
        const std::size_t keyCount = static_cast<std::size_t>(candidateLimit > 0 ? candidateLimit : 0);
        std::vector<std::uint64_t> keys(keyCount);
        std::vector<std::uint64_t> nextKeys(keyCount);
        for (int r = 0; r < 2 && r < layerSize; r++) {
            reader.next();
            ahead[r] = *reader.current;
            prefetchFilter(ahead[r], 0);
        }
        if (layerSize > 0) {
            nodes.successorKeys(setOf(ahead[0]), candidateLimit, keys);
        }
        for (int r = 0; r < layerSize; r++) {
            if (r + 2 < layerSize) {
                reader.next();
                ahead[(r + 2) % 3] = *reader.current;
                prefetchFilter(ahead[(r + 2) % 3], 0);
            }
            if (r + 1 < layerSize) {
                nodes.successorKeys(setOf(ahead[(r + 1) % 3]), candidateLimit, nextKeys);
                prefetchFilter(ahead[(r + 1) % 3], 1);
            }
            const NodeRecord &record = ahead[r % 3];
            const float g = record.g;
            const Set S = setOf(record);
            // The start set is not a node of the path map.
            if (rankedPaths) {
                pathMap.addRanked(startSize + static_cast<std::size_t>(i), RankedLayer::rankOf(S.words[0] & candidates),
                                  record.leaf);
            } else if (i > 0) {
                pathMap.add(S, record.leaf);
            }
            trace.makeRoom(successorRoom);
            trace.setSet(S);
            trace.putText("\nvariables ");
            trace.putBytes(trace.setText, width);
            trace.putChar('\n');
            results.expanded[i]++;
            if (setFilterLines) {
                expandWithSetFilter(nodes, S, g, keys);
            }
            for (int j = 0; j < candidateLimit && !setFilterLines; j++) {
                float cost;
                if (successorCost(S, j, cost)) {
                    trace.makeRoom(successorRoom);
                    addSuccessor(nodes, S, static_cast<std::uint8_t>(j), cost + g, keys[j]);
                }
            }
            if (config.maxNodes >= 0 && nodes.size() > static_cast<std::size_t>(config.maxNodes)) {
                const int index = static_cast<int>(runSizes.size());
                runSizes.push_back(nodes.write(width, file(getTempFilename(i, index))));
            }
            keys.swap(nextKeys);
        }
    }
    trace.write();
    int written;
    if (runSizes.empty()) {
        written = nodes.write(width, file(getLayerFilename(i + 1)));
    } else {
        const int index = static_cast<int>(runSizes.size());
        runSizes.push_back(nodes.write(width, file(getTempFilename(i, index))));
        written = externalMemoryMerge(config.workDirectory, i, runSizes, width);
    }
    std::remove(layerFile.c_str());
    return written;
}

template <std::size_t W>
void FixedEngine<W>::expandLayers() {
    const LayeredMessages &m = config.messages;
    const std::size_t width = static_cast<std::size_t>(n);
    const std::size_t startSize = startSet.count();
    const int layers = n - static_cast<int>(startSize);
    // The start node's estimate is asked for (some estimates have effects)
    // and not kept: files hold no estimates.
    estimateOf(startSet);
    writeSingleNode(0, 0, startSet.words, width, file(getLayerFilename(0)));
    if (config.phaseTimer != nullptr) {
        config.phaseTimer->start();
    }
    printf("Beginning search\n");
    int layerSize = 1;
    LayerMap<W> layerMap;
    RankedLayer rankedLayer;
    for (int i = 0; i < layers; i++) {
        results.expanded.push_back(0);
        if (config.phaseTimer != nullptr) {
            config.phaseTimer->report();
        }
        printf(m.expandingLayer, i);
        if (ranked(i)) {
            rankedLayer.reset(startSet.words[0], static_cast<std::size_t>(candidateLimit),
                              static_cast<std::size_t>(i + 1));
            layerSize = expandLayer(RankedNodes<W>{rankedLayer}, i, layerSize);
        } else {
            layerSize = expandLayer(HashedNodes<W>{layerMap}, i, layerSize);
        }
    }
    // The last layer holds the full set alone, when it was reached (with no
    // layer, the last file is the start's).
    const std::string lastFile = file(getLayerFilename(layers));
    if (layers > 0) {
        TempFile reader(lastFile, layerSize);
        for (int r = 0; r < layerSize; r++) {
            reader.next();
            Set S;
            std::copy(reader.current->words, reader.current->words + W, S.words);
            if (S == all) {
                goalFound = true;
                goal = NodeValue{reader.current->g, reader.current->leaf, 0};
            }
        }
    }
    std::remove(lastFile.c_str());
    fflush(stdout);
    if (goalFound) {
        results.hasGoal = true;
        results.goal.g = goal.g;
        results.goal.h = 0;
        results.goal.subnetwork = all.toVarset(width);
        results.goal.leaf = goal.leaf;
        results.goal.heapIndex = 0;
    }
    if (config.phaseTimer != nullptr) {
        config.phaseTimer->stop();
        config.phaseTimer->report();
    }
}

template <std::size_t W>
bool FixedEngine<W>::finish(const std::string &netFile) {
    const LayeredMessages &m = config.messages;
    const PathMap<W> *paths = &pathMap;
    bool haveNode = goalFound;
    std::uint8_t nodeLeaf = goal.leaf;
    if (goalFound) {
        printf("Found solution: %f\n", goal.g);
    } else if (greedyRan) {
        printf("%s", m.greedyFallback);
        paths = &greedyPathMap;
        haveNode = greedyGoalFound;
        nodeLeaf = greedyGoalLeaf;
    } else {
        printf("%s", m.noSolution);
        fflush(stdout);
        return false;
    }
    std::vector<varset> &parents = results.parents;
    parents.assign(n, varset(n));
    Set nodeSet = all;
    Set remaining = all;
    const int steps = n - static_cast<int>(startSet.count());
    for (int step = 0; step < steps; step++) {
        if (!haveNode) {
            throw std::logic_error("LayeredSearch: the reconstruction lost its path");
        }
        const std::uint8_t leaf = nodeLeaf;
        trace.putText("node: ");
        trace.putSet(nodeSet);
        trace.putText(" leaf: ");
        trace.putInt(leaf);
        trace.putChar('\n');
        const varset *pa = placements[leaf].parentsAmong(remaining);
        if (pa == nullptr) {
            throw std::logic_error("LayeredSearch: a variable of the path has no parent set");
        }
        trace.putText("BestParents: ");
        trace.putSet(*pa);
        trace.putChar('\n');
        parents[leaf] = *pa;
        remaining.reset(leaf);
        trace.putString(m.remainingLabel);
        trace.putSet(remaining);
        trace.putChar('\n');
        trace.write();
        if (step + 1 < steps) {
            haveNode = paths->leafOf(remaining, nodeLeaf);
            nodeSet = remaining;
        }
    }
    conventions::printParentSets(parents, m.parentsLabel);
    conventions::printLearnedNetwork(parents);
    fflush(stdout);
    conventions::writeNetFile(netFile, parents);
    return true;
}


} // namespace

std::unique_ptr<LayeredSearch::Engine> makeEngine(const LayeredSearchConfig &config, SearchResults &results) {
    const std::size_t n = config.calculators.size();
    if (n <= 64) {
        return std::unique_ptr<LayeredSearch::Engine>(new FixedEngine<1>(config, results));
    }
    if (n <= 128) {
        return std::unique_ptr<LayeredSearch::Engine>(new FixedEngine<2>(config, results));
    }
    if (n <= 256) {
        return std::unique_ptr<LayeredSearch::Engine>(new FixedEngine<4>(config, results));
    }
    throw std::logic_error("LayeredSearch: more than 256 variables");
}

} // namespace layered
