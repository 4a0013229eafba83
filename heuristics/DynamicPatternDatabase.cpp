/*
 * Builds, backward from the full variable set, the exact cost of placing each small group of
 * variables last, then answers lookups by summing such costs over disjoint groups. initialize goes
 * breadth-first, one layer per removed variable, keeping every record in nodes. prune then drops
 * multi-variable groups that gain nothing and sorts the rest by delta. hGreedy walks that order
 * once, while hOptimal writes an integer program, runs the solver as a child process and reads its
 * objective back.
 */
#include "heuristics/DynamicPatternDatabase.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "search/program/Conventions.h"

extern char **environ;

namespace heuristics {

bool dpdCmp(const std::pair<varset, DPDNode *> &a, const std::pair<varset, DPDNode *> &b) {
    return a.second->delta > b.second->delta;
}

DynamicPatternDatabase::DynamicPatternDatabase(int n, int maxPatternSize, bool optimal)
    : variableCount(n), maxPatternSize(maxPatternSize), optimal(optimal) {}

DynamicPatternDatabase::~DynamicPatternDatabase() {}

// A deque keeps earlier records in place as it grows, so the pointers held in the layer maps and
// allPatterns stay valid.
DPDNode *DynamicPatternDatabase::newNode(float g, float delta) {
    nodes.push_back(DPDNode{g, delta});
    return &nodes.back();
}

void DynamicPatternDatabase::initialize(std::vector<bestscorecalculators::BestScoreCalculator *> &spgs) {
    this->spgs = spgs;
    goal = varset(variableCount < 0 ? 0 : variableCount);
    goal.set();
    // Keys hold the variables still in front, and the pattern placed last is their complement. The
    // start record therefore stands for the empty pattern, with g and delta 0.
    currentLayer[goal] = newNode(0, 0);
    // Each layer removes one more variable: after n layers nothing is left,
    // and further layers would be empty and change nothing.
    for (int layer = 0; layer < maxPatternSize && !currentLayer.empty(); layer++) {
        for (const auto &entry : currentLayer) {
            expand(entry.first, entry.second);
            // A record is stored when its layer is expanded, so the empty pattern goes in first;
            // its g of 0 adds nothing to any sum.
            allPatterns[goal & ~entry.first] = entry.second;
        }
        currentLayer = nextLayer;
        nextLayer.clear();
    }
    // The last layer built is never expanded, so its patterns are stored here. With maxPatternSize
    // 0 or less, only the empty pattern is stored.
    for (const auto &entry : currentLayer) {
        allPatterns[goal & ~entry.first] = entry.second;
    }
    prune();
}

void DynamicPatternDatabase::initialize(std::vector<bestscorecalculators::BestScoreCalculator *> &spgs,
                                        varset &, varset &) {
    printf("A dynamic pattern database is being created with ancestors and sccs.\n");
    printf("The heuristic does not use this information (but is still admissible).\n");
    initialize(spgs);
}

void DynamicPatternDatabase::expand(varset key, DPDNode *record) {
    for (int v = 0; v < variableCount; v++) {
        if (!key.test(v)) {
            continue;
        }
        // v is placed after every variable of key (key still holds v, which
        // no stored parent set contains).
        float c = spgs[v]->getScore(key);
        float g = addCost(record->g, c);
        varset child = key;
        child.reset(v);
        // operator[] inserts a null pointer for a child not yet seen, and the branch below fills
        // it with a new record.
        DPDNode *&childRecord = nextLayer[child];

        float best = spgs[v]->getScore(0);
        // Example: parent delta 0, c 10 and best 7 give a delta of 10, then 3. An infinite c or
        // parent delta stays FLT_MAX and is not reduced.
        float delta = addCost(c, record->delta);
        if (delta < FLT_MAX) {
            delta = std::min(delta - best, FLT_MAX);
        }
        // When delta moved by less than FLT_EPSILON from the parent's, placing v here gains
        // nothing. The child is then marked redundant, even if another parent reaches it with a
        // gain.
        if (std::fabs(record->delta - delta) < FLT_EPSILON) {
            redundant.insert(child);
        }
        // The lower g and the lower delta are each kept on their own, so they may come from
        // different parents.
        if (childRecord != nullptr) {
            if (g < childRecord->g) {
                childRecord->g = g;
            }
            if (delta < childRecord->delta) {
                childRecord->delta = delta;
            }
        } else {
            childRecord = newNode(g, delta);
        }
    }
}

void DynamicPatternDatabase::prune() {
    printf("Full pattern database size: %d\n", static_cast<int>(allPatterns.size()));
    // Patterns of a single variable are never erased, whatever their gain.
    for (const varset &key : redundant) {
        varset pattern = goal & ~key;
        if (pattern.count() > 1) {
            allPatterns.erase(pattern);
        }
    }
    std::vector<std::pair<varset, DPDNode *> > sorted(allPatterns.begin(), allPatterns.end());
    std::sort(sorted.begin(), sorted.end(), dpdCmp);
    patterns.clear();
    for (const auto &entry : sorted) {
        patterns.push_back(std::make_pair(entry.first, entry.second->g));
    }
    printf("Pruned pattern database size: %d\n", static_cast<int>(patterns.size()));
}

float DynamicPatternDatabase::h(const varset &U, bool &) {
    if (optimal) {
        return hOptimal(U);
    }
    return hGreedy(U);
}

float DynamicPatternDatabase::hGreedy(const varset &U) {
    varset remaining = ~U;
    float sum = 0;
    // Example: remaining {0,1,2} with patterns {0,1} (g 5), {1,2} (g 6) and {2} (g 3), in that
    // order, takes {0,1}, skips {1,2}, takes {2} and returns 8. A variable that no kept pattern
    // fits adds nothing.
    for (const auto &pattern : patterns) {
        if (remaining.none()) {
            return sum;
        }
        if (pattern.first.is_subset_of(remaining)) {
            sum = addCost(sum, pattern.second);
            remaining -= pattern.first;
        }
    }
    return sum;
}

namespace {

// Creates a new file for writing; fails rather than follow a link or reuse
// an existing file.
FILE *createFile(const std::string &path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE *file = fd < 0 ? nullptr : fdopen(fd, "w");
    if (file == nullptr) {
        int error = errno;
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error("Could not create the file: '" + path + "': " + std::strerror(error));
    }
    return file;
}

std::string readWholeFile(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("Could not open the solver output file: '" + path + "': " +
                                 std::strerror(errno));
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t k = read(fd, buffer, sizeof buffer);
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k < 0) {
            int error = errno;
            close(fd);
            throw std::runtime_error("Could not read the solver output file: '" + path + "': " +
                                     std::strerror(error));
        }
        if (k == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(k));
    }
    close(fd);
    return text;
}

