#include "search/LayeredSearch.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "bestscorecalculators/SparseParentBitwise.h"
#include "bestscorecalculators/SparseParentList.h"
#include "datastructures/FixedSet.h"
#include "datastructures/FlatMap.h"
#include "search/LayerFiles.h"
#include "search/NCP.h"
#include "search/program/Conventions.h"
#include "search/program/TextOutput.h"

namespace layered {

// The phases of a search on sets of one width.
class LayeredSearch::Engine {
public:
    virtual ~Engine() {}
    virtual void greedy() = 0;
    virtual void expandLayers() = 0;
    virtual bool finish(const std::string &netFile) = 0;
};

namespace {

using bestscorecalculators::BestScoreCalculator;
using datastructures::FixedSet;

// The stored parent sets of a calculator whose answer to a candidate set is
// always the first of them, in its own order, that lies inside the
// candidates (the list and the bitwise calculators, which share that order);
// null for any other calculator.
const std::vector<varset> *firstFitOrder(BestScoreCalculator *calculator, const std::vector<float> *&costs) {
    if (auto *list = dynamic_cast<bestscorecalculators::SparseParentList *>(calculator)) {
        costs = &list->scores;
        return &list->parents;
    }
    if (auto *bitwise = dynamic_cast<bestscorecalculators::SparseParentBitwise *>(calculator)) {
        costs = &bitwise->scores;
        return &bitwise->parents;
    }
    return nullptr;
}

// How one variable is placed after a set: its best parent set among the set
// (its calculator's answer) and the step cost of that choice. For a list or
// bitwise calculator the stored sets are copied into fixed-width words with
// their step costs, and a query is a scan for the first one that fits,
// exactly as the calculator scans; any other calculator is asked.
template <std::size_t W>
class Placement {
public:
    typedef FixedSet<W> Set;

    Placement(BestScoreCalculator *calculator, std::uint8_t v, const StepCost &stepCost, std::size_t n)
        : calculator(calculator), v(v), stepCost(&stepCost), candidates(n) {
        const std::vector<float> *costs = nullptr;
        stored = firstFitOrder(calculator, costs);
        if (stored != nullptr) {
            sets.reserve(stored->size());
            stepCosts.reserve(stored->size());
            for (std::size_t k = 0; k < stored->size(); k++) {
                sets.push_back(Set::of((*stored)[k]));
                stepCosts.push_back(stepCost(v, (*stored)[k], (*costs)[k]));
            }
        }
    }

    // Whether the variable has a stored parent set inside S; if so, `cost` is
    // the step cost of placing it after S.
    bool place(const Set &S, float &cost) {
        if (stored != nullptr) {
            const std::size_t k = firstFit(S);
            if (k == sets.size()) {
                return false;
            }
            cost = stepCosts[k];
            return true;
        }
        float parentCost;
        const varset *pa = ask(S, parentCost);
        if (pa == nullptr) {
            return false;
        }
        cost = (*stepCost)(v, *pa, parentCost);
        return true;
    }

    // Whether the stored sets are scanned here (no calculator is asked, no
    // step cost is computed while searching).
    bool scansStoredSets() const { return stored != nullptr; }
    // The scanned sets, in the calculator's order, and their step costs.
    const std::vector<Set> &storedSets() const { return sets; }
    const std::vector<float> &storedStepCosts() const { return stepCosts; }

    // The best parent set inside S; null when none fits.
    const varset *parentsAmong(const Set &S) {
        if (stored != nullptr) {
            const std::size_t k = firstFit(S);
            return k == sets.size() ? nullptr : &(*stored)[k];
        }
        float parentCost;
        return ask(S, parentCost);
    }

private:
    BestScoreCalculator *calculator;
    std::uint8_t v;
    const StepCost *stepCost;
    // Null for a calculator that is asked.
    const std::vector<varset> *stored = nullptr;
    std::vector<Set> sets;
    std::vector<float> stepCosts;
    varset candidates;

