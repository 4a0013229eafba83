#include "search/LayeredSearch.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>

#include "search/LayerFiles.h"
#include "search/program/Conventions.h"

namespace layered {

namespace {

// Deletes the nodes still owned by a layer map (after an error, or nodes that
// were never written).
struct LayerMapGuard {
    LayerMap &map;
    ~LayerMapGuard() {
        for (auto &entry : map) {
            delete entry.second;
        }
    }
};

Node makeNode(float g, float h, const varset &set, std::uint8_t leaf) {
    Node node;
    node.g = g;
    node.h = h;
    node.subnetwork = set;
    node.leaf = leaf;
    node.heapIndex = 0;
    return node;
}

std::string bits(const varset &set) { return conventions::toString(set); }

} // namespace

LayeredSearch::LayeredSearch(const LayeredSearchConfig &config)
    : config(config), n(static_cast<int>(config.calculators.size())), bound(config.upperBound) {
    if (!this->config.stepCost) {
        throw std::logic_error("LayeredSearch: no step cost");
    }
    startSet = varset(n);
    if (config.startWithClass && n > 0) {
        startSet.set(n - 1);
    }
    all = varset(n);
    all.set();
    candidateLimit = config.classIsCandidate ? n : n - 1;
}

LayeredSearch::~LayeredSearch() {}

std::string LayeredSearch::file(const std::string &name) const {
    return workFilePath(config.workDirectory, name);
}

varset *LayeredSearch::bestParents(std::uint8_t v, const varset &S, float &parentCost) {
    varset candidates = S;
    parentCost = config.calculators[v]->getScore(candidates);
    return config.calculators[v]->getParents();
}

float LayeredSearch::estimateOf(const varset &placed) const {
    return config.estimate ? config.estimate(placed) : 0.0f;
}

void LayeredSearch::search() {
    if (config.greedyBound) {
        greedy();
    }
    expandLayers();
}

bool LayeredSearch::successorCost(const varset &S, std::uint8_t v, float &cost) {
    if (S[v] || (config.successorFilter && !config.successorFilter(S, v))) {
        return false;
    }
    float parentCost;
    varset *pa = bestParents(v, S, parentCost);
    if (pa == nullptr) {
        // No stored parent set of v inside S: v cannot follow S.
        return false;
    }
    cost = config.stepCost(v, *pa, parentCost);
    return true;
}

void LayeredSearch::greedy() {
    greedyRan = true;
    printf("貪欲的に上限を探します\n");
    {
        // The start of the greedy path, in the layer-file format.
        Node start = makeNode(0, 0, startSet, 0);
        writeSingleNode(&start, file("ulayer_0"));
    }
    varset cur = startSet;
    varset best = startSet;
    float sum = 0;
    const int steps = n - static_cast<int>(startSet.count());
    for (int k = 0; k < steps; k++) {
        printf("Expanding layer_upper: %d\n", k);
        cur = best;
        std::uint8_t bestLeaf = 0;
        bool placeable = false;
        float minCost = 0;
        // The cheapest feature that can be placed; among equal costs the
        // lowest index.
        for (int j = 0; j < candidateLimit; j++) {
            std::uint8_t v = static_cast<std::uint8_t>(j);
            float c;
            if (!successorCost(cur, v, c)) {
                continue;
            }
            std::cout << c << "\n";
            if (!placeable || c < minCost) {
                best = cur;
                best.set(j);
                bestLeaf = v;
                minCost = c;
                placeable = true;
            }
        }
        if (!placeable) {
            // Candidate sets only grow along an order, so a variable that fits
            // nowhere inside cur fits nowhere inside any subset of it either:
            // the first variable outside cur of any order has no parent set.
            throw std::runtime_error("No complete network exists: no variable outside '" + bits(cur) +
                                     "' has a stored parent set among its members");
        }
        sum = sum + minCost;
        Node node = makeNode(0, 0, best, bestLeaf);
        greedyPathMap[best] = node;
        std::cout << cur << "->" << best << "\n";
        if (k == steps - 1) {
            greedyGoal.reset(new Node(node));
        }
    }
    bound = sum;
    printf("upppper: %.3f\n", sum);
    fflush(stdout);
    if (config.phaseTimer != nullptr) {
        config.phaseTimer->report();
        config.phaseTimer->stop();
    }
}

void LayeredSearch::record(const Node &node) {
    std::pair<PathMap::iterator, bool> slot = pathMap.try_emplace(node.subnetwork);
    Node &kept = slot.first->second;
    if (slot.second) {
        kept = makeNode(node.g, node.h, node.subnetwork, node.leaf);
    } else if (kept.g > node.g) {
        // Same set: only the path's numbers change.
        kept.g = node.g;
        kept.h = node.h;
        kept.leaf = node.leaf;
    }
    if (node.subnetwork == all) {
        if (!goal) {
            goal.reset(new Node(makeNode(node.g, node.h, node.subnetwork, node.leaf)));
        } else if (goal->g > node.g) {
            goal->g = node.g;
            goal->h = node.h;
            goal->leaf = node.leaf;
            goal->subnetwork = node.subnetwork;
        }
    }
}

void LayeredSearch::addSuccessor(LayerMap &layerMap, const varset &S, std::uint8_t v, float gp) {
    const LayeredMessages &m = config.messages;
    varset Sp = S;
    Sp.set(v);
    if (m.plainSuccessorLines) {
        std::cout << "newVariables " << Sp << " g = " << gp << "\n";
    }
    LayerMap::iterator it = layerMap.find(Sp);
    if (it != layerMap.end()) {
        Node *D = it->second;
        if (!m.plainSuccessorLines) {
            printf("newVariables %s g = %f\n", bits(Sp).c_str(), gp);
        }
        if (D->g > gp) {
            D->leaf = v;
            D->g = gp;
            record(*D);
        }
        return;
    }
    if (!m.plainSuccessorLines) {
        printf("newVariables.end %s g = %f\n", bits(Sp).c_str(), gp);
    }
    const float e = estimateOf(Sp);
    if (config.greedyBound) {
        printf("g: %f, h: %f, upperBound: %f\n", gp, e, bound);
        if (gp + e >= bound) {
            printf("Branch and Bound\n");
            pruned++;
            return;
        }
    }
    std::unique_ptr<Node> N(new Node(makeNode(gp, e, Sp, v)));
    layerMap.emplace(Sp, N.get());
    record(*N.release());
}

void LayeredSearch::expandLayers() {
    const LayeredMessages &m = config.messages;
    const int layers = n - static_cast<int>(startSet.count());
    {
        Node start = makeNode(0, estimateOf(startSet), startSet, 0);
        writeSingleNode(&start, file(getLayerFilename(0)));
    }
    if (config.phaseTimer != nullptr) {
        config.phaseTimer->start();
    }
    printf("Beginning search\n");
    int layerSize = 1;
    LayerMap layerMap;
    LayerMapGuard guard{layerMap};
    for (int i = 0; i < layers; i++) {
        expanded.push_back(0);
        if (config.phaseTimer != nullptr) {
            config.phaseTimer->report();
        }
        printf(m.expandingLayer, i);
        // The layer map goes to the next run of the layer, and is emptied.
        std::vector<int> runSizes;
        auto spill = [&]() {
            createTempFile(layerMap, config.workDirectory, i, static_cast<int>(runSizes.size()));
            runSizes.push_back(static_cast<int>(layerMap.size()));
            layerMap.clear();
        };
        const std::string layerFile = file(getLayerFilename(i));
        {
            TempFile reader(layerFile, layerSize);
            for (int r = 0; r < layerSize; r++) {
                reader.next();
                const float g = reader.current->g;
                const varset S = reader.current->subnetwork;
                printf("\nvariables %s\n", bits(S).c_str());
                expanded[i]++;
                for (int j = 0; j < candidateLimit; j++) {
                    std::uint8_t v = static_cast<std::uint8_t>(j);
                    float cost;
                    if (successorCost(S, v, cost)) {
                        addSuccessor(layerMap, S, v, cost + g);
                    }
                }
                if (config.maxNodes >= 0 && layerMap.size() > static_cast<std::size_t>(config.maxNodes)) {
                    spill();
                }
            }
        }
        if (runSizes.empty()) {
            writeEntireLayer(layerMap, config.workDirectory, i, layerSize);
        } else {
            spill();
            externalMemoryMerge(config.workDirectory, i, runSizes, layerSize);
        }
        layerMap.clear();
        std::remove(layerFile.c_str());
    }
    std::remove(file(getLayerFilename(layers)).c_str());
    fflush(stdout);
    if (config.phaseTimer != nullptr) {
        config.phaseTimer->stop();
        config.phaseTimer->report();
    }
}

void LayeredSearch::printSummary() const {
    const LayeredMessages &m = config.messages;
    printf("%s", m.summaryHeader);
    int total = 0;
    for (std::size_t j = 0; j < expanded.size(); j++) {
        printf("%d,%d\n", static_cast<int>(j), expanded[j]);
        total += expanded[j];
    }
    printf(m.summaryTotal, total);
    fflush(stdout);
}

bool LayeredSearch::finish(const std::string &netFile) {
    const LayeredMessages &m = config.messages;
    const Node *node = goal.get();
    const PathMap *paths = &pathMap;
    if (goal) {
        printf("Found solution: %f\n", goal->g);
    } else if (greedyRan) {
        printf("%s", m.greedyFallback);
        paths = &greedyPathMap;
        node = greedyGoal.get();
    } else {
        printf("%s", m.noSolution);
        fflush(stdout);
        return false;
    }
    parents.assign(n, varset(n));
    varset remaining = all;
    const int steps = n - static_cast<int>(startSet.count());
    for (int step = 0; step < steps; step++) {
        if (node == nullptr) {
            throw std::logic_error("LayeredSearch: the reconstruction lost its path");
        }
        const std::uint8_t leaf = node->leaf;
        printf("node: %s leaf: %d\n", bits(node->subnetwork).c_str(), static_cast<int>(leaf));
        float parentCost;
        varset *pa = bestParents(leaf, remaining, parentCost);
        if (pa == nullptr) {
            throw std::logic_error("LayeredSearch: a variable of the path has no parent set");
        }
        printf("BestParents: %s\n", bits(*pa).c_str());
        parents[leaf] = *pa;
        remaining.reset(leaf);
        printf("%s%s\n", m.remainingLabel, bits(remaining).c_str());
        if (step + 1 < steps) {
            auto it = paths->find(remaining);
            node = it == paths->end() ? nullptr : &it->second;
        }
    }
    conventions::printParentSets(parents, m.parentsLabel);
    conventions::printLearnedNetwork(parents);
    fflush(stdout);
    conventions::writeNetFile(netFile, parents);
    return true;
}

} // namespace layered