// The flag lasts for the whole process, so the missing-solver warning is printed at most once.
bool missingSolverReported = false;

// Runs "scip -f lpFile" (found on the PATH, no shell) with its standard
// output in outFile. Returns false when no solver could be found.
bool runSolver(const std::string &lpFile, const std::string &outFile) {
    // A leftover file of that name is removed first, since the O_EXCL open below would otherwise
    // fail.
    unlink(outFile.c_str());
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        throw std::runtime_error("Could not create the solver output file: '" + outFile + "': " +
                                 std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, dup2 makes the file standard output without close-on-exec, while out itself,
    // opened with O_CLOEXEC, closes at exec.
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    std::string program = "scip";
    std::string option = "-f";
    // posix_spawnp takes non-const strings, so argv points into local copies that outlive the
    // call.
    std::vector<char *> argv = {&program[0], &option[0], const_cast<char *>(lpFile.c_str()), nullptr};
    pid_t pid;
    // posix_spawnp returns the error number instead of setting errno, and ENOENT is taken to mean
    // that scip is not on the PATH.
    int error = posix_spawnp(&pid, "scip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    if (error == ENOENT) {
        return false;
    }
    if (error != 0) {
        throw std::runtime_error("Could not start the solver 'scip' on the file: '" + lpFile + "': " +
                                 std::strerror(error));
    }
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("Could not wait for the solver 'scip' on the file: '" + lpFile +
                                     "': " + std::strerror(errno));
        }
    }
    // The exit status is not used: the objective line alone tells the result.
    return true;
}

