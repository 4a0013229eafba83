// Plain counting, the yardstick of run_scorecalc.py: the BIC score of every
// parent set of every variable, up to a parent limit, each counted by one
// pass over all records into a dense array of cells. No tree, no sharing
// between parent sets, one thread.
//
// usage: plain_counting DATA.csv LIMIT [--header] [--check PSS]
//
// The parent limit is taken as scorecalc takes it for BIC (a limit below 1 or
// above n means n - 1; then at most ln(2N / ln N)). Values are numbered per
// column in order of first appearance. Prints the number of parent sets
// scored and the sum of their scores. With --check, after the scoring, every
// score line of the pss file is looked up among the computed scores and the
// sums and the largest difference are printed ("check: ..."); a parent set
// missing from the computed ones ends the run with status 1.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// One data set in memory: each record takes n = cardinalities.size() bytes of rows, so field v of
// record i is rows[i * n + v]. Scorer reads it through a reference, so it must outlive the scorer.
struct Data {
    std::vector<std::string> names;
    // Per column, the number of distinct values seen in the records; the indices in rows run from
    // 0 to cardinality - 1.
    std::vector<int> cardinalities;
    // Value indices, one byte per field, record after record.
    std::vector<std::uint8_t> rows;
    // Records read; a header line is not counted.
    int records = 0;
};

// Strips the characters of `blank` from both ends; a line of nothing but blanks becomes the empty
// string.
std::string trim(const std::string &s) {
    const char *blank = " \t\r\n\v\f";
    const std::string::size_type first = s.find_first_not_of(blank);
    if (first == std::string::npos) {
        return "";
    }
    // The length is last index - first index + 1; "  ab " gives first 2 and last 3, so "ab".
    return s.substr(first, s.find_last_not_of(blank) - first + 1);
}

// Splits on every comma, with no quoting. "a,,b" gives three fields, a trailing comma gives an
// empty last field, and an empty line gives one empty field.
std::vector<std::string> split(const std::string &line) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type comma = line.find(',', start);
        // When no comma is left, comma - start is huge and substr takes the rest of the line; that
        // is the last field.
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// The first line fixes the column count. With header, its fields become the names and it is not a
// record; without header, the names are V0, V1, ... and that line is also read as data. Every
// failure prints a message and exits with status 1.
Data readData(const std::string &path, bool header) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    Data data;
    // Per column, the map from value text to index.
    std::vector<std::unordered_map<std::string, int> > values;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = split(trim(line));
        if (first) {
            values.resize(fields.size());
            data.cardinalities.assign(fields.size(), 0);
            for (std::size_t v = 0; v < fields.size(); v++) {
                data.names.push_back(header ? fields[v] : "V" + std::to_string(v));
            }
            first = false;
            if (header) {
                continue;
            }
        }
        // A blank line becomes one empty field, so with more than one column it stops the run
        // here. The number printed counts records, not file lines.
        if (fields.size() != values.size()) {
            std::fprintf(stderr, "ragged line %d\n", data.records + 1);
            std::exit(1);
        }
        for (std::size_t v = 0; v < fields.size(); v++) {
            // The index argument is the map size before insertion, so a new value gets the next
            // index. A repeated value keeps its first index, because emplace does not overwrite.
            auto found = values[v].emplace(fields[v], static_cast<int>(values[v].size()));
            // Checked after insertion: 256 distinct values fit the byte indices 0..255, and the
            // 257th stops the run.
            if (values[v].size() > 256) {
                std::fprintf(stderr, "more than 256 values in column %zu\n", v);
                std::exit(1);
            }
            data.rows.push_back(static_cast<std::uint8_t>(found.first->second));
        }
        data.records++;
    }
    // A column with no records (header only) keeps cardinality 0.
    for (std::size_t v = 0; v < values.size(); v++) {
        data.cardinalities[v] = static_cast<int>(values[v].size());
    }
    return data;
}

int parentLimit(int limit, int n, int N) {
    if (limit < 1 || limit > n) {
        limit = n - 1;
    }
    if (N >= 2) {
        // Worked: N = 1000 gives ln(2000 / 6.908) = ln 289.5 = 5.67, so cap 5; with n = 10 and
        // limit 0, the limit becomes 9 and then 5. The cap is skipped for N below 2, where ln N is
        // 0 or undefined.
        const int cap = static_cast<int>(std::log(2.0 * N / std::log(static_cast<double>(N))));
        if (cap < limit) {
            limit = cap;
        }
    }
    return limit;
}

class Scorer {
public:
    // nLogN[i] = i ln i for every count 0..N, with entry 0 left at 0 for the 0 ln 0 limit, so
    // score takes no logarithm per cell. The penalty is half of ln N.
    explicit Scorer(const Data &data)
        : data(data), nLogN(static_cast<std::size_t>(data.records) + 1, 0.0),
          penalty(0.5 * std::log(static_cast<double>(data.records))) {
        for (int i = 1; i <= data.records; i++) {
            nLogN[static_cast<std::size_t>(i)] = i * std::log(static_cast<double>(i));
        }
    }

