#include "search/program/Conventions.h"
#include "search/program/NumberText.h"
#include "search/program/SignalCleanup.h"
#include "search/program/TextOutput.h"

#include <cerrno>
#include <csignal>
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
#include <utility>

#include <boost/algorithm/string.hpp>
#include <boost/any.hpp>

#include <dirent.h>
#include <fcntl.h>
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
    installCleanupHandlers();
    std::signal(SIGXFSZ, SIG_IGN);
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
    if (std::cout.fail() || ferror(stdout)) {
        std::cerr << "Could not write the standard output" << std::endl;
        return 1;
    }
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

namespace {
typedef std::vector<std::pair<std::string, std::string> > NumberedOutputs;
// Numbered outputs declared for the next command line: option, role.
NumberedOutputs numberedOutputs;
void checkFileOptions(const po::variables_map &vm, const NumberedOutputs &numbered);

// The option library reads "nan" and "inf" as values of a float or double
// option, although it refuses a finite number beyond a float's range: such
// a value is refused here, with the library's own error, as one that does
// not convert.
void refuseNonFiniteValues(const po::parsed_options &parsed) {
    for (const po::option &o : parsed.options) {
        const po::option_description *declared = parsed.description->find_nothrow(o.string_key, false);
        if (declared == nullptr ||
            (dynamic_cast<const po::typed_value<float> *>(declared->semantic().get()) == nullptr &&
             dynamic_cast<const po::typed_value<double> *>(declared->semantic().get()) == nullptr)) {
            continue;
        }
        for (const std::string &text : o.value) {
            double value = 0;
            // Text that is no number is left to the library.
            if (readFloatingPoint(text, value) && !std::isfinite(value)) {
                po::invalid_option_value error(text);
                error.add_context(o.string_key, o.original_tokens.empty() ? "" : o.original_tokens[0],
                                  parsed.m_options_prefix);
                throw error;
            }
        }
    }
}
} // namespace

bool parseCommandLine(int argc, char **argv, const po::options_description &description,
                      const po::positional_options_description &positional,
                      po::variables_map &vm) {
    NumberedOutputs numbered;
    numbered.swap(numberedOutputs);
    const po::parsed_options parsed =
        po::command_line_parser(argc, argv).options(description).positional(positional).run();
    refuseNonFiniteValues(parsed);
    po::store(parsed, vm);
    if (vm.count("help") || argc == 1) {
        std::cout << description << std::endl;
        return true;
    }
    po::notify(vm);
    checkFileOptions(vm, numbered);
    return false;
}

namespace {

enum class FileUse { Read, Replace, Append };

struct FileOption {
    const char *option;
    const char *role;
    FileUse use;
};

// The suite's options that name files.
const FileOption FILE_OPTIONS[] = {
    {"input", "input file", FileUse::Read},
    {"constraints", "constraints file", FileUse::Read},
    {"scoreFile", "score file", FileUse::Read},
    {"hFile", "h file", FileUse::Read},
    {"output", "output file", FileUse::Replace},
    {"h_file", "h file", FileUse::Replace},
    {"netFile", "net file", FileUse::Replace},
    {"timeFile", "time file", FileUse::Append},
    {"timeFile_x", "timeline file", FileUse::Append},
};

struct NamedFile {
    std::string option;
    std::string role;
    std::string name;
    FileUse use;
};

std::string stringOption(const po::variables_map &vm, const std::string &option) {
    po::variables_map::const_iterator it = vm.find(option);
    if (it == vm.end()) {
        return "";
    }
    const std::string *value = boost::any_cast<std::string>(&it->second.value());
    return value == nullptr ? "" : *value;
}

std::vector<NamedFile> namedFiles(const po::variables_map &vm) {
    std::vector<NamedFile> files;
    for (const FileOption &o : FILE_OPTIONS) {
        const std::string name = stringOption(vm, o.option);
        if (name.empty() || (o.use == FileUse::Append && name == "null")) {
            continue;
        }
        files.push_back({o.option, o.role, name, o.use});
    }
    // The "file" heuristic reads its argument as a pattern database file.
    if (boost::algorithm::to_lower_copy(stringOption(vm, "heuristic")) == "file") {
        const std::string name = stringOption(vm, "argument");
        if (!name.empty()) {
            files.push_back({"argument", "pattern database file", name, FileUse::Read});
        }
    }
    return files;
}

// A path split into its directory and its last component.
std::pair<std::string, std::string> splitPath(const std::string &path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string realPath(const std::string &path) {
    char *resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return "";
    }
    std::string result = resolved;
    std::free(resolved);
    return result;
}

// The path with its directory resolved (links, "." and ".."), its last
// component as given; the path itself when the directory does not resolve.
std::string resolvedPath(const std::string &path) {
    const std::pair<std::string, std::string> parts = splitPath(path);
    const std::string directory = realPath(parts.first);
    if (directory.empty()) {
        return path;
    }
    return (directory == "/" ? "" : directory) + "/" + parts.second;
}

// The file a replacement renames over: where a symbolic link points, else the
// path itself.
std::string replacementTarget(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        const std::string resolved = realPath(path);
        if (!resolved.empty()) {
            return resolved;
        }
    }
    return path;
}