    // The position of the first stored set inside S; the number of stored
    // sets when none is.
    std::size_t firstFit(const Set &S) const {
        const Set *s = sets.data();
        const std::size_t count = sets.size();
        std::size_t k = 0;
        if (W == 1) {
            // Four sets a test: the members outside S of all four are
            // combined, and only a block holding a fitting set is searched.
            const std::uint64_t outside = ~S.words[0];
            for (; k + 4 <= count; k += 4) {
                const bool fits0 = (s[k].words[0] & outside) == 0;
                const bool fits1 = (s[k + 1].words[0] & outside) == 0;
                const bool fits2 = (s[k + 2].words[0] & outside) == 0;
                const bool fits3 = (s[k + 3].words[0] & outside) == 0;
                if (fits0 | fits1 | fits2 | fits3) {
                    break;
                }
            }
        }
        while (k < count && !s[k].isSubsetOf(S)) {
            k++;
        }
        return k;
    }

    const varset *ask(const Set &S, float &parentCost) {
        S.copyTo(candidates);
        parentCost = calculator->getScore(candidates);
        return calculator->getParents();
    }
};

// The first stored set inside a set S, found for every variable at once: a
// variable's stored sets are numbered in the calculator's order, bit k % 64
// of word k / 64 of the variable's words standing for its k-th set. Every
// variable outside S rules out the stored sets holding it, and the lowest
// bit not ruled out is the first set that fits, the one the scan finds.
template <std::size_t W>
class FitTable {
public:
    typedef FixedSet<W> Set;

    // Builds the table; false (and the table is not to be used) when some
    // variable's calculator is asked, or when the variables have more than
    // 256 stored sets each on average (ruling them out would cost more than
    // the scan).
    bool build(const std::vector<Placement<W> > &placements, std::size_t n) {
        std::size_t words = 0;
        for (const Placement<W> &placement : placements) {
            if (!placement.scansStoredSets()) {
                return false;
            }
            words += (placement.storedSets().size() + 63) / 64;
        }
        if (words > 4 * n) {
            return false;
        }
        // A row per variable u, a word per 64 stored sets of every variable;
        // rows padded to an even length, so that they are or-ed two words at
        // a time.
        stride = (words + 1) / 2 * 2;
        holding.assign(n * stride, 0);
        stored.assign(stride, 0);
        costs.assign(stride * 64, 0.0f);
        ruledOut.assign(stride, 0);
        firstWord.assign(n + 1, 0);
        for (std::size_t v = 0; v < n; v++) {
            const std::vector<Set> &sets = placements[v].storedSets();
            firstWord[v + 1] = firstWord[v] + (sets.size() + 63) / 64;
            for (std::size_t k = 0; k < sets.size(); k++) {
                const std::size_t word = firstWord[v] + k / 64;
                const std::uint64_t bit = std::uint64_t(1) << (k % 64);
                stored[word] |= bit;
                costs[64 * firstWord[v] + k] = placements[v].storedStepCosts()[k];
                sets[k].forEach([&](std::size_t u) { holding[u * stride + word] |= bit; });
            }
        }
        return true;
    }

    // Rules out, for every variable, the stored sets that do not lie inside
    // S; `all` holds every variable.
    void rule(const Set &S, const Set &all) {
        std::uint64_t *__restrict out = ruledOut.data();
        const std::uint64_t *rows = holding.data();
        const std::size_t length = stride;
        for (std::size_t c = 0; c < length; c++) {
            out[c] = 0;
        }
        for (std::size_t w = 0; w < W; w++) {
            for (std::uint64_t rest = all.words[w] & ~S.words[w]; rest != 0; rest &= rest - 1) {
                const std::uint64_t *__restrict row =
                    rows + (64 * w + static_cast<std::size_t>(__builtin_ctzll(rest))) * length;
                for (std::size_t c = 0; c < length; c++) {
                    out[c] |= row[c];
                }
            }
        }
    }

