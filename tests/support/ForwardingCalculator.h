#ifndef BNSL_TESTS_SUPPORT_FORWARDINGCALCULATOR_H
#define BNSL_TESTS_SUPPORT_FORWARDINGCALCULATOR_H

// A best-score calculator that asks another through the interface only: a
// search handed it cannot read the other's stored sets and must ask it at
// every placement, the path that the stored-set shortcuts must agree with.

#include "bestscorecalculators/BestScoreCalculator.h"

namespace testsupport {

class ForwardingCalculator : public bestscorecalculators::BestScoreCalculator {
public:
    explicit ForwardingCalculator(bestscorecalculators::BestScoreCalculator *to) : to(to) {}
    float getScore(varset &candidates) override { return to->getScore(candidates); }
    float getScore(int index) override { return to->getScore(index); }
    varset *getParents(int index) override { return to->getParents(index); }
    varset *getParents() override { return to->getParents(); }
    void initialize(const scoring::ScoreCache &) override {}
    int size() override { return to->size(); }
    void print() override {}

private:
    bestscorecalculators::BestScoreCalculator *to;
};

} // namespace testsupport

#endif
