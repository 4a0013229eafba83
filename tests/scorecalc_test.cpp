// scorecalc end to end: its command line and printed lines, the pss file
// against the independent score reference, the h file, the worker threads,
// the output files and their failures, bad data, and the road on to the
// search programs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "scoring/ScoreCache.h"
#include "support/ScoreReference.h"
#include "support/SearchChecker.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

RunResult scorecalc(const TempDir &dir, const std::vector<std::string> &args) {
    return runProgram("scorecalc", args, dir.path());
}

// The data set as CSV text, with a header line when names are given.
std::string csvText(const scorereference::Data &data, const std::vector<std::string> &names = {}) {
    std::string text;
    std::vector<std::vector<std::string> > rows = scorereference::toText(data);
    if (!names.empty()) {
        rows.insert(rows.begin(), names);
    }
    for (const std::vector<std::string> &row : rows) {
        for (std::size_t i = 0; i < row.size(); i++) {
            text += (i ? "," : "") + row[i];
        }
        text += "\n";
    }
    return text;
}

// One block of a pss file as written.
struct Block {
    std::string var;    // "VAR <name>"
    std::string arity;  // "META arity=<k>"
    std::string values; // "META values=<v> <v> "
    std::vector<std::string> scoreLines;
};

// Splits a pss text into its seven header lines and its blocks; each block
// must end with an empty line.
bool splitPss(const std::string &text, std::vector<std::string> &header, std::vector<Block> &blocks) {
    std::vector<std::string> all = splitLines(text);
    if (all.size() < 7 || text.empty() || text.back() != '\n') {
        return false;
    }
    header.assign(all.begin(), all.begin() + 7);
    std::size_t i = 7;
    while (i < all.size()) {
        if (i + 3 > all.size()) {
            return false;
        }
        Block b;
        b.var = all[i++];
        b.arity = all[i++];
        b.values = all[i++];
        while (i < all.size() && !all[i].empty()) {
            b.scoreLines.push_back(all[i++]);
        }
        if (i == all.size()) {
            return false; // no empty line closes the block
        }
        i++;
        blocks.push_back(b);
    }
    return true;
}

// A score line: "%f " then "<name> " per parent.
bool splitScoreLine(const std::string &line, double &score, std::string &parents) {
    static const std::regex form("(-?[0-9]+\\.[0-9]{6}) ((?:[^ ]+ )*)");
    std::smatch m;
    if (!std::regex_match(line, m, form)) {
        return false;
    }
    score = std::stod(m[1].str());
    parents = m[2].str();
    return true;
}