    // After rule(S): whether v has a stored set inside S; if so, `cost` is
    // the step cost of the first.
    bool place(std::size_t v, float &cost) const {
        for (std::size_t word = firstWord[v]; word < firstWord[v + 1]; word++) {
            const std::uint64_t fits = stored[word] & ~ruledOut[word];
            if (fits != 0) {
                cost = costs[64 * word + static_cast<std::size_t>(__builtin_ctzll(fits))];
                return true;
            }
        }
        return false;
    }

private:
    std::size_t stride = 0;
    // holding[u * stride + word]: the stored sets of the word that hold u.
    std::vector<std::uint64_t> holding;
    std::vector<std::uint64_t> stored;
    // The step cost of the set of bit b of word c at 64 c + b.
    std::vector<float> costs;
    std::vector<std::uint64_t> ruledOut;
    // The words of variable v: firstWord[v] to firstWord[v + 1].
    std::vector<std::size_t> firstWord;
};

// Room a successor's lines may take in the output buffer: the longest line
// names a set of 255 variables and three numbers.
const std::size_t successorRoom = 1024;

// Copies `length` bytes (a multiple of 16) from `from` to `to`, sixteen at a
// time.
inline void copyBlocks(char *to, const char *from, std::size_t length) {
    for (std::size_t k = 0; k < length; k += 16) {
#ifdef __SSE2__
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + k), _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + k)));
#else
        std::memcpy(to + k, from + k, 16);
#endif
    }
}

// The path map: for every set kept in a layer, the leaf of its cheapest node
// (the first found among equally cheap ones), which is what the
// reconstruction walks. The sets of each size are added in ascending order
// and found by binary search; or, for the sets of a ranked layer, only the
// leaves are kept, at the sets' ranks.
//
// It is filled from the layer files as the search reads them: a layer file
// holds every set the layer kept once, with the lowest g found for it and,
// among equal g, the node found first (the layer map keeps the first of equal
// costs, the merge the earlier run's copy), which is exactly the node the
// search records for the set.
template <std::size_t W>
class PathMap {
public:
    typedef FixedSet<W> Set;

    void reserve(std::size_t size, std::size_t count) {
        at(size).sets.reserve(count);
        at(size).leaves.reserve(count);
    }

    // Adds a set larger (in set order) than those of its size added before.
    void add(const Set &set, std::uint8_t leaf) {
        Layer &layer = at(set.count());
        layer.sets.push_back(set);
        layer.leaves.push_back(leaf);
    }

    // Makes the sets of `size` variables those of a ranked layer: `fixed`
    // plus members of `candidates` (the variables below some m), `slots`
    // sets in all.
    void reserveRanked(std::size_t size, std::uint64_t fixed, std::uint64_t candidates, std::uint64_t slots) {
        Layer &layer = at(size);
        layer.ranked = true;
        layer.fixed = fixed;
        layer.candidates = candidates;
        layer.rankedLeaves = datastructures::TableBlock(slots);
    }

    // Adds the set of a ranked layer at `rank`.
    void addRanked(std::size_t size, std::uint64_t rank, std::uint8_t leaf) {
        // 0 marks a set with no node.
        static_cast<std::uint8_t *>(layers[size].rankedLeaves.get())[rank] = static_cast<std::uint8_t>(leaf + 1);
    }

    // The leaf of the set's node; false when the set has none.
    bool leafOf(const Set &set, std::uint8_t &leaf) const {
        const std::size_t size = set.count();
        if (size >= layers.size()) {
            return false;
        }
        const Layer &layer = layers[size];
        if (layer.ranked) {
            if ((set.words[0] & ~layer.candidates) != layer.fixed) {
                return false;
            }
            const std::uint8_t stored = static_cast<const std::uint8_t *>(
                layer.rankedLeaves.get())[RankedLayer::rankOf(set.words[0] & layer.candidates)];
            if (stored == 0) {
                return false;
            }
            leaf = static_cast<std::uint8_t>(stored - 1);
            return true;
        }
        auto it = std::lower_bound(layer.sets.begin(), layer.sets.end(), set);
        if (it == layer.sets.end() || *it != set) {
            return false;
        }
        leaf = layer.leaves[static_cast<std::size_t>(it - layer.sets.begin())];
        return true;
    }

private:
    struct Layer {
        datastructures::BlockArray<Set> sets;
        datastructures::BlockArray<std::uint8_t> leaves;
        // Ranked: the sets `fixed` plus members of `candidates`, leaf + 1 of
        // each at its rank.
        bool ranked = false;
        std::uint64_t fixed = 0;
        std::uint64_t candidates = 0;
        datastructures::TableBlock rankedLeaves;
    };
    std::vector<Layer> layers;