bool sameFile(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    const bool aExists = stat(a.c_str(), &sa) == 0;
    const bool bExists = stat(b.c_str(), &sb) == 0;
    if (aExists && bExists) {
        // Devices and pipes (/dev/null) lose nothing by being named twice.
        return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    return !aExists && !bExists && resolvedPath(a) == resolvedPath(b);
}

[[noreturn]] void throwSameFile(const std::string &roleA, const std::string &a, const std::string &roleB,
                                const std::string &b) {
    throw std::runtime_error("The " + roleA + " and the " + roleB + " are the same file: '" + a + "' and '" +
                             b + "'");
}

// The number of a numbered output: 0, or decimal digits without a leading 0.
bool isOutputNumber(const std::string &text) {
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Files named `stem` followed by a number, as `stem` + number; other files
// are compared with them by path and, when they exist, by device and inode.
void checkNumberedOutputs(const NamedFile &stem, const std::string &role, const std::vector<NamedFile> &files) {
    const std::string resolvedStem = resolvedPath(stem.name);
    const std::pair<std::string, std::string> parts = splitPath(stem.name);
    // Existing numbered files.
    std::vector<std::pair<std::string, struct stat> > existing;
    if (DIR *dir = opendir(parts.first.c_str())) {
        while (struct dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            struct stat st;
            if (name.compare(0, parts.second.size(), parts.second) == 0 &&
                isOutputNumber(name.substr(parts.second.size())) &&
                stat((parts.first + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                existing.emplace_back(stem.name + name.substr(parts.second.size()), st);
            }
        }
        closedir(dir);
    }
    for (const NamedFile &f : files) {
        const std::string resolved = resolvedPath(f.name);
        if (resolved.size() > resolvedStem.size() && resolved.compare(0, resolvedStem.size(), resolvedStem) == 0 &&
            isOutputNumber(resolved.substr(resolvedStem.size()))) {
            throwSameFile(role, stem.name + resolved.substr(resolvedStem.size()), f.role, f.name);
        }
        struct stat st;
        if (stat(f.name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        for (const auto &numbered : existing) {
            if (numbered.second.st_dev == st.st_dev && numbered.second.st_ino == st.st_ino) {
                throwSameFile(role, numbered.first, f.role, f.name);
            }
        }
    }
}

// An output that can never be written is refused now rather than after the
// work that fills it.
void checkWritable(const NamedFile &f) {
    struct stat st;
    if (stat(f.name.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            throw std::runtime_error("Could not create the output file: '" + f.name + "': " + std::strerror(EISDIR));
        }
        // Appended to, or written in place: the file itself must be writable.
        if (f.use == FileUse::Append || !S_ISREG(st.st_mode)) {
            if (access(f.name.c_str(), W_OK) != 0) {
                throw std::runtime_error("Could not write the output file: '" + f.name + "': " +
                                         std::strerror(errno));
            }
            return;
        }
    }
    // Created, or replaced by a file made beside it.
    const std::string directory = splitPath(replacementTarget(f.name)).first;
    int error = 0;
    if (stat(directory.c_str(), &st) != 0) {
        error = errno;
    } else if (!S_ISDIR(st.st_mode)) {
        error = ENOTDIR;
    } else if (access(directory.c_str(), W_OK | X_OK) != 0) {
        error = errno;
    }
    if (error != 0) {
        throw std::runtime_error("Could not create the output file: '" + f.name + "': " + std::strerror(error));
    }
}

void checkFileOptions(const po::variables_map &vm, const NumberedOutputs &numbered) {
    const std::vector<NamedFile> files = namedFiles(vm);
    for (std::size_t i = 0; i < files.size(); i++) {
        for (std::size_t j = i + 1; j < files.size(); j++) {
            if ((files[i].use != FileUse::Read || files[j].use != FileUse::Read) &&
                sameFile(files[i].name, files[j].name)) {
                throwSameFile(files[i].role, files[i].name, files[j].role, files[j].name);
            }
        }
    }
    for (const auto &declared : numbered) {
        for (const NamedFile &f : files) {
            if (f.option == declared.first) {
                checkNumberedOutputs(f, declared.second, files);
            }
        }
    }
    for (const NamedFile &f : files) {
        if (f.use != FileUse::Read) {
            checkWritable(f);
        }
    }
}

} // namespace

void declareNumberedOutputs(const std::string &option, const std::string &role) {
    numberedOutputs.emplace_back(option, role);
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
    double value = 0;
    if (!readFloatingPoint(text, value) || std::isnan(value)) {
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
    std::string rows;
    const std::size_t n = parents.size();
    for (std::size_t r = 0; r < n; r++) {
        for (std::size_t c = 0; c < n; c++) {
            if (c > 0) {
                rows += ',';
            }
            rows += static_cast<char>('0' + matrixEntry(parents, r, c));
        }
        rows += '\n';
    }
    try {
        writeFileAtomically(netFile, rows);
    } catch (const std::runtime_error &) {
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
    // No interruption between removing the directory and unregistering it.
    CleanupSignalsBlocked block;
    removeDirectory(directory.c_str());
    unregisterPath(cleanupSlot);
}

AtomicOutputFile::AtomicOutputFile(const std::string &target) : target(target) {
    // A target that can never be renamed over is refused now, not after the
    // work that fills the file.
    struct stat st;
    const bool exists = !target.empty() && stat(target.c_str(), &st) == 0;
    if (target.empty() || (exists && S_ISDIR(st.st_mode))) {
        throw std::runtime_error("Could not create the output file: '" + target + "'");
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // Nothing to keep whole, and a rename would replace the device.
        out.open(target.c_str(), std::ios::binary | std::ios::trunc);
        if (!out) {
            throw std::runtime_error("Could not create the output file: '" + target + "'");
        }
        return;
    }
    destination = replacementTarget(target);
    const std::pair<std::string, std::string> parts = splitPath(destination);
    std::string base = parts.second;
    // The temporary name must fit where the target's name fits.
    const std::string::size_type room = 255 - std::string(".").size() - std::string(".tmp-XXXXXX").size();
    if (base.size() > room) {
        base = base.substr(0, room);
    }
    std::string pattern = parts.first + "/." + base + ".tmp-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // No interruption between making the file and registering it.
    CleanupSignalsBlocked block;
    int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("Could not create the output file: '" + target + "': " +
                                 std::strerror(errno));
    }
    temporary = buffer.data();
    cleanupSlot = registerPathForCleanup(temporary, false);
    // A file replaced keeps its permissions; a new one gets the usual ones,
    // not mkstemp's 0600.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    int chmodResult = fchmod(fd, mode);
    out.open(temporary.c_str(), std::ios::binary | std::ios::trunc);
    if (chmodResult != 0 || !out) {
        close(fd);
        unregisterPath(cleanupSlot);
        unlink(temporary.c_str());
        throw std::runtime_error("Could not create the output file: '" + target + "'");
    }
    // Kept for startWriteOut().
    writeOutFd = fd;
}

void AtomicOutputFile::closeWriteOutFd() {
    if (writeOutFd >= 0) {
        close(writeOutFd);
        writeOutFd = -1;
    }
}

void AtomicOutputFile::startWriteOut() {
    out.flush();
    if (writeOutFd >= 0) {
        // Only a start: the call does not wait for the disk, and a failure
        // leaves the write-out to the system as before.
        sync_file_range(writeOutFd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
}

AtomicOutputFile::~AtomicOutputFile() {
    closeWriteOutFd();
    if (!committed && !temporary.empty()) {
        // No interruption between removing the file and unregistering it.
        CleanupSignalsBlocked block;
        out.close();
        unlink(temporary.c_str());
    }
    unregisterPath(cleanupSlot);
}

void AtomicOutputFile::commit() {
    out.flush();
    bool ok = static_cast<bool>(out);
    out.close();
    closeWriteOutFd();
    committed = true;
    if (temporary.empty()) {
        if (!ok || out.fail()) {
            throw std::runtime_error("Could not write the output file: '" + target + "'");
        }
        return;
    }
    if (!ok || out.fail() || std::rename(temporary.c_str(), destination.c_str()) != 0) {
        CleanupSignalsBlocked block;
        unlink(temporary.c_str());
        unregisterPath(cleanupSlot);
        cleanupSlot = -1;
        throw std::runtime_error("Could not write the output file: '" + target + "'");
    }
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
