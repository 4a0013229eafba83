// scorecalc: turns a comma-separated data file into a pss file (the local
// scores of every variable's parent sets under BIC, fNML or BDeu) and an h
// file (the features whose mutual information with the class reaches a
// threshold). Worker threads take the variables, or parts of their parent
// sets, from a shared queue; one part file per variable is written in a
// private work directory, and one more thread joins the part files into the
// pss file in variable order.

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/algorithm/string.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/program_options.hpp>
#include <boost/timer/timer.hpp>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/Memory.h"
#include "datastructures/ParallelFor.h"
#include "datastructures/RecordFile.h"
#include "fileio/FixedText.h"
#include "fileio/PrintableText.h"
#include "scoring/ADTree.h"
#include "scoring/BDeuScoringFunction.h"
#include "scoring/BICScoringFunction.h"
#include "scoring/ClassFeatureCounts.h"
#include "scoring/Constraints.h"
#include "scoring/LogLikelihoodCalculator.h"
#include "scoring/RegretTables.h"
#include "scoring/ScoreCalculator.h"
#include "scoring/ScoringFunction.h"
#include "scoring/fNMLScoringFunction.h"
#include "search/program/Conventions.h"

namespace po = boost::program_options;

std::string inputFile;
std::string outputFile;
std::string h_file;
std::string constraintsFile;
std::string sf = "BIC";
std::string timeFile = "null";
datastructures::BayesianNetwork network;
int rMin = 5;
float equivalentSampleSize = 1.0f;
int maxParents = -1;
int threadCount = 1;
int runningTime = -1;
bool prune = true;
bool hasHeader = false;
bool enableDeCamposPruning = false;
char delimiter = ',';
scoring::ScoringFunction *scoringFunction = nullptr;
// Handed to every worker's calculator; the parsed constraints go to the
// scoring function, which applies them.
scoring::Constraints *constraints = nullptr;

namespace {

// A feature is marked in the h file when its mutual information with the
// class reaches this value.
const double miThreshold = 0.0003;

// The most worker threads a run takes. Every worker has a thread and tables
// of its own, so a count far beyond any machine's cores is a typo that would
// only exhaust the memory. A fixed limit, not the machine's core count, so
// that a command line valid on one machine is valid on all (the scores do
// not depend on the count).
const int maxThreadCount = 1024;

// The private directory of the part files and the stem of their names.
std::string partDirectory;
std::string partStem;

// The next item to score: each worker takes the next one when it is free,
// so that a worker with cheap items is not left idle while another still has
// a row of costly ones. Item i is part i mod setParts of variable
// i / setParts: with several workers, a scoring function that scores a set
// without its subsets' scores and no time limit, each variable's parent sets
// are shared out in setParts parts of consecutive sets, so that one costly
// variable does not keep one worker busy while the others are done.
// Otherwise a variable is one item.
std::atomic<std::size_t> nextItem(0);
std::size_t setParts = 1;
// The sets each part keeps, and how many parts of each variable are still
// being scored: the worker that scores a variable's last part joins them.
std::vector<std::vector<scoring::ScoredParentSet> > partSets;
std::unique_ptr<std::atomic<std::size_t>[]> partsLeft;

// Set when a worker fails, so that the others stop before their next
// variable; the first failure of each worker is kept for main.
std::atomic<bool> workerFailed(false);
std::vector<std::exception_ptr> workerFailures;

// Which part files are complete; the appending thread adds each to the pss
// file, in variable order, as soon as it is, while the workers go on.
std::mutex partsMutex;
std::condition_variable partWritten;
std::vector<char> partDone;

// Marks part v complete (or, with v < 0, a worker's failure) for the
// appending thread.
void announcePart(int v) {
    {
        std::lock_guard<std::mutex> lock(partsMutex);
        if (v >= 0) {
            partDone[static_cast<std::size_t>(v)] = 1;
        }
    }
    partWritten.notify_all();
}

// Part file of variable v: "<output basename>.<v>" in the work directory.
std::string partFile(int v) { return partDirectory + "/" + partStem + "." + std::to_string(v); }

std::string baseName(const std::string &path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isWhiteSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A text the pss reader takes back unchanged as one token: not empty, no
// white space (tokens are split at blanks and trimmed) and no NUL (the
// writer prints texts with %s); values also hold no comma (the values line
// is split at blanks and commas).
bool readsBackAsToken(const std::string &text, bool isValue) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (isWhiteSpace(c) || c == '\0' || (isValue && c == ',')) {
            return false;
        }
    }
    return true;
}

