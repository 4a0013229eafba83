#include "scoring/ScoreCalculator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>

namespace scoring {

namespace {

// Scores closer than this count as equal when parent sets are compared.
const float scoreTolerance = 2.384185791015625e-07f; // 2^-22

// True when the set of score `a` comes before the set of score `b`; `aSmaller`
// tells whether a's set is the smaller number.
inline bool precedes(float a, float b, bool aSmaller) {
    const float difference = a - b;
    if (std::fabs(difference) > scoreTolerance) {
        return difference > 0;
    }
    return aSmaller;
}

// The n lowest bits.
inline std::uint64_t lowBits(int n) {
    if (n <= 0) {
        return 0;
    }
    return n >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
}

// The next larger word with as many bits as x (x not 0); past the largest,
// bits above the 64 wrap away.
inline std::uint64_t nextOfSameSize(std::uint64_t x) {
    const std::uint64_t t = x | (x - 1);
    const std::uint64_t u = t + 1;
    return u | ((((~t & u) / (x & (~x + 1))) >> 1) - 1);
}

} // namespace

void checkVariableCount(int n) {
    if (n > 64) {
        throw std::runtime_error("The score calculator handles at most 64 variables; the data has '" +
                                 std::to_string(n) + "'");
    }
}

bool compareSecond::operator()(const std::pair<varset, float> &a,
                               const std::pair<varset, float> &b) const {
    return precedes(a.second, b.second, a.first < b.first);
}

compareSecond comparator;

ScoreCalculator::ScoreCalculator(ScoringFunction *scoringFunction, int maxParents,
                                 int variableCount, int maxTime, Constraints *constraints)
    : highestCompletedLayer(0), timer(nullptr), outOfTime(false),
      scoringFunction(scoringFunction), maxParents(maxParents), variableCount(variableCount),
      maxTime(maxTime), constraints(constraints) {
    checkVariableCount(variableCount);
}

void ScoreCalculator::calculateScores(int variable, ScoreMap &cache) {
    outOfTime = false;
    if (maxTime < 1) {
        timer = nullptr;
        calculateScores_internal(variable, cache);
        return;
    }

    // The timer lives on this call's io_context and is destroyed before it.
    boost::asio::io_context io;
    boost::asio::deadline_timer deadline(io);
    timer = &deadline;

    std::printf("I am using a timer in the calculation function.\n");
    std::fflush(stdout);
    deadline.expires_from_now(boost::posix_time::seconds(maxTime));
    deadline.async_wait([this](const boost::system::error_code &error) { timeout(error); });

    // An exception of the scoring function in the enumeration thread is
    // handed to this thread, as it would leave this call without a limit.
    std::exception_ptr failure;
    boost::thread enumeration([this, variable, &cache, &failure, &io, &deadline]() {
        try {
            calculateScores_internal(variable, cache);
        } catch (...) {
            failure = std::current_exception();
            outOfTime = true;
            boost::asio::post(io, [&deadline]() { deadline.cancel(); });
        }
    });

    try {
        io.run();
    } catch (...) {
        outOfTime = true;
        enumeration.join();
        timer = nullptr;
        throw;
    }
    enumeration.join();
    io.stop();
    timer = nullptr;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void ScoreCalculator::calculateScores_internal(int variable, ScoreMap &cache) {
    const int n = variableCount;
    const std::size_t width = static_cast<std::size_t>(n > 0 ? n : 0);
    const std::uint64_t all = lowBits(n);

    varset empty(width);
    const float emptyScore = scoringFunction->calculateScore(variable, empty, cache);
    if (emptyScore < 1.0f) {
        cache[empty] = emptyScore;
    }

    for (int k = 1; k <= maxParents; k++) {
        if (outOfTime) {
            break;
        }
        // Sets of k variables in increasing order of their number: from the
        // k lowest variables until the step wraps around to the k - 1 lowest
        // (or to none, or, with 64 variables, to all of them).
        std::uint64_t x = lowBits(k) & all;
        const std::uint64_t wrap = lowBits(k - 1) & all;
        std::printf("variableCount = %d\n", n);
        // One set object for the layer, given each set's bits in turn: with at
        // most 64 variables a set is one block, and x has no bit at n or above.
        varset parents(width);
        while (x != all && !outOfTime && x != 0 && x != wrap) {
            if (variable < 0 || variable >= 64 || ((x >> variable) & 1) == 0) {
                const unsigned long block = static_cast<unsigned long>(x);
                boost::from_block_range(&block, &block + 1, parents);
                const float score = scoringFunction->calculateScore(variable, parents, cache);
                if (score < 0.0f) {
                    cache[parents] = score;
                }
            }
            x = nextOfSameSize(x) & all;
        }
        if (!outOfTime) {
            highestCompletedLayer = k;
        }
    }

    // Ends the wait on the timer: the cancel runs on the timer's io_context.
    boost::asio::deadline_timer *pending = timer;
    if (pending != nullptr) {
        boost::asio::post(pending->get_executor(), [pending]() { pending->cancel(); });
    }
}

std::uint64_t ScoreCalculator::parentSetCount() const {
    const std::uint64_t others = variableCount > 0 ? static_cast<std::uint64_t>(variableCount - 1) : 0;
    std::uint64_t total = 1;
    std::uint64_t choose = 1;
    for (std::uint64_t k = 1; k <= others && static_cast<int>(k) <= maxParents; k++) {
        // C(others, k) from C(others, k - 1), exactly: the product is
        // divisible by k.
        choose = choose * (others - k + 1) / k;
        total += choose;
    }
    return total;
}

void ScoreCalculator::calculateScores(int variable, std::uint64_t from, std::uint64_t to,
                                      std::vector<ScoredParentSet> &sets) {
    const int n = variableCount;
    const std::size_t width = static_cast<std::size_t>(n > 0 ? n : 0);
    const std::uint64_t all = lowBits(n);
    // The scoring function's map, unread.
    ScoreMap cache;

    if (from == 0 && to > 0) {
        const float emptyScore = scoringFunction->calculateScore(variable, varset(width), cache);
        if (emptyScore < 1.0f) {
            sets.push_back({0, emptyScore});
        }
    }
    std::uint64_t number = 1;
    for (int k = 1; k <= maxParents; k++) {
        if (from == 0 && to > 0) {
            std::printf("variableCount = %d\n", n);
        }
        highestCompletedLayer = k;
        // The layer's sets in the order of calculateScores_internal.
        std::uint64_t x = lowBits(k) & all;
        const std::uint64_t wrap = lowBits(k - 1) & all;
        varset parents(width);
        while (x != all && x != 0 && x != wrap && number < to) {
            if (variable < 0 || variable >= 64 || ((x >> variable) & 1) == 0) {
                if (number >= from) {
                    const unsigned long block = static_cast<unsigned long>(x);
                    boost::from_block_range(&block, &block + 1, parents);
                    const float score = scoringFunction->calculateScore(variable, parents, cache);
                    if (score < 0.0f) {
                        sets.push_back({x, score});
                    }
                }
                number++;
            }
            x = nextOfSameSize(x) & all;
        }
    }
}

void ScoreCalculator::timeout(const boost::system::error_code & /*error*/) {
    std::printf("Out of time\n");
    std::fflush(stdout);
    outOfTime = true;
}

void ScoreCalculator::prune(ScoreMap &cache) {
    std::vector<ScoredParentSet> sets;
    sets.reserve(cache.size());
    for (const ScoreMap::value_type &entry : cache) {
        sets.push_back({static_cast<std::uint64_t>(entry.first.to_ulong()), entry.second});
    }
    prune(sets);
    // The kept sets, in pss order, tell which entries stay.
    for (ScoreMap::iterator entry = cache.begin(); entry != cache.end();) {
        const std::uint64_t word = static_cast<std::uint64_t>(entry->first.to_ulong());
        const bool kept = std::binary_search(
            sets.begin(), sets.end(), ScoredParentSet{word, 0.0f},
            [](const ScoredParentSet &a, const ScoredParentSet &b) { return inPssOrder(a.parents, b.parents); });
        entry = kept ? std::next(entry) : cache.erase(entry);
    }
}

void ScoreCalculator::prune(std::vector<ScoredParentSet> &sets) const {
    // A set can only be dropped by a proper subset, which is smaller; in
    // order of size every set's fate is known before its supersets are
    // looked at. A set is dropped when a kept subset of a completed size
    // scores at least as well within the tolerance (the subset, being the
    // smaller number, wins near-ties).
    std::sort(sets.begin(), sets.end(), [](const ScoredParentSet &a, const ScoredParentSet &b) {
        return inPssOrder(a.parents, b.parents);
    });

    std::vector<ScoredParentSet> keepers;
    std::unordered_map<std::uint64_t, float> keeperScores;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < sets.size(); i++) {
        const ScoredParentSet entry = sets[i];
        const int size = setSize(entry.parents);
        bool isDropped = false;
        if (size > 0) {
            if (size < 63 && (std::uint64_t(1) << size) < keepers.size()) {
                // Fewer subsets than keepers: look the proper subsets up.
                for (std::uint64_t sub = (entry.parents - 1) & entry.parents;; sub = (sub - 1) & entry.parents) {
                    std::unordered_map<std::uint64_t, float>::const_iterator keeper = keeperScores.find(sub);
                    if (keeper != keeperScores.end() && precedes(keeper->second, entry.score, true)) {
                        isDropped = true;
                        break;
                    }
                    if (sub == 0) {
                        break;
                    }
                }
            } else {
                for (const ScoredParentSet &keeper : keepers) {
                    if ((keeper.parents & ~entry.parents) == 0 && keeper.parents != entry.parents &&
                        precedes(keeper.score, entry.score, true)) {
                        isDropped = true;
                        break;
                    }
                }
            }
        }
        if (isDropped) {
            continue;
        }
        if (size <= highestCompletedLayer) {
            keepers.push_back(entry);
            keeperScores[entry.parents] = entry.score;
        }
        sets[kept++] = entry;
    }
    sets.resize(kept);
}

} // namespace scoring
