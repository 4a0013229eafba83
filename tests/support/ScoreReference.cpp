/*
 * Computes reference local scores in double precision from counts taken by scanning the rows.
 * randomData makes seeded rows, and toText spells them as strings for loading. cellCounts feeds
 * logLikelihood, bdeu and fnml, which sum only over the parent configurations that occur. bic
 * subtracts its penalty from logLikelihood, and fnml subtracts regrets from logRegret;
 * regretByDefinition can cross-check logRegret for small n and k.
 */
#include "support/ScoreReference.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace scorereference {

Data randomData(unsigned seed, const std::vector<int> &cardinalities, int records,
                double coupling) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Data data;
    data.cardinalities = cardinalities;
    const int n = static_cast<int>(cardinalities.size());
    for (int r = 0; r < records; r++) {
        std::vector<int> row(static_cast<std::size_t>(n));
        for (int v = 0; v < n; v++) {
            const int card = cardinalities[static_cast<std::size_t>(v)];
            int largest = 0;
            for (int c : cardinalities) {
                largest = std::max(largest, c);
            }
            // The first rows set every variable to r modulo its cardinality, so every value occurs
            // only when records is at least the largest cardinality. E.g. cardinalities {2, 3}:
            // rows (0,0), (1,1), (0,2).
            if (r < largest) {
                row[v] = r % card;
            } else if (v > 0 && unit(random) < coupling) {
                row[v] = row[v - 1] % card;
            } else {
                row[v] = std::uniform_int_distribution<int>(0, card - 1)(random);
            }
        }
        data.rows.push_back(row);
    }
    // Number the values by first appearance, as a reader of the text does.
    for (int v = 0; v < n; v++) {
        std::map<int, int> renumber;
        for (std::vector<int> &row : data.rows) {
            std::map<int, int>::iterator it = renumber.find(row[v]);
            if (it == renumber.end()) {
                it = renumber.emplace(row[v], static_cast<int>(renumber.size())).first;
            }
            row[v] = it->second;
        }
    }
    return data;
}

std::vector<std::vector<std::string> > toText(const Data &data) {
    std::vector<std::vector<std::string> > text;
    for (const std::vector<int> &row : data.rows) {
        std::vector<std::string> fields;
        for (int value : row) {
            fields.push_back("v" + std::to_string(value));
        }
        text.push_back(fields);
    }
    return text;
}

std::map<std::vector<int>, std::vector<int> > cellCounts(const Data &data, int child,
                                                           const std::vector<int> &parents) {
    std::map<std::vector<int>, std::vector<int> > cells;
    for (const std::vector<int> &row : data.rows) {
        std::vector<int> configuration;
        for (int p : parents) {
            configuration.push_back(row[p]);
        }
        // operator[] makes an empty vector the first time a configuration appears, and the resize
        // gives it one zero per child value. With no parents every row falls into the single cell
        // keyed by the empty vector.
        std::vector<int> &counts = cells[configuration];
        counts.resize(static_cast<std::size_t>(data.cardinalities[child]), 0);
        counts[row[child]]++;
    }
    return cells;
}

std::map<std::vector<int>, int> jointCounts(const Data &data, const std::vector<int> &variables) {
    std::map<std::vector<int>, int> counts;
    for (const std::vector<int> &row : data.rows) {
        std::vector<int> values;
        for (int v : variables) {
            values.push_back(row[v]);
        }
        counts[values]++;
    }
    return counts;
}

double logLikelihood(const Data &data, int child, const std::vector<int> &parents) {
    double ll = 0;
    for (const auto &cell : cellCounts(data, child, parents)) {
        int total = 0;
        for (int c : cell.second) {
            total += c;
        }
        // Zero counts are skipped, since their term 0 ln 0 counts as 0. E.g. counts {3, 1}: 3
        // ln(3/4) + ln(1/4) ≈ -0.863 - 1.386 = -2.249.
        for (int c : cell.second) {
            if (c > 0) {
                ll += c * std::log(static_cast<double>(c) / total);
            }
        }
    }
    return ll;
}

double bic(const Data &data, int child, const std::vector<int> &parents) {
    // q covers every parent configuration, observed or not. E.g. a 3-valued child with two binary
    // parents has (3 - 1) * 4 = 8 parameters, a penalty of 4 ln N.
    double q = 1;
    for (int p : parents) {
        q *= data.cardinalities[p];
    }
    const double parameters = (data.cardinalities[child] - 1) * q;
    return logLikelihood(data, child, parents) -
           0.5 * std::log(static_cast<double>(data.records())) * parameters;
}