// Rejects data whose names or values the pss file could not carry. (Names
// are distinct: the network refuses a repeated one.)
void checkNamesAndValues(const datastructures::BayesianNetwork &net) {
    for (int v = 0; v < net.size(); v++) {
        const datastructures::Variable *variable = net.get(v);
        if (!readsBackAsToken(variable->name, false)) {
            throw std::runtime_error(
                "A variable name must be one token without white space to be written to the pss "
                "file: '" +
                fileio::printableText(variable->name) + "'");
        }
        for (const std::string &value : variable->values) {
            if (!readsBackAsToken(value, true)) {
                throw std::runtime_error("A value of variable '" + fileio::printableText(variable->name) +
                                         "' must be one token without white space or comma to be "
                                         "written to the pss file: '" +
                                         fileio::printableText(value) + "'");
            }
        }
    }
}

// The data file's name goes on the input_file META line, which the reader
// cuts at the line end and trims.
void checkInputFileName(const std::string &name) {
    bool fits = name.find('\n') == std::string::npos && name.find('\r') == std::string::npos &&
                name.find('\0') == std::string::npos;
    if (fits && !name.empty()) {
        fits = !isWhiteSpace(name.front()) && !isWhiteSpace(name.back());
    }
    if (!fits) {
        throw std::runtime_error(
            "The data file name cannot be written on one line of the pss file and read back "
            "(line break, or white space at either end): '" +
            name + "'");
    }
}

struct FileCloser {
    void operator()(std::FILE *file) const {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

// The sets of a score map as words.
std::vector<scoring::ScoredParentSet> scoredSets(const scoring::ScoreMap &map) {
    std::vector<scoring::ScoredParentSet> sets;
    sets.reserve(map.size());
    for (const scoring::ScoreMap::value_type &entry : map) {
        sets.push_back({static_cast<std::uint64_t>(entry.first.to_ulong()), entry.second});
    }
    return sets;
}

// Writes out and empties the text gathered for a part file.
void writeText(std::FILE *out, std::string &text) {
    std::fwrite(text.data(), 1, text.size(), out);
    text.clear();
}

// Writes variable v's block of the pss file to its part file: the sets, in
// pss order, with their scores. The lines are gathered in a buffer and
// written a block at a time.
void writePartFile(int v, const std::vector<scoring::ScoredParentSet> &sets) {
    const std::string path = partFile(v);
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "w"));
    if (!out) {
        throw std::runtime_error("Could not create the part file: '" + path + "'");
    }
    const std::size_t block = 1 << 16;
    std::string text;
    text.reserve(2 * block);
    const datastructures::Variable *variable = network.get(v);
    text += "VAR " + variable->name + "\n";
    text += "META arity=" + std::to_string(variable->values.size()) + "\n";
    text += "META values=";
    for (const std::string &value : variable->values) {
        text += value;
        text += ' ';
    }
    text += '\n';
    for (const scoring::ScoredParentSet &set : sets) {
        // A score the pss reader would refuse (extreme settings such as a
        // tiny ess can overflow single precision) ends the run here.
        if (!std::isfinite(set.score)) {
            throw std::runtime_error("The score of a parent set of variable '" + fileio::printableText(variable->name) +
                                     "' is not a finite number: '" + std::to_string(set.score) +
                                     "'");
        }
        fileio::appendFixed6(text, set.score);
        text += ' ';
        for (std::uint64_t rest = set.parents; rest != 0; rest &= rest - 1) {
            text += network.get(__builtin_ctzll(rest))->name;
            text += ' ';
        }
        text += '\n';
        if (text.size() >= block) {
            writeText(out.get(), text);
        }
    }
    text += '\n';
    writeText(out.get(), text);
    const bool failed = std::ferror(out.get()) != 0;
    if (std::fclose(out.release()) != 0 || failed) {
        throw std::runtime_error("Could not write the part file: '" + path + "'");
    }
}

