#include "search/program/Conventions.h"
#include "search/program/FilePaths.h"
#include "search/program/NumberText.h"
#include "search/program/SignalCleanup.h"
#include "search/program/TextOutput.h"

#include <cerrno>
#include <climits>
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

// Hands what the program printed so far to the system: what follows on
// standard error, or through a descriptor, then comes after it.
void flushStandardOutput() {
    std::cout.flush();
    fflush(stdout);
}

typedef __gnu_cxx::stdio_filebuf<char> DescriptorBuffer;

// A stream buffer that writes through `fd` at its offset and closes it when
// it is closed; null (with fd closed) when none can be made.
std::unique_ptr<DescriptorBuffer> bufferOver(int fd) {
    std::unique_ptr<DescriptorBuffer> buffer(new DescriptorBuffer(fd, std::ios::out | std::ios::binary));
    if (!buffer->is_open()) {
        close(fd);
        return nullptr;
    }
    return buffer;
}

// A stream buffer that writes through a descriptor the process holds open
// (standard output, a descriptor the shell opened), at its offset, so that
// nothing written to it before is truncated or written over; what the
// program printed before goes first. Null when it cannot be done.
std::unique_ptr<DescriptorBuffer> writeThrough(int descriptor) {
    flushStandardOutput();
    const int fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? nullptr : bufferOver(fd);
}
} // namespace

int runMain(const std::function<int()> &body) {
    // The search programs print millions of trace lines.
    textout::useLargeOutputBuffer();
    installCleanupHandlers();
    std::signal(SIGXFSZ, SIG_IGN);
    int status;
    try {
        status = body();
    } catch (const std::exception &e) {
        flushStandardOutput();
        std::cerr << e.what() << std::endl;
        return 1;
    } catch (...) {
        flushStandardOutput();
        std::cerr << "unknown error" << std::endl;
        return 1;
    }
    flushStandardOutput();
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

// Two names of one file: the same device and inode when both exist; the
// same path, once links are followed and directories resolved, when neither
// exists yet (a link leads to where the file will be made).
bool sameFile(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    const bool aExists = stat(a.c_str(), &sa) == 0;
    const bool bExists = stat(b.c_str(), &sb) == 0;
    if (aExists && bExists) {
        // Devices and pipes (/dev/null) lose nothing by being named twice.
        return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    return !aExists && !bExists && resolvedPath(followLinks(a).path) == resolvedPath(followLinks(b).path);
}

bool standsForDescriptor(const std::string &name) { return followLinks(name).descriptor >= 0; }

[[noreturn]] void throwSameFile(const std::string &roleA, const std::string &a, const std::string &roleB,
                                const std::string &b) {
    throw std::runtime_error("The " + roleA + " and the " + roleB + " are the same file: '" + a + "' and '" +
                             b + "'");
}

// The streams the program prints to, by the names that stand for them.
struct StandardStream {
    int descriptor;
    const char *role;
    const char *name;
};
const StandardStream STANDARD_STREAMS[] = {
    {STDOUT_FILENO, "standard output", "/dev/stdout"},
    {STDERR_FILENO, "standard error", "/dev/stderr"},
};

// An output that is the file standard output or standard error goes to
// would be renamed over what the run prints, or written across it: refused.
// An output named for a descriptor is written through it, after what was
// printed, and is no such file.
void checkNotAStandardStream(const std::string &role, const std::string &name) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || standsForDescriptor(name)) {
        return;
    }
    for (const StandardStream &stream : STANDARD_STREAMS) {
        struct stat streamSt;
        if (fstat(stream.descriptor, &streamSt) == 0 && streamSt.st_dev == st.st_dev &&
            streamSt.st_ino == st.st_ino) {
            throwSameFile(role, name, stream.role, stream.name);
        }
    }
}

// The name mkostemp makes the temporary file of a replacement from: hidden,
// beside the file it replaces, its last component cut so that it fits where
// that file's name fits.
std::string temporaryPattern(const std::string &destination) {
    const std::pair<std::string, std::string> parts = splitPath(destination);
    std::string base = parts.second;
    const std::string::size_type room = 255 - std::string(".").size() - std::string(".tmp-XXXXXX").size();
    if (base.size() > room) {
        base = base.substr(0, room);
    }
    return parts.first + "/." + base + ".tmp-XXXXXX";
}

