#ifndef BNSL_TESTS_SUPPORT_SCOREREFERENCE_H
#define BNSL_TESTS_SUPPORT_SCOREREFERENCE_H

// An independent reference for the local scores, for checking the score
// library: every count is taken by scanning the data, every score is computed
// in double precision straight from its textbook formula. Nothing here uses
// the library.

#include <map>
#include <string>
#include <vector>

namespace scorereference {

// A discrete data set: rows[r][v] is the value index of variable v in record
// r; variable v has cardinalities[v] values 0 .. cardinalities[v] - 1.
struct Data {
    std::vector<int> cardinalities;
    std::vector<std::vector<int> > rows;

    int variables() const { return static_cast<int>(cardinalities.size()); }
    int records() const { return static_cast<int>(rows.size()); }
};

// Random data: `records` rows over variables of the given cardinalities. Each
// variable depends on the one before it (with probability `coupling` it
// copies that variable's value modulo its own cardinality) so that parent
// sets matter. Value indices are numbered by first appearance afterwards, and
// every value of every variable occurs at least once (the first rows cycle
// through the values), so the data read back through text gives the same
// indices.
Data randomData(unsigned seed, const std::vector<int> &cardinalities, int records,
                double coupling = 0.5);

// The rows as texts ("v0", "v1", ...), one record of fields per row.
std::vector<std::vector<std::string> > toText(const Data &data);

// Cell counts of `child` given `parents`: for every parent configuration
// (value tuple in the order of `parents`) with at least one record, the
// counts of the child's values.
std::map<std::vector<int>, std::vector<int> > cellCounts(const Data &data, int child,
                                                           const std::vector<int> &parents);

// Record count of every combination of values of `variables` that occurs.
std::map<std::vector<int>, int> jointCounts(const Data &data, const std::vector<int> &variables);

// Sum over the cells of N_ijk ln(N_ijk / N_ij).
double logLikelihood(const Data &data, int child, const std::vector<int> &parents);

// Log-likelihood minus 0.5 ln N (r - 1) q.
double bic(const Data &data, int child, const std::vector<int> &parents);

// Bayesian Dirichlet equivalent uniform score with equivalent sample size
// `ess`.
double bdeu(const Data &data, int child, const std::vector<int> &parents, double ess);

// The multinomial regret C(n, k) by its definition: the sum over all count
// vectors h_1 + ... + h_k = n of n! / (h_1! ... h_k!) prod (h_i / n)^h_i.
// Exponential in k; for small n and k only.
double regretByDefinition(int n, int k);

// ln C(n, k): the binary regret by its sum over h, larger k through the
// recurrence C(k) = C(k - 1) + n / (k - 2) C(k - 2), all in logarithms.
double logRegret(int n, int k);

// Log-likelihood minus the sum over observed parent configurations of
// ln C(N_ij, r).
double fnml(const Data &data, int child, const std::vector<int> &parents);

} // namespace scorereference

#endif