double bdeu(const Data &data, int child, const std::vector<int> &parents, double ess) {
    double q = 1;
    for (int p : parents) {
        q *= data.cardinalities[p];
    }
    const double r = data.cardinalities[child];
    const double aij = ess / q;
    const double aijk = ess / (q * r);
    double score = 0;
    // Visiting only observed cells is exact, because an unseen cell adds lgamma(aij) - lgamma(0 +
    // aij) = 0, and a zero count adds 0 the same way. E.g. ess 1, q 2, r 2: aij = 0.5, aijk =
    // 0.25.
    for (const auto &cell : cellCounts(data, child, parents)) {
        int total = 0;
        for (int c : cell.second) {
            total += c;
            score += std::lgamma(c + aijk) - std::lgamma(aijk);
        }
        score += std::lgamma(aij) - std::lgamma(total + aij);
    }
    return score;
}

double regretByDefinition(int n, int k) {
    if (k < 1) {
        return 0;
    }
    // Walk all count vectors of k non-negative entries summing to n.
    double total = 0;
    std::vector<int> counts(static_cast<std::size_t>(k), 0);
    // The last position takes whatever is left, so each composition of n into k parts is visited
    // once. E.g. n = 2, k = 2: (0,2), (1,1), (2,0) give 1 + 0.5 + 1 = 2.5; n = 0 gives 1.
    std::function<void(int, int)> fill = [&](int position, int left) {
        if (position == k - 1) {
            counts[position] = left;
            double term = std::lgamma(n + 1.0);
            for (int h : counts) {
                term -= std::lgamma(h + 1.0);
                if (h > 0) {
                    term += h * std::log(static_cast<double>(h) / n);
                }
            }
            total += std::exp(term);
            return;
        }
        for (int h = 0; h <= left; h++) {
            counts[position] = h;
            fill(position + 1, left - h);
        }
    };
    fill(0, n);
    return total;
}

namespace {

// Returns ln C(n, 2). Subtracting the largest term keeps each exp at most 1, so a large n cannot
// overflow. E.g. n = 2: ln(1 + 0.5 + 1) = ln 2.5.
double logBinaryRegret(int n) {
    if (n == 0) {
        return 0;
    }
    // Sum of exp(term_h) taken around the largest term.
    std::vector<double> terms;
    for (int h = 0; h <= n; h++) {
        double term = std::lgamma(n + 1.0) - std::lgamma(h + 1.0) - std::lgamma(n - h + 1.0);
        if (h > 0) {
            term += h * std::log(static_cast<double>(h) / n);
        }
        if (h < n) {
            term += (n - h) * std::log(static_cast<double>(n - h) / n);
        }
        terms.push_back(term);
    }
    const double top = *std::max_element(terms.begin(), terms.end());
    double sum = 0;
    for (double term : terms) {
        sum += std::exp(term - top);
    }
    return top + std::log(sum);
}

double logSum(double a, double b) {
    const double top = std::max(a, b);
    return top + std::log(std::exp(a - top) + std::exp(b - top));
}

} // namespace

double logRegret(int n, int k) {
    if (k == 1 || n == 0) {
        return 0;
    }
    // before and current hold ln C(n, m - 2) and ln C(n, m - 1); for k = 2 the loop does not run.
    // E.g. n = 2, k = 3: 2.5 + 2 / 1 * 1 = 4.5, the same as the definition's 3 * 1 + 3 * 0.5.
    double before = 0; // ln C(n, 1)
    double current = logBinaryRegret(n);
    for (int m = 3; m <= k; m++) {
        const double next = logSum(current, std::log(static_cast<double>(n) / (m - 2)) + before);
        before = current;
        current = next;
    }
    return current;
}

double fnml(const Data &data, int child, const std::vector<int> &parents) {
    double penalty = 0;
    for (const auto &cell : cellCounts(data, child, parents)) {
        int total = 0;
        for (int c : cell.second) {
            total += c;
        }
        // An unseen configuration would have total 0, and C(0, r) = 1 adds nothing, so skipping it
        // is exact.
        penalty += logRegret(total, data.cardinalities[child]);
    }
    return logLikelihood(data, child, parents) - penalty;
}

} // namespace scorereference