// Every parent set of `child` among n variables with at most `limit`
// members, by size and then by the members' indices, as index lists.
std::vector<std::vector<int> > orderedParentSets(int n, int child, int limit) {
    std::vector<std::vector<int> > sets;
    for (unsigned mask = 0; mask < (1u << n); mask++) {
        std::vector<int> set;
        for (int i = 0; i < n; i++) {
            if (mask & (1u << i)) {
                set.push_back(i);
            }
        }
        if (!(mask & (1u << child)) && static_cast<int>(set.size()) <= limit) {
            sets.push_back(set);
        }
    }
    std::sort(sets.begin(), sets.end(), [](const std::vector<int> &a, const std::vector<int> &b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return sets;
}

Set setOf(int n, const std::vector<int> &members) {
    Set set(static_cast<std::size_t>(n));
    for (int m : members) {
        set.set(static_cast<std::size_t>(m));
    }
    return set;
}

std::string namesOf(const std::vector<int> &set, const std::vector<std::string> &names) {
    std::string s;
    for (int p : set) {
        s += names[static_cast<std::size_t>(p)] + " ";
    }
    return s;
}

// Single-precision tolerance of a score over N records, plus the six
// printed decimals.
double tolerance(int records, double reference) {
    const double largest = records * std::log(static_cast<double>(records > 1 ? records : 2));
    return 16 * FLT_EPSILON * (largest + std::fabs(reference)) + 1e-6;
}

// The h-file entries, in double precision, straight from the counts (an
// empty count taken as 1), with each feature's mutual information.
std::string expectedHFile(const scorereference::Data &data, std::vector<double> &mi) {
    const int n = data.variables();
    const int C = n - 1;
    const double N = data.records();
    std::string h;
    mi.clear();
    for (int a = 0; a < n - 1; a++) {
        double sum = 0;
        for (int c = 0; c < data.cardinalities[C]; c++) {
            for (int x = 0; x < data.cardinalities[a]; x++) {
                int nc = 0, nx = 0, ncx = 0;
                for (const std::vector<int> &row : data.rows) {
                    nc += row[C] == c;
                    nx += row[a] == x;
                    ncx += row[C] == c && row[a] == x;
                }
                const double p = std::max(ncx, 1) / N;
                sum += p * std::log(p / (std::max(nc, 1) / N * (std::max(nx, 1) / N)));
            }
        }
        mi.push_back(sum);
        h += std::to_string(sum >= 0.0003 ? data.cardinalities[a] : -1) + ",";
    }
    return h + "-1\n";
}

double referenceScore(const std::string &function, const scorereference::Data &data, int child,
                      const std::vector<int> &parents) {
    if (function == "BIC") {
        return scorereference::bic(data, child, parents);
    }
    if (function == "fNML") {
        return scorereference::fnml(data, child, parents);
    }
    return scorereference::bdeu(data, child, parents, 1.0);
}

// The score lines of every variable read into (parents text -> score).
std::vector<std::map<std::string, double> > scoresByVariable(const std::vector<Block> &blocks) {
    std::vector<std::map<std::string, double> > result;
    for (const Block &b : blocks) {
        std::map<std::string, double> scores;
        for (const std::string &line : b.scoreLines) {
            double score;
            std::string parents;
            EXPECT_TRUE(splitScoreLine(line, score, parents)) << line;
            scores[parents] = score;
        }
        result.push_back(scores);
    }
    return result;
}

// The members of a parents text ("A B ") as a set of names.
std::set<std::string> memberNames(const std::string &parents) {
    std::set<std::string> names;
    std::istringstream in(parents);
    std::string name;
    while (in >> name) {
        names.insert(name);
    }
    return names;
}

// A score problem for the search checker, from a pss file read back through
// the score cache.
ScoreProblem problemFromCache(const scoring::ScoreCache &cache) {
    ScoreProblem p;
    p.n = cache.getVariableCount();
    for (int v = 0; v < p.n; v++) {
        p.names.push_back(cache.getNetwork()->get(v)->name);
        p.cardinalities.push_back(cache.getNetwork()->getCardinality(v));
        std::vector<std::pair<Set, float> > sets;
        for (const auto &entry : *cache.getScores(v)) {
            sets.push_back(entry);
        }
        // A fixed order, so ties among equal costs break the same way.
        std::sort(sets.begin(), sets.end(), [](const std::pair<Set, float> &a, const std::pair<Set, float> &b) {
            return a.second != b.second ? a.second < b.second : a.first < b.first;
        });
        p.sets.push_back(sets);
    }
    return p;
}

const char *const settingsDefaults =
    "Bremwick, Score Calculator\n"
    "Input file: 'data.csv'\n"
    "Output file: 'out.pss'\n"
    "h file: 'out.h'\n"
    "Delimiter: ','\n"
    "Constraints file: ''\n"
    "r_min: '5'\n"
    "Scoring function: 'BIC'\n"
    "ESS: '1.000000'\n"
    "Maximum parents: '0'\n"
    "Threads: '1'\n"
    "Running time (per variable): '-1'\n"
    "Has header: 'false'\n"
    "Enable end-of-scoring pruning: 'true'\n"
    "Enable deCampos-style pruning (experimental for BDeu): 'False'\n"
    "Parsing input file.\n"
    "Initializing data specifications.\n"
    "recordFile.getRecords()[0].size(): 2\n"
    "Creating AD-tree.\n"
    "recordFile.size() = 4\n";

const char *const dependentPair = "a,y\na,y\nb,n\nb,n\n";

} // namespace

// ------------------------------------------------------------ command line

TEST(Scorecalc, HelpAndNoArgumentsPrintTheDescription) {
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, std::vector<std::string>{"--help"},
                                                 std::vector<std::string>{"a.csv", "-h"}}) {
        TempDir dir;
        RunResult run = scorecalc(dir, args);
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ(0u, run.out.find("Compute the scores for a csv file.  Example usage: ")) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("scorecalc iris.csv iris.pss:\n")) << run.out;
        for (const char *entry : {"--input ", "--output ", "--h_file ", "-c [ --constraints ] arg",
                                  "-m [ --rMin ] arg (=5)", "-f [ --function ] arg (=BIC)",
                                  "-e [ --ess ] arg (=1)", "-p [ --maxParents ] arg (=0)",
                                  "-u [ --threads ] arg (=1)", "-r [ --time ] arg (=-1)",
                                  "-s [ --hasHeader ]", "-o [ --doNotPrune ]", "--enableDeCamposPruning",
                                  "-t [ --timeFile ] arg", "-h [ --help ]", "時間計測のファイル名指定どうぞ",
                                  "This flag has no effect for BIC or fNML."}) {
            EXPECT_NE(std::string::npos, run.out.find(entry)) << entry << "\n" << run.out;
        }
        EXPECT_EQ(std::vector<std::string>{}, dir.list());
    }
}