    // BIC of `child` given `parents`.
    double score(int child, const std::vector<int> &parents) {
        // Adds N_jk ln N_jk over configurations j and child values k, less N_j ln N_j per
        // configuration; that is the log-likelihood sum N_jk ln(N_jk / N_j). It then subtracts 0.5
        // ln N (r - 1) q, where q counts every parent configuration, seen or not.
        const int N = data.records;
        const int n = static_cast<int>(data.cardinalities.size());
        const std::uint32_t r = static_cast<std::uint32_t>(data.cardinalities[child]);
        // Cell = child value + r * configuration, the lowest parent fastest.
        const int m = static_cast<int>(parents.size());
        // Room for 64 strides; forEachParentSet passes at most n - 1 parents, and main allows at
        // most 64 variables.
        std::uint32_t stride[64];
        std::uint64_t q = 1;
        for (int i = 0; i < m; i++) {
            // Worked: r = 3 with parents of cardinality 2 and 4 gives strides 3 and 6, q = 8 and
            // 24 cells. Child 2 with parents 1 and 3 lands in cell 2 + 3 + 18 = 23, the last one.
            stride[i] = static_cast<std::uint32_t>(r * q);
            q *= static_cast<std::uint64_t>(data.cardinalities[parents[static_cast<std::size_t>(i)]]);
        }
        const std::size_t cells = static_cast<std::size_t>(q * r);
        // The buffer only grows and is shared by all calls. It must be all zero on entry, which
        // the clearing at the end of each call keeps true.
        if (counts.size() < cells) {
            counts.resize(cells, 0);
        }
        // One pass over the records.
        const std::uint8_t *record = data.rows.data();
        for (int i = 0; i < N; i++, record += n) {
            std::uint32_t cell = record[child];
            for (int j = 0; j < m; j++) {
                cell += stride[j] * record[parents[static_cast<std::size_t>(j)]];
            }
            counts[cell]++;
        }
        double ll = 0;
        // Row j holds the r child counts of configuration j. With no parents, q is 1 and the
        // single row holds the child's marginal counts.
        for (std::size_t j = 0; j < q; j++) {
            std::uint32_t *row = counts.data() + j * r;
            std::uint32_t nj = 0;
            for (std::uint32_t k = 0; k < r; k++) {
                nj += row[k];
                ll += nLogN[row[k]];
                // Zeroing each cell as it is read leaves the buffer clean for the next call, so no
                // separate pass over it is needed.
                row[k] = 0;
            }
            // An unseen configuration has nj = 0 and adds nothing, since nLogN[0] is 0.
            ll -= nLogN[nj];
        }
        return ll - penalty * static_cast<double>(r - 1) * static_cast<double>(q);
    }

private:
    // Borrowed; nLogN and penalty are built from it.
    const Data &data;
    std::vector<double> nLogN;
    std::vector<std::uint32_t> counts;
    double penalty;
};

// Bit p stands for variable p, so a set gives the same mask in any order. p must be below 64,
// which main's variable limit keeps.
std::uint64_t maskOf(const std::vector<int> &parents) {
    std::uint64_t mask = 0;
    for (int p : parents) {
        mask |= std::uint64_t(1) << p;
    }
    return mask;
}

// Calls visit(parents) for every set of at most `limit` variables other than
// `child`, by size.
template <class Visit> void forEachParentSet(int n, int child, int limit, Visit &&visit) {
    // others holds the n - 1 possible parents in ascending index, so every parents vector comes
    // out ascending.
    std::vector<int> others;
    for (int v = 0; v < n; v++) {
        if (v != child) {
            others.push_back(v);
        }
    }
    const int m = static_cast<int>(others.size());
    // Sizes run from 0 to min(limit, n - 1). Size 0 visits the empty set once: i starts at -1, so
    // the loop breaks after the first visit.
    for (int k = 0; k <= limit && k <= m; k++) {
        // pick holds k strictly increasing positions into others, starting at the first k.
        std::vector<int> pick(static_cast<std::size_t>(k));
        for (int i = 0; i < k; i++) {
            pick[static_cast<std::size_t>(i)] = i;
        }
        std::vector<int> parents(static_cast<std::size_t>(k));
        for (;;) {
            for (int i = 0; i < k; i++) {
                parents[static_cast<std::size_t>(i)] = others[static_cast<std::size_t>(pick[static_cast<std::size_t>(i)])];
            }
            visit(parents);
            int i = k - 1;
            // Finds the rightmost position still below its largest value, m - k + i. Worked with m
            // = 4, k = 2: {0,1}, {0,2}, {0,3}; position 1 is then at 3 = 4 - 2 + 1, so position 0
            // moves to 1 and position 1 resets to 2, giving {1,2}, {1,3}, {2,3}.
            while (i >= 0 && pick[static_cast<std::size_t>(i)] == m - k + i) {
                i--;
            }
            // When every position is at its maximum, the last combination of this size has been
            // visited.
            if (i < 0) {
                break;
            }
            pick[static_cast<std::size_t>(i)]++;
            for (int j = i + 1; j < k; j++) {
                pick[static_cast<std::size_t>(j)] = pick[static_cast<std::size_t>(j - 1)] + 1;
            }
        }
    }
}

