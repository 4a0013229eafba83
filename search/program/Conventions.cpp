#include "search/program/Conventions.h"
#include "search/program/SignalCleanup.h"
#include "search/program/TextOutput.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace conventions {

namespace po = boost::program_options;

namespace {
bool outputFailure = false;
// Output files already reported, so that each is named once.
std::set<std::string> reportedFiles;
}

int runMain(const std::function<int()> &body) {
    // The search programs print millions of trace lines.
    textout::useLargeOutputBuffer();
    int status;
    try {
        status = body();
    } catch (const std::exception &e) {
        std::cout.flush();
        fflush(stdout);
        std::cerr << e.what() << std::endl;
        return 1;
    } catch (...) {
        std::cout.flush();
        fflush(stdout);
        std::cerr << "unknown error" << std::endl;
        return 1;
    }
    std::cout.flush();
    fflush(stdout);
    if (status == 0 && outputFailure) {
        return 1;
    }
    return status;
}

po::options_description makeDescription(const std::string &caption) {
    // Boost wraps help texts by bytes; at its default width the Japanese help
    // texts would be cut inside a character.
    return po::options_description(caption, 160, 80);
}

bool parseCommandLine(int argc, char **argv, const po::options_description &description,
                      const po::positional_options_description &positional,
                      po::variables_map &vm) {
    po::store(po::command_line_parser(argc, argv).options(description).positional(positional).run(),
              vm);
    if (vm.count("help") || argc == 1) {
        std::cout << description << std::endl;
        return true;
    }
    po::notify(vm);
    return false;
}

const char *const timeFileHelp = "時間計測のファイル名指定どうぞ.  Leave blank to not create the file.";

void addScoreFileOption(po::options_description &description, std::string &scoreFile) {
    description.add_options()("scoreFile", po::value<std::string>(&scoreFile)->required(),
                              "The file containing the local scores in pss format. First positional argument.");
}

void addHFileOption(po::options_description &description, std::string &hFile) {
    description.add_options()("hFile", po::value<std::string>(&hFile)->required(),
                              "The hfile. Second positional argument.");
}

void addDatanameOption(po::options_description &description, std::string &dataname) {
    description.add_options()("dataname", po::value<std::string>(&dataname)->required(), "name of dataset");
}

void addNetFileOption(po::options_description &description, std::string &netFile) {
    description.add_options()(
        "netFile,n", po::value<std::string>(&netFile)->default_value(""),
        "The file to which the learned network is written.  Leave blank to not create the file.");
}

void addTimeFileOption(po::options_description &description, std::string &timeFile) {
    description.add_options()("timeFile,t", po::value<std::string>(&timeFile)->default_value(""),
                              timeFileHelp);
}

void reportOutputFailure(const std::string &fileName) {
    outputFailure = true;
    if (!reportedFiles.insert(fileName).second) {
        return;
    }
    std::cout.flush();
    fflush(stdout);
    std::cerr << "Could not write the output file: '" << fileName << "'" << std::endl;
}