TEST(Scorecalc, SettingsLines) {
    struct Case {
        const char *name;
        std::vector<std::string> options;
        std::vector<std::string> lines; // replacements of default lines
    } cases[] = {
        {"defaults", {}, {}},
        {"no threads", {"-u", "0"}, {"Threads: '1'"}},
        {"negative threads", {"--threads", "-3"}, {"Threads: '1'"}},
        {"every option",
         {"-f", "BDeu", "-e", "0.5", "-p", "7", "-m", "3", "-u", "2", "-r", "9", "-o",
          "--enableDeCamposPruning", "-c", "cons.txt"},
         {"Scoring function: 'BDeu'", "ESS: '0.500000'", "Maximum parents: '7'", "r_min: '3'", "Threads: '2'",
          "Running time (per variable): '9'", "Enable end-of-scoring pruning: 'False'",
          "Enable deCampos-style pruning (experimental for BDeu): 'true'", "Constraints file: 'cons.txt'"}},
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("data.csv", dependentPair);
        dir.write("cons.txt", "");
        std::vector<std::string> args = {"data.csv", "out.pss", "out.h"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = scorecalc(dir, args);
        ASSERT_EQ(0, run.status) << c.name << run.err;
        std::string expected = settingsDefaults;
        for (const std::string &line : c.lines) {
            const std::string key = line.substr(0, line.find(": '") + 3);
            std::string::size_type k = expected.find("\n" + key) + 1;
            expected.replace(k, expected.find('\n', k) - k, line);
        }
        EXPECT_EQ(0u, run.out.find(expected)) << c.name << "\n" << run.out;
    }
}

TEST(Scorecalc, HasHeaderNamesTheVariables) {
    TempDir dir;
    dir.write("data.csv", std::string("Feature,Class\n") + dependentPair);
    RunResult run = scorecalc(dir, {"data.csv", "out.pss", "out.h", "-s"});
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_NE(std::string::npos,
              run.out.find("Has header: 'true'\n")) << run.out;
    EXPECT_NE(std::string::npos,
              run.out.find("Assigning variable name: Feature\nAssigning variable name: Class\n"))
        << run.out;
    const std::string pss = readFile(dir.file("out.pss"));
    EXPECT_NE(std::string::npos, pss.find("\nMETA num_records=4\n")) << pss;
    EXPECT_NE(std::string::npos, pss.find("\n\nVAR Feature\nMETA arity=2\nMETA values=a b \n")) << pss;
    EXPECT_NE(std::string::npos, pss.find(" Class \n")) << pss;
}

TEST(Scorecalc, TimeFileAndTimeLine) {
    TempDir dir;
    dir.write("data.csv", dependentPair);
    for (int run = 0; run < 2; run++) {
        RunResult r = scorecalc(dir, {"data.csv", "out.pss", "out.h", "-t", "times.txt"});
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_NE(std::string::npos, r.out.find("variable_0 mi = 0.693147\ntime: ")) << r.out;
    }
    const std::string times = maskTimes(readFile(dir.file("times.txt")));
    const std::string entry = " # wall, # user + # system = # CPU (#)\n\n";
    EXPECT_EQ(entry + entry, times);

    // "null" and the default name write no time file.
    TempDir other;
    other.write("data.csv", dependentPair);
    ASSERT_EQ(0, scorecalc(other, {"data.csv", "out.pss", "out.h", "-t", "null"}).status);
    ASSERT_EQ(0, scorecalc(other, {"data.csv", "out.pss", "out.h"}).status);
    EXPECT_EQ((std::vector<std::string>{"data.csv", "out.h", "out.pss"}), other.list());
}

// ------------------------------------------------------------ the pss file

// Every parent set up to the limit, in the fixed order, with the reference
// score; the header exactly; the h file exactly; and the file reads back
// through the score cache.
TEST(Scorecalc, GoldenFileAgainstTheReference) {
    const scorereference::Data data = scorereference::randomData(17, {2, 3, 2, 3}, 60, 0.6);
    const std::vector<std::string> names = {"A", "B", "C", "Class"};
    const int n = data.variables();
    std::vector<double> mi;
    const std::string expectedH = expectedHFile(data, mi);
    for (const std::string function : {"BIC", "BDeu", "fNML"}) {
        SCOPED_TRACE(function);
        TempDir dir;
        dir.write("data.csv", csvText(data, names));
        RunResult run = scorecalc(dir, {"data.csv", "out.pss", "out.h", "-s", "-o", "-f", function});
        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_EQ(0u, occurrences(run.out, "Size after pruning"));

        std::string lower = function;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        const std::string pss = readFile(dir.file("out.pss"));
        std::vector<std::string> header;
        std::vector<Block> blocks;
        ASSERT_TRUE(splitPss(pss, header, blocks)) << pss;
        // 60 records: BIC caps the limit of 3 at ln(120 / ln 60) = 3.38.
        EXPECT_EQ((std::vector<std::string>{"META pss_version = 0.1", "META input_file=data.csv",
                                            "META num_records=60", "META parent_limit=3",
                                            "META score_type=" + lower, "META ess=1", ""}),
                  header);
        ASSERT_EQ(static_cast<std::size_t>(n), blocks.size());
        for (int v = 0; v < n; v++) {
            const Block &b = blocks[static_cast<std::size_t>(v)];
            EXPECT_EQ("VAR " + names[v], b.var);
            EXPECT_EQ("META arity=" + std::to_string(data.cardinalities[v]), b.arity);
            std::string values = "META values=";
            for (int k = 0; k < data.cardinalities[v]; k++) {
                values += "v" + std::to_string(k) + " ";
            }
            EXPECT_EQ(values, b.values);
            const std::vector<std::vector<int> > sets = orderedParentSets(n, v, 3);
            ASSERT_EQ(sets.size(), b.scoreLines.size()) << v;
            for (std::size_t i = 0; i < sets.size(); i++) {
                double score;
                std::string parents;
                ASSERT_TRUE(splitScoreLine(b.scoreLines[i], score, parents)) << b.scoreLines[i];
                EXPECT_EQ(namesOf(sets[i], names), parents) << v;
                const double expected = referenceScore(function, data, v, sets[i]);
                EXPECT_NEAR(score, expected, tolerance(60, expected)) << v << ": " << parents;
            }
        }
        EXPECT_EQ(expectedH, readFile(dir.file("out.h")));
        for (int a = 0; a < n - 1; a++) {
            std::string::size_type k = run.out.find("variable_" + std::to_string(a) + " mi = ");
            ASSERT_NE(std::string::npos, k) << run.out;
            const double printed = std::atof(run.out.c_str() + run.out.find("= ", k) + 2);
            EXPECT_NEAR(printed, mi[a], 1e-5 * std::max(1.0, mi[a])) << a;
        }

        // The round trip: the score cache holds every line as a cost.
        scoring::ScoreCache cache;
        cache.read(dir.file("out.pss"));
        EXPECT_EQ("data.csv", cache.metaInformation.at("input_file"));
        EXPECT_EQ(lower, cache.metaInformation.at("score_type"));
        ASSERT_EQ(n, cache.getVariableCount());
        const std::vector<std::map<std::string, double> > scores = scoresByVariable(blocks);
        for (int v = 0; v < n; v++) {
            const datastructures::Variable *variable = cache.getNetwork()->get(v);
            EXPECT_EQ(names[v], variable->name);
            EXPECT_EQ(data.cardinalities[v], cache.getNetwork()->getCardinality(v));
            const scoring::ScoreMap &map = *cache.getScores(v);
            ASSERT_EQ(scores[v].size(), map.size());
            for (const std::vector<int> &set : orderedParentSets(n, v, 3)) {
                scoring::ScoreMap::const_iterator found = map.find(setOf(n, set));
                ASSERT_NE(map.end(), found);
                EXPECT_EQ(static_cast<float>(-scores[v].at(namesOf(set, names))), found->second);
            }
        }
    }
}

// FNV-1a of a text, for comparing a file with one written before.
std::uint64_t fingerprint(const std::string &text) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char c : text) {
        hash = (hash ^ c) * 0x100000001b3u;
    }
    return hash;
}