    Layer &at(std::size_t size) {
        if (size >= layers.size()) {
            layers.resize(size + 1);
        }
        return layers[size];
    }
};

template <std::size_t W>
class FixedEngine : public LayeredSearch::Engine {
public:
    typedef FixedSet<W> Set;

    FixedEngine(const LayeredSearchConfig &config, SearchResults &results)
        : config(config), results(results), n(static_cast<int>(config.calculators.size())),
          scratch(static_cast<std::size_t>(n)) {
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
    // The search's lines; long, so written straight to standard output.
    textout::BulkOutput output{std::size_t(1) << 20};
    // The text of the set being expanded (in the greedy phase, of the set
    // the step starts from).
    char setText[textout::maxSetText];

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

    void putSet(const Set &S) { output.at = textout::putSet(output.at, S.words, static_cast<std::size_t>(n)); }
    // The "%f" texts of recent numbers: a successor's cost is mostly one
    // seen before. fixedText's answer is good until its next call.
    struct FixedText {
        std::uint32_t bits;
        std::uint8_t length;
        char text[59];
    };
    FixedText fixedTexts[256] = {};

    const FixedText &fixedText(float x) {
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        FixedText &entry = fixedTexts[(bits * 0x9E3779B1u) >> 24];
        if (entry.length == 0 || entry.bits != bits) {
            entry.bits = bits;
            entry.length = static_cast<std::uint8_t>(textout::putFixed(entry.text, x) - entry.text);
        }
        return entry;
    }
    // Copies the whole text field (room for it is always there) and keeps
    // its length.
    void putNumber(const FixedText &number) {
        std::memcpy(output.at, number.text, sizeof number.text);
        output.at += number.length;
    }

    void putBytes(const char *text, std::size_t length) {
        std::memcpy(output.at, text, length);
        output.at += length;
    }
    // The set being expanded plus v, from the set's text.
    void putSuccessorSet(std::uint8_t v) {
        std::memcpy(output.at, setText, static_cast<std::size_t>(n));
        output.at[n - 1 - v] = '1';
        output.at += n;
    }
    template <std::size_t N>
    void putText(const char (&text)[N]) {
        output.at = textout::putLiteral(output.at, text);
    }

    // Whether v may follow S: outside S, allowed by the successor filter and
    // with a stored parent set inside S; if so, `cost` is the step cost of
    // placing it there. setText holds S's text.
    bool successorCost(const Set &S, int v, float &cost) {
        if (S.test(static_cast<std::size_t>(v))) {
            return false;
        }
        if (config.setFilter != nullptr) {
            const SetFilter::Answer &a = filterAnswer(S);
            putAnswer(a);
            if (!((a.allowed[v >> 6] >> (v & 63)) & 1)) {
                return false;
            }
        } else if (config.successorFilter) {
            // The filter may print.
            output.write();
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
                filterAnswerOfSet = &config.setFilter->answer(asVarset(S), setText);
            } catch (...) {
                // What was printed before stays printed.
                output.write();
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

    // The layer being built, as a layer map: a successor's key is its hash.
    struct HashedNodes {
        LayerMap<W> &map;
        std::size_t size() const { return map.size(); }
        NodeValue *find(const Set &S, std::uint64_t key) { return map.find(S, key); }
        void insert(const Set &S, const NodeValue &value, std::uint64_t key) { map.tryEmplace(S, value, key); }
        int write(std::size_t n, const std::string &path) { return writeSorted(map, n, path); }
        // The keys of S's successors (one per candidate outside S), whose
        // slots start loading.
        void successorKeys(const Set &S, int candidateLimit, std::vector<std::uint64_t> &keys) const {
            for (int j = 0; j < candidateLimit; j++) {
                if (!S.test(static_cast<std::size_t>(j))) {
                    Set Sp = S;
                    Sp.set(static_cast<std::size_t>(j));
                    keys[j] = map.hashOf(Sp);
                    map.prefetch(keys[j]);
                }
            }
        }
    };

    // The layer being built, as a ranked layer (sets of one word): a
    // successor's key is its rank.
    struct RankedNodes {
        RankedLayer &layer;
        std::size_t size() const { return layer.size(); }
        NodeValue *find(const Set &, std::uint64_t key) { return layer.find(key); }
        void insert(const Set &, const NodeValue &value, std::uint64_t key) { layer.insert(key, value); }
        int write(std::size_t n, const std::string &path) { return layer.write(n, path); }
        void successorKeys(const Set &S, int candidateLimit, std::vector<std::uint64_t> &keys) const {
            const std::uint64_t candidates = (std::uint64_t(1) << candidateLimit) - 1;
            const std::uint64_t lower = S.words[0] & candidates;
            layer.successorRanks(lower, static_cast<std::size_t>(candidateLimit), keys.data());
            for (std::uint64_t rest = candidates & ~lower; rest != 0; rest &= rest - 1) {
                layer.prefetch(keys[static_cast<std::size_t>(__builtin_ctzll(rest))]);
            }
        }
    };

    // Whether layer `layer` (the sets of the start set plus layer + 1
    // candidates) is built as a ranked layer: sets of one word, a start set
    // with no candidate among its members, few enough sets, and no spilling.
    bool ranked(int layer) const {
        if (W != 1 || candidateLimit <= 0 || candidateLimit >= 64) {
            return false;
        }
        const std::uint64_t candidates = (std::uint64_t(1) << candidateLimit) - 1;
        if ((startSet.words[0] & candidates) != 0) {
            return false;
        }
        const std::uint64_t slots =
            RankedLayer::choose(static_cast<std::size_t>(candidateLimit), static_cast<std::size_t>(layer + 1));
        return slots <= RankedLayer::maxSlots &&
               (config.maxNodes < 0 || slots <= static_cast<std::uint64_t>(config.maxNodes));
    }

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

    // The set filter's line, before each v outside S is tried.
    void putAnswer(const SetFilter::Answer &a) {
        // A line too long for the buffer goes through stdio's.
        if (output.room() < a.length + successorRoom) {
            output.write();
        }
        if (output.room() >= a.length + successorRoom) {
            putBytes(a.text, a.length);
        } else {
            fwrite_unlocked(a.text, 1, a.length, stdout);
        }
    }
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
        textout::putSet(setText, cur.words, static_cast<std::size_t>(n));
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
            output.at = textout::putGeneral(output.at, c);
            *output.at++ = '\n';
            output.write();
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
        putSet(cur);
        putText("->");
        putSet(best);
        *output.at++ = '\n';
        output.write();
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
        putText("newVariables ");
        putSuccessorSet(v);
        putText(" g = ");
        output.at = textout::putGeneral(output.at, gp);
        *output.at++ = '\n';
    }
    NodeValue *D = nodes.find(Sp, key);
    // g' as "%f" prints it (found once, for every line that shows it).
    const FixedText *gText = m.plainSuccessorLines ? nullptr : &fixedText(gp);
    if (D != nullptr) {
        if (!m.plainSuccessorLines) {
            putText("newVariables ");
            putSuccessorSet(v);
            putText(" g = ");
            putNumber(*gText);
            *output.at++ = '\n';
        }
        if (D->g > gp) {
            D->leaf = v;
            D->g = gp;
        }
        return;
    }
    if (!m.plainSuccessorLines) {
        putText("newVariables.end ");
        putSuccessorSet(v);
        putText(" g = ");
        putNumber(*gText);
        *output.at++ = '\n';
    }
    const float e = estimateOf(Sp);
    if (config.greedyBound) {
        putText("g: ");
        putNumber(*gText);
        putText(", h: ");
        putNumber(fixedText(e));
        putText(", upperBound: ");
        putNumber(fixedText(results.bound));
        *output.at++ = '\n';
        if (gp + e >= results.bound) {
            putText("Branch and Bound\n");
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
        std::memcpy(at + 13, setText, width);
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
            putAnswer(a);
        } else {
            if (output.room() < lineBlocks + successorRoom) {
                output.write();
            }
            if (!finite) {
                copyBlocks(output.at, lineTemplate, answerBlocks);
                output.at += answerLength;
            }
        }
        if (!successor) {
            continue;
        }
        const float gp = successorCosts[k];
        checkCostFinite(gp, v);
        if (templated) {
            copyBlocks(output.at, lineTemplate, lineBlocks);
            output.at[bitPosition - static_cast<std::size_t>(v)] = '1';
            output.at += lineLength;
        } else {
            if (output.room() < successorRoom) {
                output.write();
            }
            putText("newVariables ");
            putSuccessorSet(static_cast<std::uint8_t>(v));
            putText(" g = ");
        }
        std::memcpy(output.at, successorTexts[k], textout::maxGeneralText);
        output.at += successorTextLengths[k];
        *output.at++ = '\n';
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
            if (output.room() < successorRoom) {
                output.write();
            }
            textout::putSet(setText, S.words, width);
            putText("\nvariables ");
            putBytes(setText, width);
            *output.at++ = '\n';
            results.expanded[i]++;
            if (setFilterLines) {
                expandWithSetFilter(nodes, S, g, keys);
            }
            for (int j = 0; j < candidateLimit && !setFilterLines; j++) {
                float cost;
                if (successorCost(S, j, cost)) {
                    if (output.room() < successorRoom) {
                        output.write();
                    }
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
    output.write();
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
            layerSize = expandLayer(RankedNodes{rankedLayer}, i, layerSize);
        } else {
            layerSize = expandLayer(HashedNodes{layerMap}, i, layerSize);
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
        putText("node: ");
        putSet(nodeSet);
        putText(" leaf: ");
        output.at = textout::putInt(output.at, leaf);
        *output.at++ = '\n';
        const varset *pa = placements[leaf].parentsAmong(remaining);
        if (pa == nullptr) {
            throw std::logic_error("LayeredSearch: a variable of the path has no parent set");
        }
        putText("BestParents: ");
        output.at = textout::putSet(output.at, *pa);
        *output.at++ = '\n';
        parents[leaf] = *pa;
        remaining.reset(leaf);
        output.at = textout::putText(output.at, m.remainingLabel);
        putSet(remaining);
        *output.at++ = '\n';
        output.write();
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

LayeredSearch::LayeredSearch(const LayeredSearchConfig &config) : config(config) {
    if (!this->config.stepCost) {
        throw std::logic_error("LayeredSearch: no step cost");
    }
    results.bound = config.upperBound;
    const std::size_t n = this->config.calculators.size();
    if (n <= 64) {
        engine.reset(new FixedEngine<1>(this->config, results));
    } else if (n <= 128) {
        engine.reset(new FixedEngine<2>(this->config, results));
    } else if (n <= 256) {
        engine.reset(new FixedEngine<4>(this->config, results));
    } else {
        throw std::logic_error("LayeredSearch: more than 256 variables");
    }
}

LayeredSearch::~LayeredSearch() {}

void LayeredSearch::search() {
    if (config.greedyBound) {
        engine->greedy();
    }
    engine->expandLayers();
}

void LayeredSearch::printSummary() const {
    const LayeredMessages &m = config.messages;
    printf("%s", m.summaryHeader);
    std::int64_t total = 0;
    for (std::size_t j = 0; j < results.expanded.size(); j++) {
        printf("%d,%d\n", static_cast<int>(j), results.expanded[j]);
        total += results.expanded[j];
    }
    printf(m.summaryTotal, total);
    fflush(stdout);
}

bool LayeredSearch::finish(const std::string &netFile) { return engine->finish(netFile); }

} // namespace layered