// Scores of one variable's parent sets, by parent set as a bit mask.
typedef std::vector<std::pair<std::uint64_t, double> > ScoreList;

// Loads the computed scores into one map per variable, keyed by mask, then walks the pss file. VAR
// selects a variable by name; META lines and lines before the first VAR are skipped; every other
// line is a score followed by parent names. Returns main's exit status.
int check(const std::string &pss, const Data &data, const std::vector<ScoreList> &lists) {
    std::vector<std::unordered_map<std::uint64_t, double> > scores(lists.size());
    for (std::size_t v = 0; v < lists.size(); v++) {
        scores[v].insert(lists[v].begin(), lists[v].end());
    }
    std::ifstream in(pss);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", pss.c_str());
        return 1;
    }
    // With repeated column names, the last column wins.
    std::unordered_map<std::string, int> indexOf;
    for (std::size_t v = 0; v < data.names.size(); v++) {
        indexOf[data.names[v]] = static_cast<int>(v);
    }
    int variable = -1;
    long lines = 0;
    double pssSum = 0, ownSum = 0, largest = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) {
            continue;
        }
        if (first == "VAR") {
            std::string name;
            words >> name;
            // at() throws std::out_of_range for a name not in the data, which is not caught.
            variable = indexOf.at(name);
            continue;
        }
        if (first == "META" || variable < 0) {
            continue;
        }
        // stod throws when the first word is not a number.
        const double value = std::stod(first);
        std::vector<int> parents;
        std::string name;
        while (words >> name) {
            parents.push_back(indexOf.at(name));
        }
        const auto &own = scores[static_cast<std::size_t>(variable)];
        // Matching by mask ignores the order of the parent names in the file.
        const auto found = own.find(maskOf(parents));
        if (found == own.end()) {
            std::fprintf(stderr, "check: a parent set of %s in the pss file was not scored\n",
                         data.names[static_cast<std::size_t>(variable)].c_str());
            return 1;
        }
        pssSum += value;
        ownSum += found->second;
        // The difference is relative to the pss value, but the denominator is at least 1, so below
        // magnitude 1 it is an absolute difference. For example, -200 against -200.5 gives 0.0025.
        const double difference = std::fabs(value - found->second) / std::max(1.0, std::fabs(value));
        largest = std::max(largest, difference);
        lines++;
    }
    std::printf("check: %ld score lines, pss sum %.3f, plain sum %.3f, largest relative difference %.3g\n",
                lines, pssSum, ownSum, largest);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DATA.csv LIMIT [--header] [--check PSS]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    // A non-numeric limit reads as 0, which parentLimit turns into n - 1 before the cap.
    int limit = std::atoi(argv[2]);
    bool header = false;
    std::string pss;
    for (int i = 3; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--header") {
            header = true;
        } else if (a == "--check" && i + 1 < argc) {
            pss = argv[++i];
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    // The clock starts before reading, so the printed time includes parsing the file.
    const auto start = std::chrono::steady_clock::now();
    const Data data = readData(path, header);
    const int n = static_cast<int>(data.cardinalities.size());
    limit = parentLimit(limit, n, data.records);
    // Masks and strides cannot hold more than 64 variables.
    if (n > 64) {
        std::fprintf(stderr, "at most 64 variables\n");
        return 1;
    }

    // One scorer serves all variables, so its counts buffer is reused by every call.
    Scorer scorer(data);
    std::vector<ScoreList> scores(static_cast<std::size_t>(n));
    long sets = 0;
    double sum = 0;
    for (int child = 0; child < n; child++) {
        forEachParentSet(n, child, limit, [&](const std::vector<int> &parents) {
            const double s = scorer.score(child, parents);
            sets++;
            sum += s;
            // Each child's list follows the enumeration order: by size, then lexicographic.
            scores[static_cast<std::size_t>(child)].emplace_back(maskOf(parents), s);
        });
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("records %d, variables %d, parent limit %d, parent sets %ld, score sum %.3f, %.3f s\n",
                data.records, n, limit, sets, sum, seconds);
    // The check runs after the time is taken, so its cost is not in the printed seconds.
    return pss.empty() ? 0 : check(pss, data, scores);
}