// Appends part file v to the pss file and removes it.
void appendPartFile(int v, std::ostream &pss) {
    const std::string path = partFile(v);
    std::ifstream in(path.c_str(), std::ios::in | std::ios::binary);
    if (!in) {
        throw std::runtime_error("Could not read the part file: '" + path + "'");
    }
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        pss.write(buffer, in.gcount());
    }
    if (in.bad()) {
        throw std::runtime_error("Could not read the part file: '" + path + "'");
    }
    if (!pss) {
        throw std::runtime_error("Could not write the output file: '" + outputFile + "'");
    }
    in.close();
    std::remove(path.c_str());
}

// The pss file's header.
std::string pssHeader(int recordCount) {
    std::ostringstream header;
    header << "META pss_version = 0.1\n";
    header << "META input_file=" << inputFile << "\n";
    header << "META num_records=" << recordCount << "\n";
    header << "META parent_limit=" << maxParents << "\n";
    header << "META score_type=" << sf << "\n";
    header << "META ess=" << boost::lexical_cast<std::string>(equivalentSampleSize) << "\n";
    header << "\n";
    return header.str();
}

// A feature's mutual information with the class (the last field) and its
// number of values; the counts come from the tree.
struct FeatureInformation {
    float mi;
    int values;
};

std::vector<FeatureInformation> mutualInformation(const scoring::ADTree &tree) {
    const int n = network.size();
    const int classIndex = n - 1;
    const int N = tree.recordCount;
    const std::size_t K = network.get(classIndex)->values.size();

    std::vector<FeatureInformation> features;
    for (int a = 0; a < n - 1; a++) {
        const scoring::ClassFeatureCounts counts = scoring::countClassAndFeature(tree, a, classIndex);
        const std::size_t r = counts.featureValues;
        // An empty count is taken as 1.
        auto atLeastOne = [](long long count) { return static_cast<double>(count > 0 ? count : 1); };
        float mi = 0.0f;
        for (std::size_t c = 0; c < K; c++) {
            for (std::size_t x = 0; x < r; x++) {
                const float p = static_cast<float>(atLeastOne(counts.joint(c, x)) / N);
                const float pc = static_cast<float>(atLeastOne(counts.classCounts[c]) / N);
                const float px = static_cast<float>(atLeastOne(counts.featureCounts[x]) / N);
                const float q = pc * px;
                mi = mi + p * std::log(p / q);
            }
        }
        features.push_back({mi, static_cast<int>(r)});
    }
    return features;
}

// The h-file entries: a feature's number of values when its mutual
// information with the class reaches the threshold, else -1; -1 for the
// class. Prints each feature's mutual information.
std::vector<int> selectByMutualInformation(const std::vector<FeatureInformation> &features) {
    std::vector<int> entries(features.size() + 1, -1);
    for (std::size_t a = 0; a < features.size(); a++) {
        std::cout << "variable_" << a << " mi = " << features[a].mi << "\n";
        if (static_cast<double>(features[a].mi) >= miThreshold) {
            entries[a] = features[a].values;
        }
    }
    std::cout.flush();
    return entries;
}

} // namespace

// The current UTC time in the form "Thu Dec 10 11:46:34 2026".
std::string getTime() {
    std::time_t now = std::time(nullptr);
    std::tm parts;
    char buffer[64];
    if (gmtime_r(&now, &parts) == nullptr || asctime_r(&parts, buffer) == nullptr) {
        return "";
    }
    return boost::algorithm::trim_copy(std::string(buffer));
}

// Variable v's sets, all scored: prunes them and writes the part file.
void finishVariable(int t, int v, const scoring::ScoreCalculator &calculator,
                    std::vector<scoring::ScoredParentSet> &sets) {
    printf("Thread: %d, Variable: %d, Size before pruning: %d, Time: %s\n", t, v,
           static_cast<int>(sets.size()), getTime().c_str());
    if (prune) {
        calculator.prune(sets);
        printf("Thread: %d, Variable: %d, Size after pruning: %d, Time: %s\n", t, v,
               static_cast<int>(sets.size()), getTime().c_str());
    } else {
        std::sort(sets.begin(), sets.end(),
                  [](const scoring::ScoredParentSet &a, const scoring::ScoredParentSet &b) {
                      return scoring::inPssOrder(a.parents, b.parents);
                  });
    }
    writePartFile(v, sets);
    announcePart(v);
}

