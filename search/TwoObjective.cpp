/*
 * Runs the two-objective programs. A depth-first search (searchStage) first finds the optimal
 * networks under one objective and records each node's optimal leaves. Then, in revuv, a layered
 * search whose successors are limited to those recorded leaves picks among them by the second
 * objective. searchStage must run before revuv, because RecordedLeaves reads the leaves that stage
 * records. topscore runs only the depth-first stage.
 */
#include "search/TwoObjective.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include <boost/timer/timer.hpp>

#include "bestscorecalculators/BestScoreCreator.h"
#include "search/LayeredSearch.h"
#include "search/NCP.h"
#include "search/program/Conventions.h"
#include "search/program/TextOutput.h"

namespace twoobjective {

// Expanded-node counts per layer from the last third stage.
std::vector<int> nodesExpanded_b;

namespace {

// S may grow by the variables among the optimal leaves of the depth-first
// node of S; the line "S L" (each entry followed by a space) is printed before
// each variable outside S is tried.
class RecordedLeaves : public layered::SetFilter {
public:
    const Answer &answer(const varset &S, const char *setText) override {
        const depthfirst::LeafList leaves = depthfirst::recordedLeaves(S);
        // Each leaf is at most three digits plus a space: with leaves 2 and 13, "2 13 " takes 5 of
        // the 8 bytes reserved.
        text.resize(S.size() + 1 + leaves.size * 4 + 1);
        std::memcpy(&text[0], setText, S.size());
        char *at = &text[0] + S.size();
        *at++ = ' ';
        // answerOfSet is reused between calls, so the previous set's allowed bits are cleared
        // first.
        for (std::uint64_t &word : answerOfSet.allowed) {
            word = 0;
        }
        for (std::size_t k = 0; k < leaves.size; k++) {
            const std::uint8_t leaf = leaves.data[k];
            at = textout::putInt(at, leaf);
            *at++ = ' ';
            // Leaf 70 sets bit 6 of word 1.
            answerOfSet.allowed[leaf >> 6] |= std::uint64_t(1) << (leaf & 63);
        }
        *at++ = '\n';
        // The text stays valid only until the next answer, because resize may move it.
        answerOfSet.text = text.data();
        answerOfSet.length = static_cast<std::size_t>(at - text.data());
        return answerOfSet;
    }

    void prefetch(const std::uint64_t *words, std::size_t wordCount, int step) const override {
        depthfirst::prefetchRecordedLeaves(words, wordCount, step);
    }

private:
    std::string text;
    Answer answerOfSet = Answer();
};

} // namespace

SearchPolicy stagePolicy(Program program) {
    SearchPolicy policy;
    // topscore has no third stage: nothing reads its leaves.
    policy.recordLeaves = program != TOPSCORE;
    // topscore keeps the SearchPolicy defaults for objective and estimate.
    policy.hExactTrace = false;
    policy.ncpCounted = program != TOPSCORE;
    if (program == NCPFIRST) {
        policy.pushTraces = true;
        policy.boundTraceWithSet = true;
        policy.strictBound = true;
    } else {
        policy.objective = SearchPolicy::SCORE_OBJECTIVE;
        policy.estimate = SearchPolicy::SCORE_BOUND;
        policy.restoreLeavesOnDrop = true;
        // topscore reads no leaves and keeps the plain bound test.
        policy.strictBound = program == SCOREFIRST;
    }
    return policy;
}

SearchPolicy::Objective secondObjective(Program program) {
    // The objective the first stage did not optimize; for topscore the value is never used.
    return program == NCPFIRST ? SearchPolicy::SCORE_OBJECTIVE : SearchPolicy::NCP_OBJECTIVE;
}

bool revuv(SearchPolicy::Objective objective, const std::string &netFile, const std::string &workDirectory) {
    printf("第三段階\n");
    printf("Creating BestScore calculators.\n");
    // The stage header is flushed so it comes before the search's own buffered trace.
    fflush(stdout);
    // Released when the stage ends (also on an error).
    bestscorecalculators::CalculatorList calculators;
    // The list calculator lets Placement scan the stored sets instead of asking it.
    calculators.list = bestscorecalculators::create("list", cache);

    layered::LayeredSearchConfig config;
    config.calculators = calculators.list;
    config.startWithClass = true;
    config.classIsCandidate = false;
    // Under NCP each step costs NCPi of the chosen parents; otherwise it costs the parent set's
    // score.
    if (objective == SearchPolicy::NCP_OBJECTIVE) {
        config.stepCost = [](std::uint8_t v, const varset &parents, float) { return NCPi(parents, v); };
    } else {
        config.stepCost = [](std::uint8_t, const varset &, float parentCost) { return parentCost; };
    }
    RecordedLeaves recorded;
    config.setFilter = &recorded;
    config.maxNodes = -1;
    config.workDirectory = workDirectory;
    layered::LayeredMessages &m = config.messages;
    m.expandingLayer = "Expanding layer: %d\n";
    m.plainSuccessorLines = true;
    m.summaryHeader = "Layer, Nodes expanded\n";
    m.summaryTotal = "ALL,%" PRId64 "\n\n";
    m.remainingLabel = "remainigVariables: ";
    m.parentsLabel = "varaible_%d parents = ";
    m.noSolution = "No solution found.\n";

    layered::LayeredSearch search(config);
    search.search();
    // The counts are copied out here so that nodesExpanded_b holds them after the search.
    nodesExpanded_b = search.nodesExpanded();
    search.printSummary();
    const bool found = search.finish(netFile);
    if (found) {
        // Only a found network replaces the depth-first stage's optimal parents.
        depthfirst::optimalParents = search.optimalParents();
    }
    return found;
}

void dfs(const depthfirst::CommandLine &commandLine, const SearchPolicy &stage,
         SearchPolicy::Objective objective) {
    boost::timer::cpu_timer runTimer;
    // The layered search writes its layer files under this directory.
    conventions::WorkDirectory work("twoobjective");
    depthfirst::optimalParents.clear();
    depthfirst::searchStage(commandLine.scoreFile, commandLine.netFile, stage);
    // With a single variable, no answer from the third stage is not treated as an error.
    if (!revuv(objective, commandLine.netFile, work.path()) && variableCount > 1) {
        // Without an incumbent no complete network exists at all; with one, the recorded leaves
        // should have led to it.
        if (!depthfirst::incumbentFound) {
            depthfirst::throwNoCompleteNetwork(commandLine.scoreFile);
        }
        throw std::logic_error("third stage: the recorded optimal leaves lead to no complete network");
    }
    // The time is reported only when both stages succeed.
    conventions::reportTime(runTimer, commandLine.timeFile);
}

int programMain(int argc, char **argv, Program program) {
    depthfirst::CommandLine commandLine;
    const SearchPolicy policy = stagePolicy(program);
    if (program == TOPSCORE) {
        return depthfirst::depthFirstMain(argc, argv, commandLine, policy);
    }
    const SearchPolicy::Objective objective = secondObjective(program);
    // policy is captured by reference, which holds because depthFirstMain returns before
    // programMain does.
    return depthfirst::depthFirstMain(
        argc, argv, commandLine,
        depthfirst::SearchStages([&policy, objective](const depthfirst::CommandLine &line) {
            dfs(line, policy, objective);
        }));
}

} // namespace twoobjective
