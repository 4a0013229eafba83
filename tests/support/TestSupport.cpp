/*
 * Gives the tests scratch directories, file access and a way to run the build's programs as child
 * processes while capturing their output. runSetUp sits behind runProgram and runProgramPiped. It
 * forks, and in the child sets up descriptors, working directory, umask, ids and PATH before exec.
 * The parent drains standard output, waits, joins the threads that feed piped inputs, and reads
 * standard error back from an unlinked temporary file. TempDir and FileSizeLimit restore state in
 * their destructors, and maskTimes with TIMER_LINE makes timer output comparable.
 */
#include "support/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {
// Deletes depth first. lstat does not follow links, so a link to a directory is unlinked rather
// than entered. Failures are ignored, and the final rmdir then leaves the directory in place.
void removeTree(const std::string &path) {
    DIR *d = opendir(path.c_str());
    if (d != nullptr) {
        while (struct dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            std::string child = path + "/" + name;
            struct stat st;
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                removeTree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

// Everything left to read from `fd`; a read interrupted by a signal is
// repeated.
std::string readFd(int fd) {
    std::string s;
    char buffer[65536];
    for (;;) {
        const ssize_t k = read(fd, buffer, sizeof buffer);
        if (k > 0) {
            s.append(buffer, static_cast<std::size_t>(k));
        } else if (k == 0 || errno != EINTR) {
            return s;
        }
    }
}

// The user and group ids a run without privileges takes; false when there
// is none to take. The tests' own user has none when it is not root.
bool unprivilegedIds(uid_t &uid, gid_t &gid) {
    if (geteuid() != 0) {
        uid = geteuid();
        gid = getegid();
        return true;
    }
    const struct passwd *nobody = getpwnam("nobody");
    if (nobody == nullptr) {
        return false;
    }
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    return true;
}

// In a child process: drops to those ids (all supplementary groups too).
// False when that fails.
bool dropPrivileges(uid_t uid, gid_t gid) {
    if (geteuid() != 0) {
        return true;
    }
    // Groups are set before the user id, because once setuid drops root, setgroups and setgid are
    // no longer allowed.
    return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
}

// The directory that temporary files and directories go in: $TMPDIR, else
// /tmp.
std::string temporaryBase() {
    const char *base = getenv("TMPDIR");
    return base != nullptr ? base : "/tmp";
}
} // namespace

TempDir::TempDir() {
    std::string pattern = temporaryBase() + "/bnsl-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp replaces the XXXXXX in place, so it needs this writable, NUL-terminated copy of the
    // pattern.
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir = buffer.data();
}

TempDir::~TempDir() { removeTree(dir); }

std::string TempDir::write(const std::string &name, const std::string &content) const {
    std::string path = file(name);
    std::ofstream out(path.c_str(), std::ios::binary);
    out << content;
    out.close();
    if (!out) {
        throw std::runtime_error("Could not write the test file: '" + path + "'");
    }
    return path;
}

std::vector<std::string> TempDir::list() const {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d != nullptr) {
        while (struct dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened supplies no characters, so the result is then empty.
    s << in.rdbuf();
    return s.str();
}

bool fileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string programPath(const std::string &program) { return std::string(BNSL_BIN_DIR) + "/" + program; }

std::string dataFile(const std::string &name) { return std::string(BNSL_TEST_DATA) + "/" + name; }

namespace {

// The descriptor the program reads the k-th piped argument from.
int pipedDescriptor(std::size_t k) { return 60 + static_cast<int>(k); }

// A text handed to a program through a pipe it reads as descriptor `fd`.
struct PipedText {
    int fd;
    std::string content;
};

// Writes `content` into the pipe `fd` and closes it. A program that stops
// reading early closes its end: the write then fails, and the SIGPIPE it
// raises stays blocked in this thread and is dropped with it.
void feed(int fd, const std::string &content) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // The mask is per thread, so only this feeder blocks the signal, and a closed reader shows up
    // here as a failed write.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t k = write(fd, content.data() + done, content.size() - done);
        if (k < 0 && errno == EINTR) {
            continue;
        }
        // Any other failure, or a zero-length write, ends feeding. The rest of the content is
        // dropped, but the pipe is still closed, so the reader sees end of file.
        if (k <= 0) {
            break;
        }
        done += static_cast<std::size_t>(k);
    }
    close(fd);
}

RunResult runSetUp(const std::string &program, const std::vector<std::string> &args, const std::string &cwd,
                   const std::string &pathFirst, const RunSetup &setup, const std::vector<PipedText> &piped = {}) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (setup.unprivileged && !unprivilegedIds(uid, gid)) {
        throw std::runtime_error("Could not start the program '" + program + "': no user without privileges");
    }
    // Standard error is collected in a file so that the output pipe cannot
    // fill up while nobody reads it.
    std::string errPattern = temporaryBase() + "/bnsl-stderr-XXXXXX";
    std::vector<char> errName(errPattern.begin(), errPattern.end());
    errName.push_back('\0');
    const int errFd = mkstemp(errName.data());
    if (errFd < 0) {
        throw std::runtime_error("Could not create the file for standard error: '" + errPattern + "'");
    }
    // Unlinked at once: the file lives only as long as errFd, so nothing is left behind whatever
    // happens next.
    unlink(errName.data());
    int outPipe[2];
    // The output pipe has no close-on-exec flag; the child closes both spare ends itself after
    // duplicating the write end onto descriptor 1.
    if (pipe(outPipe) != 0) {
        close(errFd);
        throw std::runtime_error("pipe failed");
    }
    // The pipes' ends are closed on exec; the program gets a copy of each
    // read end at its descriptor.
    std::vector<std::pair<int, int> > inputs; // read end, write end
    const auto closeAll = [&]() {
        close(outPipe[0]);
        close(outPipe[1]);
        close(errFd);
        for (const std::pair<int, int> &ends : inputs) {
            close(ends.first);
            close(ends.second);
        }
    };
    for (std::size_t k = 0; k < piped.size(); k++) {
        int ends[2];
        // dup2 clears close-on-exec on the copy it makes, so only the copy at the program's
        // descriptor survives exec.
        if (pipe2(ends, O_CLOEXEC) != 0) {
            closeAll();
            throw std::runtime_error("pipe failed");
        }
        inputs.emplace_back(ends[0], ends[1]);
    }
    const pid_t pid = fork();
    if (pid < 0) {
        closeAll();
        throw std::runtime_error("Could not start the program '" + program + "': fork failed");
    }
    if (pid == 0) {
        // The directory changes first, so relative redirect files below are opened in cwd. Any
        // failure in the child exits with 127, the status given for a program that cannot run.
        if (chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        dup2(outPipe[1], 1);
        dup2(errFd, 2);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errFd);
        for (std::size_t k = 0; k < piped.size(); k++) {
            dup2(inputs[k].first, piped[k].fd);
        }
        // Redirects come after the capture dups, so redirecting descriptor 1 or 2 replaces the
        // collected output, as RunSetup describes.
        for (const RunSetup::Redirect &r : setup.redirects) {
            const int flags = O_WRONLY | O_CREAT | (r.append ? O_APPEND : O_TRUNC);
            const int fd = open(r.file.c_str(), flags, 0644);
            if (fd < 0 || (fd != r.descriptor && (dup2(fd, r.descriptor) < 0 || close(fd) != 0))) {
                _exit(127);
            }
        }
        if (setup.umask >= 0) {
            umask(static_cast<mode_t>(setup.umask));
        }
        // Privileges are dropped only after the redirect files are opened, so those files are
        // opened with the tests' own ids.
        if (setup.unprivileged && !dropPrivileges(uid, gid)) {
            _exit(127);
        }
        // execv does not search PATH; the setting is what the program and the commands it starts
        // see. With pathFirst "/fake" it becomes /fake, then the bin directory, then the old PATH.
        std::string path = std::string(BNSL_BIN_DIR) + ":" + (getenv("PATH") ? getenv("PATH") : "");
        if (!pathFirst.empty()) {
            path = pathFirst + ":" + path;
        }
        setenv("PATH", path.c_str(), 1);
        std::string exe = programPath(program);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(exe.c_str()));
        for (const std::string &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    // The parent's copy of the write end must be closed, or readFd would never see end of file.
    close(outPipe[1]);
    std::vector<std::thread> feeders;
    for (std::size_t k = 0; k < piped.size(); k++) {
        close(inputs[k].first);
        // Feeders start before output is read, so a program that reads its piped input before
        // writing cannot stall the run.
        feeders.emplace_back(feed, inputs[k].second, piped[k].content);
    }
    RunResult result;
    // Output is read to end of file before waiting, so a program that fills the pipe is never
    // stuck while the parent waits on it.
    result.out = readFd(outPipe[0]);
    close(outPipe[0]);
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // Joined after the child is reaped: its exit closes the read ends, so any pending write fails
    // and the thread returns.
    for (std::thread &feeder : feeders) {
        feeder.join();
    }
    // The child wrote through the same open file, moving the shared offset, so the file is rewound
    // before it is read.
    lseek(errFd, 0, SEEK_SET);
    result.err = readFd(errFd);
    close(errFd);
    if (waited != pid) {
        throw std::runtime_error("Could not wait for the program '" + program + "'");
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
} // namespace

RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const std::string &cwd, const std::string &pathFirst) {
    RunSetup setup;
    return runSetUp(program, args, cwd, pathFirst, setup);
}

RunResult runProgram(const std::string &program, const std::vector<std::string> &args, const std::string &cwd,
                     const RunSetup &setup) {
    return runSetUp(program, args, cwd, "", setup);
}

RunResult runProgramPiped(const std::string &program, std::vector<std::string> args, const std::string &cwd,
                          const std::vector<std::size_t> &piped) {
    std::vector<PipedText> texts;
    for (std::size_t k = 0; k < piped.size(); k++) {
        // at throws on a position beyond the arguments. The argument is overwritten in this
        // by-value copy, not in the caller's vector.
        std::string &argument = args.at(piped[k]);
        // Relative names resolve against cwd: "in.pss" with cwd "/w" is read from /w/in.pss.
        const std::string path = argument[0] == '/' ? argument : cwd + "/" + argument;
        if (!fileExists(path)) {
            throw std::runtime_error("No file to pipe: '" + path + "'");
        }
        // The k-th piped file goes to descriptor 60 + k; for k = 2 the program reads /dev/fd/62.
        texts.push_back({pipedDescriptor(k), readFile(path)});
        argument = pipedArgument(k);
    }
    return runSetUp(program, args, cwd, "", RunSetup(), texts);
}

std::string pipedArgument(std::size_t k) { return "/dev/fd/" + std::to_string(pipedDescriptor(k)); }

bool unprivilegedCanRun(const std::string &program, const std::string &directory) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (!unprivilegedIds(uid, gid)) {
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    // The check runs in a child so that dropping ids leaves the tests' process untouched. After
    // setuid as root the real ids change too, and access checks with those.
    if (pid == 0) {
        const bool can = dropPrivileges(uid, gid) && access(programPath(program).c_str(), X_OK) == 0 &&
                         access(directory.c_str(), W_OK | X_OK) == 0;
        _exit(can ? 0 : 1);
    }
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // Only exit status 0 from the child means yes; a failed fork, a failed wait or an abnormal end
    // all count as no.
    return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
    struct rlimit limit;
    // Only the soft limit changes; the hard limit is written back as it was read.
    getrlimit(RLIMIT_FSIZE, &limit);
    savedCurrent = limit.rlim_cur;
    // The default action is set because an ignored SIGXFSZ would stay ignored across exec in the
    // programs started.
    previousHandler = std::signal(SIGXFSZ, SIG_DFL);
    limit.rlim_cur = bytes;
    // The limit applies to this process too and is inherited by every child forked while the
    // object lives.
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(savedCurrent);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler);
}

std::string maskTimes(const std::string &text) {
    // Boost prints the CPU share as "(12.3%)", or "(n/a%)" when the wall
    // time is too short to measure: both become "(#)".
    static const std::regex number("[0-9]+\\.[0-9]+s|[0-9]+\\.[0-9]+%|n/a%");
    // In " 0.01s wall, 0.00s user + 0.00s system = 0.00s CPU (50.0%)" each figure with its unit
    // becomes "#", which gives TIMER_LINE.
    return std::regex_replace(text, number, "#");
}

const char *const TIMER_LINE = " # wall, # user + # system = # CPU (#)\n";

std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    // getline drops each newline and gives no empty entry after a final one: "a\n\nb\n" gives a,
    // an empty line, and b.
    while (std::getline(in, line)) {
        result.push_back(line);
    }
    return result;
}

bool startsWith(const std::string &line, const std::string &prefix) {
    return line.compare(0, prefix.size(), prefix) == 0;
}

std::size_t occurrences(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    // Searching again from k + 1 counts overlaps: "aa" occurs twice in "aaa".
    for (std::size_t k = text.find(part); k != std::string::npos; k = text.find(part, k + 1)) {
        count++;
    }
    return count;
}

} // namespace testsupport