// The third field (split at runs of white space) of the first line that
// contains "objective value", as a float; 0 when there is none.
float readObjective(const std::string &output) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("objective value") == std::string::npos) {
            continue;
        }
        std::istringstream fields(line);
        std::string field;
        // Example: "objective value:   12.5" splits into "objective", "value:" and "12.5", giving
        // 12.5. A matching line with fewer than three fields gives 0, and no later line is read.
        for (int k = 0; k <= 2; k++) {
            if (!(fields >> field)) {
                return 0;
            }
        }
        double value = std::strtod(field.c_str(), nullptr);
        if (std::isnan(value)) {
            return 0;
        }
        // Values beyond the float range, infinities included, are clamped to plus or minus
        // FLT_MAX.
        return static_cast<float>(std::max(-static_cast<double>(FLT_MAX),
                                           std::min(value, static_cast<double>(FLT_MAX))));
    }
    return 0;
}

} // namespace

float DynamicPatternDatabase::hOptimal(const varset &U) {
    // Each call gets its own private directory, removed with both files when
    // the call ends.
    conventions::WorkDirectory work("scip");
    std::string lpFile = work.file("temp.lp");
    std::string outFile = work.file("temp.scip.out");

    // Only patterns lying wholly among the unplaced variables can take part; patterns does not
    // change during the call, so the pointers stay valid.
    std::vector<const std::pair<varset, float> *> usable;
    for (const auto &pattern : patterns) {
        if (!pattern.first.intersects(U)) {
            usable.push_back(&pattern);
        }
    }
    int count = static_cast<int>(usable.size());

    FILE *lp = createFile(lpFile);
    // The program is written in LP format: it maximizes the g of the chosen patterns, each x_j
    // choosing pattern j.
    fprintf(lp, "Maximize\n");
    fprintf(lp, "obj: ");
    for (int j = 0; j < count; j++) {
        fprintf(lp, "+ %f x_%d", static_cast<double>(usable[j]->second), j);
    }
    fprintf(lp, "\n");
    fprintf(lp, "Subject to\n");
    // Each unplaced variable must be covered by exactly one chosen pattern.
    for (int i = 0; i < variableCount; i++) {
        if (U.test(i)) {
            continue;
        }
        for (int j = 0; j < count; j++) {
            fprintf(lp, "+ a_%d_%d ", i, j);
        }
        fprintf(lp, " = 1\n");
    }
    // a_i_j equals x_j when pattern j holds i, written as two opposite rows, and is 0 otherwise.
    // Choosing a pattern therefore covers all its variables and nothing else.
    for (int j = 0; j < count; j++) {
        for (int i = 0; i < variableCount; i++) {
            if (usable[j]->first.test(i)) {
                fprintf(lp, "- x_%d + a_%d_%d = 0\n", j, i, j);
                fprintf(lp, "+ x_%d - a_%d_%d = 0\n", j, i, j);
            } else {
                fprintf(lp, "a_%d_%d = 0\n", i, j);
            }
        }
    }
    fprintf(lp, "binary\n");
    for (int j = 0; j < count; j++) {
        fprintf(lp, "x_%d\n", j);
        for (int i = 0; i < variableCount; i++) {
            fprintf(lp, "a_%d_%d\n", i, j);
        }
    }
    // The error flag is read before fclose frees the stream. fclose also reports a failure to
    // flush the last buffered output.
    bool failed = ferror(lp) != 0;
    if (fclose(lp) != 0 || failed) {
        throw std::runtime_error("Could not write the file: '" + lpFile + "'");
    }

    if (!runSolver(lpFile, outFile)) {
        if (!missingSolverReported) {
            missingSolverReported = true;
            std::cout.flush();
            fflush(stdout);
            std::cerr << "Warning: the solver 'scip' was not found on the PATH; the optimal dynamic "
                         "pattern database estimates 0."
                      << std::endl;
        }
        return 0;
    }
    return readObjective(readWholeFile(outFile));
}

int DynamicPatternDatabase::size() { return static_cast<int>(patterns.size()); }

void DynamicPatternDatabase::print() {
    printf("[");
    for (const auto &pattern : patterns) {
        std::string text;
        boost::to_string(pattern.first, text);
        printf("%s\t%f\n", text.c_str(), static_cast<double>(pattern.second));
    }
    printf("]");
}

void DynamicPatternDatabase::printStatistics() {
    printf("Dynamic pattern database does not collect statistics\n");
}

} // namespace heuristics