// The scores are single-precision sums in a fixed order, so a change in how
// the counts are gathered or added can move their last bits. On real data
// (tests/data/vehicle.csv, 846 records, 19 variables) the files must stay
// exactly those the earlier version of scorecalc wrote (their fingerprints
// below), whatever the number of workers and whatever rMin shapes the tree.
TEST(Scorecalc, RealDataFilesStayExactlyAsWrittenBefore) {
    struct Case {
        std::vector<std::string> options;
        std::uint64_t pss;
    } cases[] = {
        {{"-f", "BIC", "-p", "3"}, 0xa1d97076ce547353u},
        {{"-f", "BDeu", "-e", "10", "-p", "3"}, 0x14073cab3068a313u},
        {{"-f", "fNML", "-p", "2"}, 0x6bd051746e4c6545u},
    };
    const std::vector<std::vector<std::string> > runs = {
        {"-u", "1", "-m", "5"}, {"-u", "2", "-m", "1"}, {"-u", "8", "-m", "50"}, {"-u", "3", "-m", "1000"}};
    TempDir dir;
    dir.write("vehicle.csv", readFile(dataFile("vehicle.csv")));
    for (const Case &c : cases) {
        for (const std::vector<std::string> &run : runs) {
            std::vector<std::string> args = {"vehicle.csv", "out.pss", "out.h", "-s"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.insert(args.end(), run.begin(), run.end());
            std::string label;
            for (const std::string &arg : args) {
                label += arg + " ";
            }
            const RunResult result = scorecalc(dir, args);
            ASSERT_EQ(0, result.status) << label << result.err;
            EXPECT_EQ(c.pss, fingerprint(readFile(dir.file("out.pss")))) << label;
            EXPECT_EQ("3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,-1\n", readFile(dir.file("out.h"))) << label;
        }
    }
}

// With end-of-scoring pruning a set stays exactly when no stored subset
// scores at least as well; the kept lines are those of the full file.
TEST(Scorecalc, PruningKeepsExactlyTheUndominatedSets) {
    const scorereference::Data data = scorereference::randomData(23, {2, 3, 2, 2, 3}, 80, 0.5);
    for (const std::string function : {"BIC", "BDeu", "fNML"}) {
        SCOPED_TRACE(function);
        TempDir dir;
        dir.write("data.csv", csvText(data));
        RunResult all = scorecalc(dir, {"data.csv", "all.pss", "all.h", "-o", "-f", function});
        RunResult pruned = scorecalc(dir, {"data.csv", "pruned.pss", "pruned.h", "-f", function});
        ASSERT_EQ(0, all.status) << all.err;
        ASSERT_EQ(0, pruned.status) << pruned.err;
        EXPECT_EQ(5u, occurrences(pruned.out, "Size after pruning"));
        std::vector<std::string> headerAll, headerPruned;
        std::vector<Block> blocksAll, blocksPruned;
        ASSERT_TRUE(splitPss(readFile(dir.file("all.pss")), headerAll, blocksAll));
        ASSERT_TRUE(splitPss(readFile(dir.file("pruned.pss")), headerPruned, blocksPruned));
        EXPECT_EQ(headerAll, headerPruned);
        const std::vector<std::map<std::string, double> > full = scoresByVariable(blocksAll);
        const std::vector<std::map<std::string, double> > kept = scoresByVariable(blocksPruned);
        ASSERT_EQ(full.size(), kept.size());
        int checked = 0;
        for (std::size_t v = 0; v < full.size(); v++) {
            for (const auto &set : full[v]) {
                const std::set<std::string> members = memberNames(set.first);
                bool dominated = false;
                bool nearTie = false;
                for (const auto &other : full[v]) {
                    const std::set<std::string> sub = memberNames(other.first);
                    if (sub.size() >= members.size() ||
                        !std::includes(members.begin(), members.end(), sub.begin(), sub.end())) {
                        continue;
                    }
                    nearTie = nearTie || std::fabs(other.second - set.second) <= 2e-6;
                    dominated = dominated || other.second >= set.second;
                }
                if (nearTie) {
                    continue; // the printed digits cannot settle it
                }
                checked++;
                std::map<std::string, double>::const_iterator found = kept[v].find(set.first);
                EXPECT_EQ(!dominated, found != kept[v].end()) << v << ": " << set.first;
                if (found != kept[v].end()) {
                    EXPECT_EQ(set.second, found->second);
                }
            }
            EXPECT_LE(kept[v].size(), full[v].size());
        }
        EXPECT_GT(checked, 40);
    }
}

TEST(Scorecalc, MutualInformationSelection) {
    struct Case {
        const char *name;
        const char *csv;
        const char *miLines; // every "variable_" line
        const char *hFile;
    } cases[] = {
        // Cells (y, a) and (n, b) add 0.5 ln 2 each; the empty cells, taken
        // as one record, add 0.25 ln 1.
        {"dependent", dependentPair, "variable_0 mi = 0.693147\n", "2,-1\n"},
        {"independent", "a,y\nb,y\na,n\nb,n\n", "variable_0 mi = 0\n", "-1,-1\n"},
        // The empty cells (y, b) and (n, a), taken as one record, add
        // 0.25 ln(4/3) each: 0.75 ln(4/3) + 2 x 0.25 ln(4/3) + 0.25 ln 4.
        {"empty cells count", "a,y\na,y\na,y\nb,n\n", "variable_0 mi = 0.706176\n", "2,-1\n"},
        // Two features, both marked; the second gains from its empty cell.
        {"two features", "a,p,y\na,p,y\nb,p,n\nb,q,n\n", "variable_0 mi = 0.693147\nvariable_1 mi = 0.389048\n",
         "2,2,-1\n"},
        {"class only", "y\nn\ny\n", "", "-1\n"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("data.csv", c.csv);
        RunResult run = scorecalc(dir, {"data.csv", "out.pss", "out.h"});
        ASSERT_EQ(0, run.status) << c.name << run.err;
        std::string printed;
        for (const std::string &line : splitLines(run.out)) {
            if (line.compare(0, 9, "variable_") == 0) {
                printed += line + "\n";
            }
        }
        EXPECT_EQ(c.miLines, printed) << c.name;
        EXPECT_EQ(c.hFile, readFile(dir.file("out.h"))) << c.name;
    }

    // The class alone: one block holding the empty set only.
    TempDir dir;
    dir.write("data.csv", "y\nn\ny\n");
    ASSERT_EQ(0, scorecalc(dir, {"data.csv", "out.pss", "out.h"}).status);
    const std::string pss = readFile(dir.file("out.pss"));
    EXPECT_TRUE(std::regex_match(pss, std::regex("META pss_version = 0.1\nMETA input_file=data.csv\n"
                                                 "META num_records=3\nMETA parent_limit=0\n"
                                                 "META score_type=bic\nMETA ess=1\n\nVAR Variable_0\n"
                                                 "META arity=2\nMETA values=y n \n-[0-9]+\\.[0-9]{6} \n\n")))
        << pss;
}

TEST(Scorecalc, ParentLimitInTheHeader) {
    struct Case {
        const char *function;
        const char *limit;
        int records;
        int variables;
        int expected;
    } cases[] = {
        {"fNML", "0", 20, 4, 3},  {"fNML", "-2", 20, 4, 3}, {"fNML", "5", 20, 4, 3},
        {"fNML", "4", 20, 4, 4},  {"BDeu", "2", 20, 4, 2},
        // BIC: ln(2N / ln N), truncated; ln(2000 / ln 1000) = 5.67.
        {"BIC", "0", 1000, 8, 5}, {"BIC", "3", 1000, 8, 3}, {"BIC", "0", 2, 4, 1},
        {"BIC", "0", 3, 4, 1},
        // One record: no cap.
        {"BIC", "0", 1, 4, 3},
    };
    for (const Case &c : cases) {
        const std::string label = std::string(c.function) + " -p " + c.limit + " N=" + std::to_string(c.records);
        TempDir dir;
        dir.write("data.csv", csvText(scorereference::randomData(3, std::vector<int>(c.variables, 2), c.records)));
        RunResult run = scorecalc(dir, {"data.csv", "out.pss", "out.h", "-f", c.function, "-p", c.limit});
        ASSERT_EQ(0, run.status) << label << run.err;
        EXPECT_NE(std::string::npos, run.out.find("Maximum parents: '" + std::string(c.limit) + "'\n")) << label;
        EXPECT_NE(std::string::npos, readFile(dir.file("out.pss"))
                                          .find("\nMETA parent_limit=" + std::to_string(c.expected) + "\n"))
            << label;
    }
}

TEST(Scorecalc, FunctionNamesInAnyCase) {
    for (const char *name : {"BDeu", "bdeu", "BDEU", "fnml", "bic"}) {
        TempDir dir;
        dir.write("data.csv", dependentPair);
        RunResult run = scorecalc(dir, {"data.csv", "out.pss", "out.h", "-f", name});
        ASSERT_EQ(0, run.status) << name << run.err;
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_NE(std::string::npos, run.out.find("Scoring function: '" + std::string(name) + "'\n"));
        EXPECT_NE(std::string::npos, readFile(dir.file("out.pss")).find("\nMETA score_type=" + lower + "\n"));
    }
    // The equivalent sample size goes to the header with nine digits.
    TempDir dir;
    dir.write("data.csv", dependentPair);
    ASSERT_EQ(0, scorecalc(dir, {"data.csv", "out.pss", "out.h", "-f", "bdeu", "-e", "0.1"}).status);
    EXPECT_NE(std::string::npos, readFile(dir.file("out.pss")).find("\nMETA ess=0.100000001\n"));
}

TEST(Scorecalc, ConstraintsFileLimitsTheParentSets) {
    const scorereference::Data data = scorereference::randomData(31, {2, 2, 3, 2}, 50);
    TempDir dir;
    dir.write("data.csv", csvText(data, {"A", "B", "C", "Class"}));
    dir.write("cons.txt", "# A needs B and must not have C\nA ( B !C )\n");
    RunResult run = scorecalc(dir, {"data.csv", "out.pss", "out.h", "-s", "-o", "-f", "fNML", "-c", "cons.txt"});
    ASSERT_EQ(0, run.status) << run.err;
    std::vector<std::string> header;
    std::vector<Block> blocks;
    ASSERT_TRUE(splitPss(readFile(dir.file("out.pss")), header, blocks));
    ASSERT_EQ(4u, blocks.size());
    std::vector<std::string> parentsOfA;
    for (const std::string &line : blocks[0].scoreLines) {
        double score;
        std::string parents;
        ASSERT_TRUE(splitScoreLine(line, score, parents));
        parentsOfA.push_back(parents);
    }
    EXPECT_EQ((std::vector<std::string>{"B ", "B Class "}), parentsOfA);
    for (std::size_t v = 1; v < 4; v++) {
        EXPECT_EQ(8u, blocks[v].scoreLines.size()) << v;
    }
}

// The workers take variables (or parts of one) from a shared queue; the
// files do not depend on the number of workers or on a time limit that does not strike;
// part files stay in a private directory and are gone at the end. (Its name
// holds "TimeLimit", so tools/tsan.sh runs it on a ThreadSanitizer build.)
TEST(Scorecalc, WorkersAndTimeLimitGiveIdenticalFilesAndLeaveNoPartFiles) {
    const scorereference::Data data = scorereference::randomData(5, {2, 3, 2, 2, 3, 2, 2, 3, 2}, 200);
    const int n = data.variables();
    TempDir dir;
    dir.write("data.csv", csvText(data));
    // A user's file with a part file's name is left alone.
    dir.write("out.pss.0", "mine\n");
    std::string pss, h;
    const std::vector<std::vector<std::string> > variants = {
        {"-u", "1"}, {"-u", "2"}, {"-u", "4"}, {"-u", "3", "-r", "30"}};
    for (const std::vector<std::string> &variant : variants) {
        const std::string label = variant[0] + " " + variant[1] + (variant.size() > 2 ? " -r" : "");
        std::vector<std::string> args = {"data.csv", "out.pss", "out.h"};
        args.insert(args.end(), variant.begin(), variant.end());
        RunResult run = scorecalc(dir, args);
        ASSERT_EQ(0, run.status) << label << run.err;
        if (pss.empty()) {
            pss = readFile(dir.file("out.pss"));
            h = readFile(dir.file("out.h"));
        }
        EXPECT_EQ(pss, readFile(dir.file("out.pss"))) << label;
        EXPECT_EQ(h, readFile(dir.file("out.h"))) << label;
        EXPECT_EQ((std::vector<std::string>{"data.csv", "out.h", "out.pss", "out.pss.0"}), dir.list()) << label;
        EXPECT_EQ("mine\n", readFile(dir.file("out.pss.0")));

        // Every variable is scored once, by one of the workers, which prints
        // its three lines.
        const int threads = std::stoi(variant[1]);
        for (int v = 0; v < n; v++) {
            const std::string variable = ", Variable: " + std::to_string(v) + ", ";
            std::smatch match;
            ASSERT_TRUE(std::regex_search(run.out, match, std::regex("\nThread: ([0-9]+)" + variable + "Time: ")))
                << label << " variable " << v;
            EXPECT_LT(std::stoi(match[1]), threads) << label;
            const std::string start = "Thread: " + match[1].str() + variable;
            EXPECT_EQ(1u, occurrences(run.out, "\n" + start + "Time: ")) << label << " variable " << v;
            EXPECT_EQ(1u, occurrences(run.out, "\n" + start + "Size before pruning: ")) << label << " variable " << v;
            EXPECT_EQ(1u, occurrences(run.out, "\n" + start + "Size after pruning: ")) << label << " variable " << v;
        }
        EXPECT_EQ(static_cast<std::size_t>(n), occurrences(run.out, ", Variable: ")  / 3) << label;
        const std::size_t timers = variant.size() > 2 ? static_cast<std::size_t>(n) : 0u;
        EXPECT_EQ(timers, occurrences(run.out, "I am using a timer in the calculation function.\n")) << label;
        EXPECT_EQ(timers, occurrences(run.out, "Out of time\n")) << label;
    }
    EXPECT_TRUE(std::regex_search(pss, std::regex("\nMETA parent_limit=4\n")));
}

// Under a limit on the process's addresses (ulimit -v) that leaves room for
// the data, the workers' threads, their memory pools and the AD-tree's
// arrays must share it: the run succeeds and writes the same files.
TEST(Scorecalc, AddressLimitLeavesRoomForTheWorkers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address limit";
#else
    const scorereference::Data data = scorereference::randomData(11, std::vector<int>(24, 3), 3000);
    TempDir dir;
    dir.write("data.csv", csvText(data));
    // A small parent limit keeps the run short; the room taken by the
    // threads' memory pools does not depend on it.
    RunResult free = scorecalc(dir, {"data.csv", "free.pss", "free.h", "-u", "8", "-p", "3"});
    ASSERT_EQ(0, free.status) << free.err;
    for (const char *threads : {"8", "2", "1"}) {
        RunResult limited;
        {
            struct rlimit saved;
            getrlimit(RLIMIT_AS, &saved);
            struct rlimit limit = saved;
            limit.rlim_cur = rlim_t(400) << 20;
            ASSERT_EQ(0, setrlimit(RLIMIT_AS, &limit));
            limited = scorecalc(dir, {"data.csv", "out.pss", "out.h", "-u", threads, "-p", "3"});
            setrlimit(RLIMIT_AS, &saved);
        }
        ASSERT_EQ(0, limited.status) << threads << " threads: " << limited.err;
        EXPECT_EQ(readFile(dir.file("free.pss")), readFile(dir.file("out.pss"))) << threads;
        EXPECT_EQ(readFile(dir.file("free.h")), readFile(dir.file("out.h"))) << threads;
    }
#endif
}

// Every failure ends the run with status 1 and its message, and leaves no
// pss or h file, no temporary file and no work directory.
TEST(Scorecalc, BadInputAndUnwritableOutputs) {
    std::string wide, wideRow;
    for (int i = 0; i < 65; i++) {
        wide += (i ? ",x" : "x") + std::to_string(i);
        wideRow += i ? ",a" : "a";
    }
    wide += "\n" + wideRow + "\n";
    struct Case {
        const char *name;
        std::map<std::string, std::string> files;
        std::vector<std::string> args;
        std::string message;
        std::string printed; // also on standard output
    } cases[] = {
        {"missing data file", {}, {"data.csv", "out.pss", "out.h"}, "Could not open the data file: 'data.csv'", ""},
        {"no records", {{"data.csv", ""}}, {"data.csv", "out.pss", "out.h"}, "holds no records: 'data.csv'", ""},
        {"ragged records", {{"data.csv", "a,y\nb\n"}}, {"data.csv", "out.pss", "out.h"}, "1 fields on line 2", ""},
        {"repeated name", {{"data.csv", "A,A\na,y\n"}}, {"data.csv", "out.pss", "out.h", "-s"},
         "Duplicate variable name: 'A'.", ""},
        {"repeated name holding a control byte", {{"data.csv", "A\x01,A\x01\na,y\n"}},
         {"data.csv", "out.pss", "out.h", "-s"}, "Duplicate variable name: 'A\\x01'.", ""},
        {"blank in a name", {{"data.csv", "my feature,Class\na,y\n"}}, {"data.csv", "out.pss", "out.h", "-s"},
         "A variable name must be one token without white space to be written to the pss file: 'my feature'", ""},
        {"empty name", {{"data.csv", ",Class\na,y\n"}}, {"data.csv", "out.pss", "out.h", "-s"},
         "to be written to the pss file: ''", ""},
        {"blank in a value", {{"data.csv", "a, y\nb, n\n"}}, {"data.csv", "out.pss", "out.h"},
         "A value of variable 'Variable_1' must be one token without white space or comma to be written to the "
         "pss file: ' y'",
         ""},
        {"empty value", {{"data.csv", "a,\nb,n\n"}}, {"data.csv", "out.pss", "out.h"},
         "A value of variable 'Variable_1' must be one token without white space or comma to be written to the "
         "pss file: ''",
         ""},
        {"tab in a value", {{"data.csv", "a\tb,y\nb,n\n"}}, {"data.csv", "out.pss", "out.h"}, "pss file: 'a\\tb'", ""},
        {"data file name ending in a blank", {{"data.csv ", dependentPair}}, {"data.csv ", "out.pss", "out.h"},
         "The data file name cannot be written on one line of the pss file and read back (line break, or white "
         "space at either end): 'data.csv '",
         ""},
        {"65 variables", {{"data.csv", wide}}, {"data.csv", "out.pss", "out.h", "-s"}, "'65'", ""},
        {"unknown scoring function", {{"data.csv", dependentPair}}, {"data.csv", "out.pss", "out.h", "-f", "k2"},
         "Invalid scoring function.  Options are: 'BIC', 'fNML' or 'BDeu'.", "recordFile.size() = 4\n"},
        {"zero ess", {{"data.csv", dependentPair}}, {"data.csv", "out.pss", "out.h", "-f", "BDeu", "-e", "0"},
         "'0'", ""},
        {"negative ess", {{"data.csv", dependentPair}}, {"data.csv", "out.pss", "out.h", "-f", "bdeu", "-e", "-1"},
         "'-1'", ""},
        {"nan ess", {{"data.csv", dependentPair}}, {"data.csv", "out.pss", "out.h", "-f", "bdeu", "-e", "nan"},
         "'nan'", ""},
        {"missing constraints file", {{"data.csv", dependentPair}},
         {"data.csv", "out.pss", "out.h", "-c", "none.txt"}, "'none.txt'", ""},
        {"unknown name in constraints", {{"data.csv", dependentPair}, {"cons.txt", "Variable_1 ( Z )\n"}},
         {"data.csv", "out.pss", "out.h", "-c", "cons.txt"},
         "Error parsing constraint file.  Expecting a variable name, but found: 'Z'.", ""},
        {"pss file in a missing directory", {{"data.csv", dependentPair}}, {"data.csv", "nodir/out.pss", "out.h"},
         "'nodir/out.pss'", ""},
        {"h file in a missing directory", {{"data.csv", dependentPair}}, {"data.csv", "out.pss", "nodir/out.h"},
         "'nodir/out.h'", ""},
        {"unknown option", {{"data.csv", dependentPair}}, {"data.csv", "out.pss", "out.h", "--bogus"}, "bogus", ""},
        {"value not a number", {{"data.csv", dependentPair}}, {"data.csv", "out.pss", "out.h", "-p", "x"},
         "maxParents", ""},
        {"missing h file name", {{"data.csv", dependentPair}}, {"data.csv", "out.pss"}, "h_file", ""},
        // An ess so small that the scores overflow single precision.
        {"scores beyond single precision", {{"data.csv", dependentPair}},
         {"data.csv", "out.pss", "out.h", "-f", "bdeu", "-e", "1e-45"},
         "The score of a parent set of variable 'Variable_0' is not a finite number: '-inf'", ""},
        // An output that can never be written is refused before the scoring.
        {"empty pss file name", {{"data.csv", dependentPair}}, {"data.csv", "", "out.h"},
         "Could not create the output file: ''", ""},
    };
    for (const Case &c : cases) {
        TempDir dir;
        std::vector<std::string> before;
        for (const auto &file : c.files) {
            dir.write(file.first, file.second);
            before.push_back(file.first);
        }
        std::sort(before.begin(), before.end());
        RunResult run = scorecalc(dir, c.args);
        EXPECT_EQ(1, run.status) << c.name;
        EXPECT_NE(std::string::npos, run.err.find(c.message)) << c.name << ": " << run.err;
        EXPECT_NE(std::string::npos, run.out.find(c.printed)) << c.name;
        EXPECT_EQ(before, dir.list()) << c.name;
    }
}

// An output named as an existing directory is refused before any scoring
// (no "Thread:" line) and the directory is left as it was.
TEST(Scorecalc, OutputNamedAsADirectoryIsRefusedBeforeScoring) {
    for (const char *which : {"pss", "h"}) {
        TempDir dir;
        dir.write("data.csv", dependentPair);
        ASSERT_EQ(0, mkdir(dir.file("adir").c_str(), 0755));
        const bool pss = std::string(which) == "pss";
        RunResult run = scorecalc(dir, {"data.csv", pss ? "adir" : "out.pss", pss ? "out.h" : "adir"});
        EXPECT_EQ(1, run.status) << which;
        EXPECT_NE(std::string::npos, run.err.find("Could not create the output file: 'adir'")) << which << run.err;
        EXPECT_EQ(std::string::npos, run.out.find("Thread:")) << which;
        EXPECT_EQ((std::vector<std::string>{"adir", "data.csv"}), dir.list()) << which;
    }
}

// A part file or the pss file that cannot be written in full ends the run
// with an error naming it; no truncated pss file is left under its name.
TEST(Scorecalc, WriteFailuresLeaveNoPssFile) {
    const scorereference::Data data = scorereference::randomData(7, {2, 3, 2, 2, 3, 2, 2, 3, 2}, 100);
    struct Case {
        const char *name;
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        // Every set of every variable: a part file beyond the limit.
        {"part file", {"-o", "-u", "2"}, "Could not write the part file: './.scorecalc-"},
        // One parent at most: each part fits, the pss file does not.
        {"pss file", {"-o", "-p", "1"}, "Could not write the output file: 'out.pss'"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("data.csv", csvText(data));
        std::vector<std::string> args = {"data.csv", "out.pss", "out.h"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run;
        {
            FileSizeLimit limit(1024);
            run = scorecalc(dir, args);
        }
        EXPECT_EQ(1, run.status) << c.name;
        EXPECT_NE(std::string::npos, run.err.find(c.message)) << c.name << ": " << run.err;
        EXPECT_EQ(std::vector<std::string>{"data.csv"}, dir.list()) << c.name;
    }
}

// Names and values the pss reader takes back unchanged, even those that look
// like its keywords or hold "=", and a data file name with "=".
TEST(Scorecalc, UnusualNamesAndValuesReadBack) {
    const std::vector<std::string> names = {"meta", "VAR", "x=y", "#h", "Class"};
    const std::vector<std::vector<std::string> > values = {
        {"=v", "w"}, {"Meta", "META=1"}, {"var", "#"}, {"x;y", "1.5"}, {"yes", "no"}};
    std::string csv = "meta,VAR,x=y,#h,Class\n";
    for (int r = 0; r < 12; r++) {
        for (std::size_t v = 0; v < names.size(); v++) {
            csv += (v ? "," : "") + values[v][static_cast<std::size_t>(r) / (v + 1) % 2];
        }
        csv += "\n";
    }
    TempDir dir;
    dir.write("a=b.csv", csv);
    RunResult run = scorecalc(dir, {"a=b.csv", "out.pss", "out.h", "-s", "-o"});
    ASSERT_EQ(0, run.status) << run.err;
    scoring::ScoreCache cache;
    cache.read(dir.file("out.pss"));
    EXPECT_EQ("a=b.csv", cache.metaInformation.at("input_file"));
    ASSERT_EQ(5, cache.getVariableCount());
    std::vector<std::string> header;
    std::vector<Block> blocks;
    ASSERT_TRUE(splitPss(readFile(dir.file("out.pss")), header, blocks));
    for (int v = 0; v < 5; v++) {
        const datastructures::Variable *variable = cache.getNetwork()->get(v);
        EXPECT_EQ(names[v], variable->name);
        std::vector<std::string> sorted = variable->values, expected = values[v];
        std::sort(sorted.begin(), sorted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, sorted) << v;
        EXPECT_EQ(blocks[v].scoreLines.size(), cache.getScores(v)->size()) << v;
    }
}

// The road on: scorecalc's files feed layersearch and depthsearch; with an h
// file of -1 entries both find the least NCP that the independent checker
// finds on the scores read back.
TEST(Scorecalc, FilesFeedTheSearchPrograms) {
    const scorereference::Data data = scorereference::randomData(29, {2, 3, 2, 2, 3, 2, 3}, 150, 0.6);
    const int n = data.variables();
    for (const std::string function : {"BIC", "BDeu"}) {
        SCOPED_TRACE(function);
        TempDir dir;
        dir.write("data.csv", csvText(data));
        ASSERT_EQ(0, scorecalc(dir, {"data.csv", "out.pss", "out.h", "-f", function, "-u", "2"}).status);
        dir.write("minus.h", allMinusOne(n) + "\n");

        scoring::ScoreCache cache;
        cache.read(dir.file("out.pss"));
        const ScoreProblem problem = problemFromCache(cache);
        const CheckerResult expected = minimumNcp(problem);
        ASSERT_NE(std::numeric_limits<double>::infinity(), expected.value);

        for (const char *program : {"layersearch", "depthsearch"}) {
            RunResult withH = runProgram(program, {"out.pss", "out.h", "data"}, dir.path());
            EXPECT_EQ(0, withH.status) << program << withH.err;
            EXPECT_NE(std::string::npos, withH.out.find("\nlearned network\n")) << program;

            RunResult exact = runProgram(program, {"out.pss", "minus.h", "data"}, dir.path());
            ASSERT_EQ(0, exact.status) << program << exact.err;
            const std::vector<Set> parents = parseParentLines(exact.out, n);
            ASSERT_EQ(static_cast<std::size_t>(n), parents.size()) << program;
            EXPECT_EQ(expected.value, networkNcp(problem, parents)) << program;
        }
    }
}