// An output that can never be written is refused now rather than after the
// work that fills it.
void checkWritable(const NamedFile &f) {
    const NameTarget target = followLinks(f.name);
    if (target.error != 0) {
        throw std::runtime_error("Could not create the output file: '" + f.name + "': " +
                                 std::strerror(target.error));
    }
    if (target.descriptor >= 0) {
        // Written through the descriptor, which must be open for writing.
        const int flags = fcntl(target.descriptor, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            throw std::runtime_error("Could not write the output file: '" + f.name + "': " + std::strerror(EBADF));
        }
        return;
    }
    struct stat st;
    if (stat(f.name.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            throw std::runtime_error("Could not create the output file: '" + f.name + "': " + std::strerror(EISDIR));
        }
        // Appended to, written in place or replaced: like the shell's `>`,
        // the run does not write over a file its user may not write (root
        // may write any).
        if (access(f.name.c_str(), W_OK) != 0) {
            throw std::runtime_error("Could not write the output file: '" + f.name + "': " + std::strerror(errno));
        }
        if (f.use == FileUse::Append || !S_ISREG(st.st_mode)) {
            return;
        }
    } else if (errno != ENOENT) {
        // A name the system does not take: too long, a loop of links, a
        // component that is no directory.
        throw std::runtime_error("Could not create the output file: '" + f.name + "': " + std::strerror(errno));
    }
    // Created, or replaced by a file made beside it.
    const std::string directory = splitPath(target.path).first;
    int error = 0;
    if (stat(directory.c_str(), &st) != 0) {
        error = errno;
    } else if (!S_ISDIR(st.st_mode)) {
        error = ENOTDIR;
    } else if (access(directory.c_str(), W_OK | X_OK) != 0) {
        error = errno;
    } else if (f.use != FileUse::Append && temporaryPattern(target.path).size() >= PATH_MAX) {
        error = ENAMETOOLONG;
    }
    if (error != 0) {
        throw std::runtime_error("Could not create the output file: '" + f.name + "': " + std::strerror(error));
    }
}

// Files named `stem` followed by a number, as `stem` + number; other files
// are compared with them by path and with those that exist by sameFile. The
// first and those already there are checked like the other outputs.
void checkNumberedOutputs(const NamedFile &stem, const std::string &role, const std::vector<NamedFile> &files) {
    const std::string resolvedStem = resolvedPath(stem.name);
    const std::pair<std::string, std::string> parts = splitPath(stem.name);
    // Numbered names already there (links too, also those that lead to no
    // file yet).
    std::vector<std::string> existing;
    if (DIR *dir = opendir(parts.first.c_str())) {
        while (struct dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.compare(0, parts.second.size(), parts.second) == 0 &&
                isPlainNumber(name.substr(parts.second.size()))) {
                existing.push_back(stem.name + name.substr(parts.second.size()));
            }
        }
        closedir(dir);
    }
    for (const NamedFile &f : files) {
        const std::string resolved = resolvedPath(followLinks(f.name).path);
        if (resolved.size() > resolvedStem.size() && resolved.compare(0, resolvedStem.size(), resolvedStem) == 0 &&
            isPlainNumber(resolved.substr(resolvedStem.size()))) {
            throwSameFile(role, stem.name + resolved.substr(resolvedStem.size()), f.role, f.name);
        }
        for (const std::string &numbered : existing) {
            if (sameFile(numbered, f.name)) {
                throwSameFile(role, numbered, f.role, f.name);
            }
        }
    }
    std::vector<std::string> written = existing;
    written.push_back(stem.name + "0");
    for (const std::string &numbered : written) {
        checkNotAStandardStream(role, numbered);
        checkWritable({stem.option, role, numbered, FileUse::Replace});
    }
}

