#include "support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {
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

std::string readFd(int fd) {
    std::string s;
    char buffer[65536];
    ssize_t k;
    while ((k = read(fd, buffer, sizeof buffer)) > 0) {
        s.append(buffer, static_cast<std::size_t>(k));
    }
    return s;
}
} // namespace

TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/bnsl-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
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
    s << in.rdbuf();
    return s.str();
}

bool fileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string programPath(const std::string &program) { return std::string(BNSL_BIN_DIR) + "/" + program; }

std::string dataFile(const std::string &name) { return std::string(BNSL_TEST_DATA) + "/" + name; }

RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const std::string &cwd, const std::string &pathFirst) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Standard error is collected in a file so that neither pipe can fill up
    // while the other is read.
    char errName[] = "/tmp/bnsl-stderr-XXXXXX";
    int errFd = mkstemp(errName);
    close(errPipe[0]);
    close(errPipe[1]);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        dup2(outPipe[1], 1);
        dup2(errFd, 2);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errFd);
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
    close(outPipe[1]);
    RunResult result;
    result.out = readFd(outPipe[0]);
    close(outPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    lseek(errFd, 0, SEEK_SET);
    result.err = readFd(errFd);
    close(errFd);
    unlink(errName);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string maskTimes(const std::string &text) {
    // Boost prints the CPU share as "(12.3%)", or "(n/a%)" when the wall
    // time is too short to measure: both become "(#)".
    static const std::regex number("[0-9]+\\.[0-9]+s|[0-9]+\\.[0-9]+%|n/a%");
    return std::regex_replace(text, number, "#");
}

const char *const TIMER_LINE = " # wall, # user + # system = # CPU (#)\n";

std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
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
    for (std::size_t k = text.find(part); k != std::string::npos; k = text.find(part, k + 1)) {
        count++;
    }
    return count;
}

} // namespace testsupport