int parseNodeLimit(const std::string &text) {
    double value = std::stod(text);
    if (std::isnan(value)) {
        throw std::runtime_error("The node limit is not a number: '" + text + "'");
    }
    value = std::trunc(value);
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

std::string timerText(const boost::timer::cpu_timer &timer) { return timer.format(6); }

void appendToTimeFile(const std::string &timeFile, const std::string &text) {
    if (timeFile.empty() || timeFile == "null") {
        return;
    }
    std::ofstream out(timeFile.c_str(), std::ios::app);
    if (out) {
        out << text;
        out.flush();
    }
    if (!out) {
        reportOutputFailure(timeFile);
    }
}

void appendTimeLine(const std::string &timeFile, const std::string &text) {
    appendToTimeFile(timeFile, text + "\n");
}

void reportTime(const boost::timer::cpu_timer &timer, const std::string &timeFile) {
    std::string text = timerText(timer);
    std::cout << "time: " << text;
    std::cout.flush();
    appendTimeLine(timeFile, text);
}

std::string toString(const boost::dynamic_bitset<> &set) {
    std::string s;
    boost::to_string(set, s);
    return s;
}

void printParentSets(const std::vector<boost::dynamic_bitset<> > &parents, const char *format) {
    for (std::size_t v = 0; v < parents.size(); v++) {
        printf(format, static_cast<int>(v));
        printf("%s\n", toString(parents[v]).c_str());
    }
}

namespace {
// Entry (r, c) is 1 when variable r is a parent of variable c.
int matrixEntry(const std::vector<boost::dynamic_bitset<> > &parents, std::size_t r,
                std::size_t c) {
    return r < parents[c].size() && parents[c][r] ? 1 : 0;
}
} // namespace

void printLearnedNetwork(const std::vector<boost::dynamic_bitset<> > &parents,
                         bool leadingEmptyLine) {
    if (leadingEmptyLine) {
        printf("\n");
    }
    printf("learned network\n");
    const std::size_t n = parents.size();
    for (std::size_t r = 0; r < n; r++) {
        for (std::size_t c = 0; c < n; c++) {
            printf("%d", matrixEntry(parents, r, c));
        }
        printf("\n");
    }
}

void writeNetFile(const std::string &netFile, const std::vector<boost::dynamic_bitset<> > &parents) {
    if (netFile.empty()) {
        return;
    }
    std::ofstream out(netFile.c_str(), std::ios::trunc);
    const std::size_t n = parents.size();
    for (std::size_t r = 0; out && r < n; r++) {
        for (std::size_t c = 0; c < n; c++) {
            if (c > 0) {
                out << ",";
            }
            out << matrixEntry(parents, r, c);
        }
        out << "\n";
    }
    out.flush();
    if (!out) {
        reportOutputFailure(netFile);
    }
}

WorkDirectory::WorkDirectory(const std::string &prefix) {
    std::string pattern = "./." + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // No interruption between making the directory and registering it.
    CleanupSignalsBlocked block;
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("Could not create a work directory in the working directory: '" +
                                 pattern + "': " + std::strerror(errno));
    }
    directory = buffer.data();
    cleanupSlot = registerPathForCleanup(directory, true);
}

WorkDirectory::~WorkDirectory() {
    unregisterPath(cleanupSlot);
    DIR *dir = opendir(directory.c_str());
    if (dir != nullptr) {
        std::vector<std::string> names;
        while (struct dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
        for (const std::string &name : names) {
            unlink(file(name).c_str());
        }
    }
    rmdir(directory.c_str());
}

AtomicOutputFile::AtomicOutputFile(const std::string &target) : target(target) {
    // A target that can never be renamed over is refused now, not after the
    // work that fills the file.
    struct stat st;
    if (target.empty() || (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        throw std::runtime_error("Could not create the output file: '" + target + "'");
    }
    std::string::size_type slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // The temporary name must fit where the target's name fits.
    const std::string::size_type room = 255 - std::string(".").size() - std::string(".tmp-XXXXXX").size();
    if (base.size() > room) {
        base = base.substr(0, room);
    }
    std::string pattern = dir + "/." + base + ".tmp-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // No interruption between making the file and registering it.
    CleanupSignalsBlocked block;
    int fd = mkstemp(buffer.data());
    if (fd < 0) {
        throw std::runtime_error("Could not create the output file: '" + target + "': " +
                                 std::strerror(errno));
    }
    temporary = buffer.data();
    cleanupSlot = registerPathForCleanup(temporary, false);
    // Files get the usual permissions, not mkstemp's 0600.
    mode_t mask = umask(0);
    umask(mask);
    int chmodResult = fchmod(fd, 0666 & ~mask);
    close(fd);
    out.open(temporary.c_str(), std::ios::binary | std::ios::trunc);
    if (chmodResult != 0 || !out) {
        unregisterPath(cleanupSlot);
        unlink(temporary.c_str());
        throw std::runtime_error("Could not create the output file: '" + target + "'");
    }
}

AtomicOutputFile::~AtomicOutputFile() {
    unregisterPath(cleanupSlot);
    if (!committed) {
        out.close();
        unlink(temporary.c_str());
    }
}

void AtomicOutputFile::commit() {
    out.flush();
    bool ok = static_cast<bool>(out);
    out.close();
    if (!ok || out.fail() || std::rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        committed = true;
        throw std::runtime_error("Could not write the output file: '" + target + "'");
    }
    committed = true;
    // After the rename the registered name no longer exists.
    unregisterPath(cleanupSlot);
    cleanupSlot = -1;
}

void writeFileAtomically(const std::string &target, const std::string &content) {
    AtomicOutputFile file(target);
    file.stream() << content;
    file.commit();
}

} // namespace conventions