void checkFileOptions(const po::variables_map &vm, const NumberedOutputs &numbered) {
    const std::vector<NamedFile> files = namedFiles(vm);
    for (std::size_t i = 0; i < files.size(); i++) {
        for (std::size_t j = i + 1; j < files.size(); j++) {
            const bool bothRead = files[i].use == FileUse::Read && files[j].use == FileUse::Read;
            // Outputs written through descriptors go in turn, each after
            // what was written before: nothing is lost.
            const bool bothThroughDescriptors = files[i].use != FileUse::Read && files[j].use != FileUse::Read &&
                                                standsForDescriptor(files[i].name) &&
                                                standsForDescriptor(files[j].name);
            if (!bothRead && !bothThroughDescriptors && sameFile(files[i].name, files[j].name)) {
                throwSameFile(files[i].role, files[i].name, files[j].role, files[j].name);
            }
        }
    }
    for (const NamedFile &f : files) {
        if (f.use != FileUse::Read) {
            checkNotAStandardStream(f.role, f.name);
        }
    }
    for (const NamedFile &f : files) {
        if (f.use != FileUse::Read) {
            checkWritable(f);
        }
    }
    for (const auto &declared : numbered) {
        for (const NamedFile &f : files) {
            if (f.option == declared.first) {
                checkNumberedOutputs(f, declared.second, files);
            }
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
    flushStandardOutput();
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
    const int descriptor = followLinks(timeFile).descriptor;
    if (descriptor >= 0) {
        const std::unique_ptr<DescriptorBuffer> buffer = writeThrough(descriptor);
        const std::streamsize size = static_cast<std::streamsize>(text.size());
        if (!buffer || buffer->sputn(text.data(), size) != size || buffer->close() == nullptr) {
            reportOutputFailure(timeFile);
        }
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
    // mkdtemp's 0700 passes through the file-mode creation mask; under a mask
    // such as 0222 the run could not write its own work files.
    if (chmod(directory.c_str(), 0700) != 0) {
        const int error = errno;
        removeDirectory(directory.c_str());
        unregisterPath(cleanupSlot);
        throw std::runtime_error("Could not create a work directory in the working directory: '" + pattern +
                                 "': " + std::strerror(error));
    }
}

WorkDirectory::~WorkDirectory() {
    // No interruption between removing the directory and unregistering it.
    CleanupSignalsBlocked block;
    removeDirectory(directory.c_str());
    unregisterPath(cleanupSlot);
}

AtomicOutputFile::AtomicOutputFile(const std::string &target) : target(target), out(nullptr) {
    const NameTarget named = followLinks(target);
    if (named.error != 0) {
        throw std::runtime_error("Could not create the output file: '" + target + "': " + std::strerror(named.error));
    }
    if (named.descriptor >= 0) {
        file = writeThrough(named.descriptor);
        if (!file) {
            throw std::runtime_error("Could not write the output file: '" + target + "': " + std::strerror(errno));
        }
        out.rdbuf(file.get());
        return;
    }
    // A target that can never be renamed over is refused now, not after the
    // work that fills the file.
    struct stat st;
    const bool exists = !target.empty() && stat(target.c_str(), &st) == 0;
    if (target.empty() || (exists && S_ISDIR(st.st_mode))) {
        throw std::runtime_error("Could not create the output file: '" + target + "'");
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // Nothing to keep whole, and a rename would replace the device.
        const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        file = fd < 0 ? nullptr : bufferOver(fd);
        if (!file) {
            throw std::runtime_error("Could not create the output file: '" + target + "'");
        }
        out.rdbuf(file.get());
        return;
    }
    destination = named.path;
    const std::string pattern = temporaryPattern(destination);
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // No interruption between making the file and registering it.
    CleanupSignalsBlocked block;
    const int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("Could not create the output file: '" + target + "': " +
                                 std::strerror(errno));
    }
    temporary = buffer.data();
    cleanupSlot = registerPathForCleanup(temporary, false);
    // A file replaced keeps its permissions; a new one gets the usual ones,
    // not mkstemp's 0600. The file is written through the descriptor made
    // with it, which its mode no longer restricts (a mode without write
    // permission would keep its name from being opened again).
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) == 0) {
        file = bufferOver(fd);
    } else {
        close(fd);
    }
    if (!file) {
        unregisterPath(cleanupSlot);
        cleanupSlot = -1;
        unlink(temporary.c_str());
        temporary.clear();
        throw std::runtime_error("Could not create the output file: '" + target + "'");
    }
    out.rdbuf(file.get());
}

AtomicOutputFile::~AtomicOutputFile() {
    if (!committed && !temporary.empty()) {
        // No interruption between removing the file and unregistering it.
        CleanupSignalsBlocked block;
        file.reset();
        unlink(temporary.c_str());
    }
    unregisterPath(cleanupSlot);
}

void AtomicOutputFile::commit() {
    out.flush();
    const bool ok = static_cast<bool>(out) && file->close() != nullptr;
    file.reset();
    committed = true;
    if (temporary.empty()) {
        if (!ok) {
            throw std::runtime_error("Could not write the output file: '" + target + "'");
        }
        return;
    }
    if (!ok || std::rename(temporary.c_str(), destination.c_str()) != 0) {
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