// Worker t: scores the items taken from the shared queue, one at a time,
// and writes each variable's block to its part file.
void scoringThread(int t) {
    try {
        const int n = network.size();
        scoring::ScoreCalculator calculator(scoringFunction, maxParents, n, runningTime, constraints);
        const std::size_t items = static_cast<std::size_t>(n) * setParts;
        const std::uint64_t total = calculator.parentSetCount();
        for (std::size_t item = nextItem++; item < items; item = nextItem++) {
            if (workerFailed) {
                return;
            }
            const int v = static_cast<int>(item / setParts);
            const std::size_t part = item % setParts;
            if (part == 0) {
                printf("Thread: %d, Variable: %d, Time: %s\n", t, v, getTime().c_str());
            }
            if (setParts == 1) {
                scoring::ScoreMap map;
                calculator.calculateScores(v, map);
                std::vector<scoring::ScoredParentSet> sets = scoredSets(map);
                scoring::ScoreMap().swap(map);
                finishVariable(t, v, calculator, sets);
                continue;
            }
            const auto bound = [&](std::size_t p) {
                return static_cast<std::uint64_t>(static_cast<unsigned __int128>(total) * p / setParts);
            };
            calculator.calculateScores(v, bound(part), bound(part + 1), partSets[item]);
            if (partsLeft[static_cast<std::size_t>(v)].fetch_sub(1) == 1) {
                // The variable's last part: the others are done and seen.
                std::size_t size = 0;
                for (std::size_t p = 0; p < setParts; p++) {
                    size += partSets[item - part + p].size();
                }
                std::vector<scoring::ScoredParentSet> sets;
                sets.reserve(size);
                for (std::size_t p = 0; p < setParts; p++) {
                    std::vector<scoring::ScoredParentSet> &some = partSets[item - part + p];
                    sets.insert(sets.end(), some.begin(), some.end());
                    std::vector<scoring::ScoredParentSet>().swap(some);
                }
                finishVariable(t, v, calculator, sets);
            }
        }
    } catch (...) {
        workerFailures[static_cast<std::size_t>(t)] = std::current_exception();
        workerFailed = true;
        announcePart(-1);
    }
}

