#ifndef BNSL_TESTS_SUPPORT_TESTSUPPORT_H
#define BNSL_TESTS_SUPPORT_TESTSUPPORT_H

// Helpers shared by the tests: temporary directories, files, running the
// programs and capturing what they print.

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under the system's temporary directory ($TMPDIR, else
// /tmp), removed with its contents when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return dir; }
    std::string file(const std::string &name) const { return dir + "/" + name; }
    // Writes `content` to the file `name` in the directory and returns its path;
    // throws a runtime error when the file cannot be written.
    std::string write(const std::string &name, const std::string &content) const;
    // The names of the files in the directory, sorted.
    std::vector<std::string> list() const;

private:
    std::string dir;
};

std::string readFile(const std::string &path);
bool fileExists(const std::string &path);

struct RunResult {
    int status;          // exit status, or -1 when the program did not exit normally
    std::string out;     // standard output
    std::string err;     // standard error
};

// Runs a program of the build (by name, from the build's program directory)
// with the given arguments in the working directory `cwd`. The build's
// program directory is put first on PATH, after `pathFirst` when that is not
// empty (a directory of stand-ins that take precedence, e.g. a fake solver).
// Throws a runtime error when no process can be started or waited for (a
// program that cannot be executed ends with status 127).
RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const std::string &cwd = ".", const std::string &pathFirst = "");

// What a run is given beyond its command line and working directory.
struct RunSetup {
    // A descriptor opened on a file (its name relative to the working
    // directory) before the program starts, as the shell's `N>file`, or
    // `N>>file` when appending. A redirected standard output or standard
    // error is not collected in the result.
    struct Redirect {
        int descriptor;
        std::string file;
        bool append;
    };
    std::vector<Redirect> redirects;
    // Runs the program as a user without privileges: "nobody" when the tests
    // run as root, else the tests' own user.
    bool unprivileged = false;
    // The file-mode creation mask of the run; negative: the tests' own.
    int umask = -1;
};

// Runs a program as runProgram does, set up as `setup` says.
RunResult runProgram(const std::string &program, const std::vector<std::string> &args, const std::string &cwd,
                     const RunSetup &setup);

// Whether a program of the build can run without privileges (see RunSetup)
// and write in `directory` then: false when the tests run as root and there
// is no user "nobody", or that user cannot reach the build or the directory.
bool unprivilegedCanRun(const std::string &program, const std::string &directory);

// Runs as runProgram does, but hands the program the files named by the
// arguments at the positions `piped` (paths relative to `cwd`) through pipes,
// as a shell's process substitution <(cat FILE) does: the argument at
// piped[k] becomes pipedArgument(k), the read end of a pipe that is fed the
// file's content and then closed.
RunResult runProgramPiped(const std::string &program, std::vector<std::string> args, const std::string &cwd,
                          const std::vector<std::size_t> &piped);
// The name the program gets for the k-th piped argument ("/dev/fd/N").
std::string pipedArgument(std::size_t k);

// The path of a program of the build.
std::string programPath(const std::string &program);

// Limits the size of the files that the programs started meanwhile may write
// (beyond it their writes fail). SIGXFSZ keeps its default action meanwhile,
// which ends a program that does not ignore the signal itself.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    unsigned long long savedCurrent;
    void (*previousHandler)(int);
};

// The path of a fixture in tests/data.
std::string dataFile(const std::string &name);

// Replaces the variable parts of timer lines (the numbers of Boost's timer
// format) with '#', so outputs can be compared exactly.
std::string maskTimes(const std::string &text);

// A timer line of Boost's default format with its numbers masked (maskTimes).
extern const char *const TIMER_LINE;

// The lines of a text, without their newlines.
std::vector<std::string> splitLines(const std::string &text);
bool startsWith(const std::string &line, const std::string &prefix);
// How often `part` occurs in `text`, overlapping occurrences included.
std::size_t occurrences(const std::string &text, const std::string &part);

} // namespace testsupport

#endif