namespace {

// Runs the workers and, beside them, `first` and then the appending of their
// part files to the pss file in variable order as they are written; a
// worker's failure is rethrown here. What is appended is sent on to the disk
// at once, so that renaming the finished file has little left to write.
void runWorkers(conventions::AtomicOutputFile &pss, const std::function<void()> &first) {
    const int n = network.size();
    workerFailures.assign(static_cast<std::size_t>(threadCount), nullptr);
    workerFailed = false;
    nextItem = 0;
    // A few hundred sets at least to a part.
    const bool shared = threadCount > 1 && runningTime < 1 && !enableDeCamposPruning && (sf == "bic" || sf == "fnml");
    const std::uint64_t sets =
        scoring::ScoreCalculator(scoringFunction, maxParents, n, runningTime, constraints).parentSetCount();
    setParts = shared ? static_cast<std::size_t>(std::max<std::uint64_t>(
                            1, std::min<std::uint64_t>(static_cast<std::uint64_t>(threadCount), sets / 256)))
                      : 1;
    partSets.assign(static_cast<std::size_t>(n) * setParts, std::vector<scoring::ScoredParentSet>());
    partsLeft.reset(new std::atomic<std::size_t>[static_cast<std::size_t>(n)]);
    for (int v = 0; v < n; v++) {
        partsLeft[static_cast<std::size_t>(v)] = setParts;
    }
    partDone.assign(static_cast<std::size_t>(n), 0);
    std::exception_ptr appendFailure;
    auto append = [&]() {
        try {
            first();
            for (int v = 0; v < n; v++) {
                {
                    std::unique_lock<std::mutex> lock(partsMutex);
                    partWritten.wait(lock, [v]() { return partDone[static_cast<std::size_t>(v)] || workerFailed; });
                    if (!partDone[static_cast<std::size_t>(v)]) {
                        break;
                    }
                }
                appendPartFile(v, pss.stream());
            }
        } catch (...) {
            appendFailure = std::current_exception();
            workerFailed = true;
        }
    };
    // The appending comes last: by the time a thread takes it, every worker
    // has been taken, and the workers never wait for it.
    const std::size_t workers = static_cast<std::size_t>(threadCount);
    datastructures::parallelFor(workers + 1, threadCount + 1, [&](std::size_t task, std::size_t) {
        if (task < workers) {
            scoringThread(static_cast<int>(task));
        } else {
            append();
        }
    });
    for (const std::exception_ptr &failure : workerFailures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    if (appendFailure) {
        std::rethrow_exception(appendFailure);
    }
}

int run(int argc, char **argv) {
    std::string caption =
        std::string("Compute the scores for a csv file.  Example usage: ") + argv[0] + " iris.csv iris.pss";
    po::options_description description = conventions::makeDescription(caption);
    description.add_options()
        ("input", po::value<std::string>(&inputFile)->required(), "The input file. First positional argument.")
        ("output", po::value<std::string>(&outputFile)->required(), "The output file. Second positional argument.")
        ("h_file", po::value<std::string>(&h_file)->required(), "The heuristic file. Third positional argument.")
        ("constraints,c", po::value<std::string>(&constraintsFile), "The file specifying constraints on the scores.")
        ("rMin,m", po::value<int>(&rMin)->default_value(5), "The minimum number of records in the AD-tree nodes.")
        ("function,f", po::value<std::string>(&sf)->default_value("BIC"), "The scoring function to use.")
        ("ess,e", po::value<float>(&equivalentSampleSize)->default_value(1), "The equivalent sample size, if BDeu is used.")
        ("maxParents,p", po::value<int>(&maxParents)->default_value(0),
         "The maximum number of parents for any variable. A value less than 1 means no limit.")
        ("threads,u", po::value<int>(&threadCount)->default_value(1),
         "The number of separate threads to use for score calculations.")
        ("time,r", po::value<int>(&runningTime)->default_value(-1),
         "The maximum amount of time to use for each variable. A value less than 1 means no limit.")
        ("hasHeader,s", "Add this flag if the first line of the input file gives the variable names.")
        ("doNotPrune,o", "Add this flag if the scores should NOT be pruned at the end of the search.")
        ("enableDeCamposPruning",
         "Add this flag to ENABLE DeCampos & Ji (JMLR 2011) pruning for BDeu. This feature is experimental and "
         "appears to contain some bugs for sufficiently large parent limits for BDeu. This flag has no effect "
         "for BIC or fNML.");
    conventions::addTimeFileOption(description, timeFile);
    description.add_options()("help,h", "Show this help message.");
    po::positional_options_description positional;
    positional.add("input", 1);
    positional.add("output", 1);
    positional.add("h_file", 1);

    po::variables_map vm;
    if (conventions::parseCommandLine(argc, argv, description, positional, vm)) {
        return 0;
    }
    hasHeader = vm.count("hasHeader") > 0;
    prune = vm.count("doNotPrune") == 0;
    enableDeCamposPruning = vm.count("enableDeCamposPruning") > 0;
    if (threadCount < 1) {
        threadCount = 1;
    }
    if (threadCount > maxThreadCount) {
        throw std::runtime_error("The number of threads must be at most " + std::to_string(maxThreadCount) +
                                 ": '" + std::to_string(threadCount) + "'");
    }
    // The workers and the thread that joins their files, started while the
    // data file is read; the steps before them use some of these threads.
    datastructures::startHelperThreads(threadCount + 1);

    printf("Bremwick, Score Calculator\n");
    printf("Input file: '%s'\n", inputFile.c_str());
    printf("Output file: '%s'\n", outputFile.c_str());
    printf("h file: '%s'\n", h_file.c_str());
    printf("Delimiter: '%c'\n", delimiter);
    printf("Constraints file: '%s'\n", constraintsFile.c_str());
    printf("r_min: '%d'\n", rMin);
    printf("Scoring function: '%s'\n", sf.c_str());
    printf("ESS: '%f'\n", equivalentSampleSize);
    printf("Maximum parents: '%d'\n", maxParents);
    printf("Threads: '%d'\n", threadCount);
    printf("Running time (per variable): '%d'\n", runningTime);
    printf("Has header: '%s'\n", hasHeader ? "true" : "false");
    printf("Enable end-of-scoring pruning: '%s'\n", prune ? "true" : "False");
    printf("Enable deCampos-style pruning (experimental for BDeu): '%s'\n",
           enableDeCamposPruning ? "true" : "False");
    fflush(stdout);

    if (boost::algorithm::to_lower_copy(sf) == "bdeu") {
        scoring::checkEquivalentSampleSize(equivalentSampleSize);
    }

    boost::timer::cpu_timer timer;

    printf("Parsing input file.\n");
    fflush(stdout);
    datastructures::RecordFile recordFile(inputFile, delimiter, hasHeader);
    recordFile.readText(threadCount);
    const int N = recordFile.size();

    printf("Initializing data specifications.\n");
    fflush(stdout);
    network.initialize(recordFile, threadCount);
    const int n = network.size();
    scoring::checkVariableCount(n);
    checkNamesAndValues(network);
    checkInputFileName(inputFile);

    printf("Creating AD-tree.\n");
    fflush(stdout);
    scoring::ADTree tree(rMin);
    tree.initialize(network, recordFile, threadCount);
    printf("recordFile.size() = %d\n", N);
    fflush(stdout);

    if (maxParents > n || maxParents < 1) {
        maxParents = n - 1;
    }
    if (boost::algorithm::to_lower_copy(sf) == "bic") {
        maxParents = scoring::bicParentLimit(maxParents, N);
    }
    // Every query of the tree holds a variable and at most maxParents
    // parents.
    tree.createTree(maxParents + 1, threadCount);

    boost::algorithm::to_lower(sf);
    if (sf != "bic" && sf != "fnml" && sf != "bdeu") {
        throw std::runtime_error("Invalid scoring function.  Options are: 'BIC', 'fNML' or 'BDeu'.");
    }

    std::unique_ptr<scoring::Constraints> parsedConstraints;
    if (!constraintsFile.empty()) {
        parsedConstraints.reset(scoring::parseConstraints(constraintsFile, network));
    }

    scoring::LogLikelihoodCalculator logLikelihoodCalculator(
        &tree, network, scoring::LogLikelihoodCalculator::getLogCache(N, threadCount));
    scoring::LogRegretTable logRegretTable;

    std::unique_ptr<scoring::ScoringFunction> function;
    if (sf == "bic") {
        function.reset(new scoring::BICScoringFunction(network, recordFile, &logLikelihoodCalculator,
                                                       parsedConstraints.get(), enableDeCamposPruning));
    } else if (sf == "fnml") {
        logRegretTable = scoring::makeLogRegretTable(N, network);
        function.reset(new scoring::fNMLScoringFunction(network, &logLikelihoodCalculator,
                                                        parsedConstraints.get(), &logRegretTable,
                                                        enableDeCamposPruning));
    } else {
        function.reset(new scoring::BDeuScoringFunction(equivalentSampleSize, network, &tree,
                                                        parsedConstraints.get(), enableDeCamposPruning));
    }
    scoringFunction = function.get();

    // The results are written under temporary names beside their targets and
    // renamed when complete; made now, so that an output that cannot be
    // created ends the run before the scoring.
    conventions::AtomicOutputFile pss(outputFile);
    conventions::AtomicOutputFile hFile(h_file);
    conventions::WorkDirectory work("scorecalc");
    partDirectory = work.path();
    partStem = baseName(outputFile);

    // The mutual information is taken while the workers score.
    std::vector<FeatureInformation> features;
    std::exception_ptr featuresFailure;
    pss.stream() << pssHeader(N);
    runWorkers(pss, [&]() {
        try {
            features = mutualInformation(tree);
        } catch (...) {
            featuresFailure = std::current_exception();
        }
    });
    pss.commit();
    if (featuresFailure) {
        std::rethrow_exception(featuresFailure);
    }

    const std::vector<int> entries = selectByMutualInformation(features);
    timer.stop();

    hFile.stream() << scoring::hFileLine(entries);
    hFile.commit();

    conventions::reportTime(timer, timeFile);
    scoringFunction = nullptr;
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    // Each worker fills and frees one score map per variable. Without these,
    // the C library gives the freed memory back to the system at once and
    // takes it again for the next variable, a system call each way, which
    // the workers take in turn.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
    // The C library gives each thread that allocates a pool of its own, and
    // reserves 64 MiB of addresses for each. Under an address limit
    // (ulimit -v) the workers' pools would take the room that the AD-tree's
    // arrays need, so there are then at most as many pools as a quarter of
    // the limit holds.
    const std::size_t addresses = datastructures::addressLimit();
    if (addresses != datastructures::noAddressLimit) {
        const std::size_t pools = addresses / 4 / (std::size_t(64) << 20);
        mallopt(M_ARENA_MAX, static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(pools, 64))));
    }
    // Reports the run's time when main returns, also after the help output.
    boost::timer::auto_cpu_timer runTimer(6);
    return conventions::runMain([&]() { return run(argc, argv); });
}
