// An interrupted run leaves no work files behind, also when other threads
// keep creating files in its work directory.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "search/program/Conventions.h"
#include "search/program/SignalCleanup.h"
#include "support/SearchChecker.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

bool hasEntry(const TempDir &dir, const std::string &prefix) {
    for (const std::string &name : dir.list()) {
        if (name.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

// Waits until an entry whose name starts with `prefix` appears in `dir`;
// returns whether it did.
bool awaitEntry(const TempDir &dir, const std::string &prefix) {
    for (int i = 0; i < 20000; i++) {
        if (hasEntry(dir, prefix)) {
            return true;
        }
        usleep(500);
    }
    return false;
}

// A problem whose layered search runs long enough to be interrupted.
ScoreProblem longSearchProblem() {
    FixtureOptions options;
    options.n = 16;
    options.maxParents = 2;
    options.keepProbability = 0.3;
    return randomProblem(5, options);
}

// Every signal that ends a run and that the programs take to remove their
// files first: those of terminals, kill, resource limits and timers, the
// real-time ones, and faults sent by kill.
std::vector<int> terminatingSignals() {
    return {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM, SIGVTALRM, SIGPROF,
            SIGUSR1, SIGUSR2, SIGXCPU, SIGIO,   SIGSTKFLT, SIGPWR,  SIGRTMIN,  SIGRTMIN + 1,
            SIGRTMAX, SIGSEGV, SIGBUS, SIGILL,  SIGFPE,    SIGABRT, SIGTRAP,   SIGSYS};
}

// Whether a sanitizer handles the signal: it reports such a fault itself, and
// the programs, built like this test, leave its handler in place.
bool sanitizerTakes(int signal) {
    struct sigaction current;
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_DFL &&
           current.sa_handler != SIG_IGN;
}

// Readies a child for a run: the signals' default dispositions (a shell
// starts background jobs with SIGINT and SIGQUIT ignored, nohup ignores
// SIGHUP), none held back, and no core file in the run's directory.
void prepareChild() {
    for (int signal = 1; signal < NSIG; signal++) {
        struct sigaction current;
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            std::signal(signal, SIG_DFL);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct rlimit core;
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &core);
}

// Starts a program of the build in `dir`, its standard output discarded,
// after `prepare` ran in the child.
pid_t startProgram(const TempDir &dir, const std::string &program, const std::vector<std::string> &args,
                   const std::function<void()> &prepare = prepareChild) {
    const std::string exe = programPath(program);
    std::vector<char *> argv = {const_cast<char *>(exe.c_str())};
    for (const std::string &arg : args) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        prepare();
        if (chdir(dir.path().c_str()) != 0 || !freopen("/dev/null", "w", stdout)) {
            _exit(127);
        }
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for a child to end; after 10 s it is killed and the wait fails.
bool awaitEnd(pid_t pid, int &status) {
    for (int i = 0; i < 20000; i++) {
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited != 0) {
            return waited == pid;
        }
        usleep(500);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

} // namespace

// A run interrupted by any terminating signal while its work files exist
// leaves only its inputs, and ends by that signal: a search with its layer
// files, and scorecalc (several threads) with its part files and unfinished
// pss and h files.
TEST(Interrupt, TerminatingSignalsRemoveTheWorkFiles) {
    const std::string pss = longSearchProblem().toPss();
    const std::string data = readFile(dataFile("vehicle.csv"));
    const std::vector<std::string> inputs = {"data.csv", "s.h", "s.pss"};
    struct Case {
        const char *program;
        std::vector<std::string> args;
        const char *workDirectory; // its prefix: the run is busy once it exists
    } cases[] = {
        {"layersearch", {"s.pss", "s.h", "name", "-m", "0", "-n", "out.net"}, ".layersearch-"},
        {"scorecalc", {"data.csv", "out.pss", "out.h", "--hasHeader", "-p", "5", "-u", "4"}, ".scorecalc-"},
    };
    for (const Case &c : cases) {
        for (int signal : terminatingSignals()) {
            if (sanitizerTakes(signal)) {
                continue;
            }
            const std::string label = std::string(c.program) + ", signal " + std::to_string(signal);
            TempDir dir;
            dir.write("s.pss", pss);
            dir.write("s.h", "-1\n");
            dir.write("data.csv", data);
            const pid_t pid = startProgram(dir, c.program, c.args);
            ASSERT_GT(pid, 0);
            const bool busy = awaitEntry(dir, c.workDirectory);
            kill(pid, signal);
            int status = 0;
            ASSERT_TRUE(awaitEnd(pid, status)) << label << ": the run did not end";
            ASSERT_TRUE(busy) << label;
            // The signal ended the run (it did not finish first).
            ASSERT_TRUE(WIFSIGNALED(status)) << label << ": status " << status;
            EXPECT_EQ(signal, WTERMSIG(status)) << label;
            EXPECT_EQ(inputs, dir.list()) << label;
        }
    }
}

// A signal the run was started with ignored (nohup, trap '' QUIT) or held
// back stays so: only SIGTERM, sent after them, ends the run.
TEST(Interrupt, SignalsIgnoredOrHeldBackAtTheStartStaySo) {
    ScoreProblem p = longSearchProblem();
    TempDir dir;
    dir.write("s.pss", p.toPss());
    dir.write("s.h", "-1\n");
    const pid_t pid = startProgram(dir, "layersearch", {"s.pss", "s.h", "name", "-m", "0"}, []() {
        prepareChild();
        std::signal(SIGQUIT, SIG_IGN);
        std::signal(SIGHUP, SIG_IGN);
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGUSR1);
        sigprocmask(SIG_BLOCK, &held, nullptr);
    });
    ASSERT_GT(pid, 0);
    const bool busy = awaitEntry(dir, ".layersearch-");
    // Signals pending together are taken lowest first, so a run that took
    // any of those sent before SIGTERM would end by it.
    for (int signal : {SIGQUIT, SIGHUP, SIGUSR1, SIGTERM}) {
        kill(pid, signal);
    }
    int status = 0;
    ASSERT_TRUE(awaitEnd(pid, status)) << "the run did not end";
    ASSERT_TRUE(busy);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(SIGTERM, WTERMSIG(status));
    EXPECT_EQ((std::vector<std::string>{"s.h", "s.pss"}), dir.list());
}

TEST(Interrupt, ClosedOutputPipeRemovesTheWorkDirectory) {
    // Standard output read by a program that stops reading (`| head`): the
    // run ends by SIGPIPE, as before, and leaves no work directory.
    ScoreProblem p = longSearchProblem();
    TempDir dir;
    dir.write("s.pss", p.toPss());
    dir.write("s.h", "-1\n");
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (chdir(dir.path().c_str()) != 0 || dup2(fds[1], STDOUT_FILENO) < 0) {
            _exit(127);
        }
        close(fds[1]);
        std::signal(SIGPIPE, SIG_DFL);
        std::string exe = programPath("layersearch");
        execl(exe.c_str(), exe.c_str(), "s.pss", "s.h", "name", "-m", "0", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    const bool seen = awaitEntry(dir, ".layersearch-");
    // The reader stops.
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(seen);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(SIGPIPE, WTERMSIG(status));
    EXPECT_EQ((std::vector<std::string>{"s.h", "s.pss"}), dir.list());
}

namespace {

// Threads that create files in a directory, as scorecalc's workers create
// their part files, each pausing between files, until creating fails (the
// directory is gone) or after 1000 files. With an interruption given, the
// first thread runs it after its tenth file.
class FileMakers {
public:
    FileMakers(const std::string &directory, int threads, int pauseMicroseconds,
               const std::function<void()> &interruption = nullptr) {
        for (int t = 0; t < threads; t++) {
            workers.emplace_back([directory, t, pauseMicroseconds, interruption]() {
                for (int k = 0; k < 1000; k++) {
                    const std::string path = directory + "/part-" + std::to_string(t) + "-" + std::to_string(k);
                    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                    if (fd < 0) {
                        return;
                    }
                    close(fd);
                    if (interruption && t == 0 && k == 10) {
                        interruption();
                    }
                    usleep(static_cast<useconds_t>(pauseMicroseconds));
                }
            });
        }
    }
    ~FileMakers() {
        for (std::thread &worker : workers) {
            worker.join();
        }
    }

private:
    std::vector<std::thread> workers;
};

// A real fault: a write to a page that may not be touched.
void writeToForbiddenPage() {
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) {
        *static_cast<volatile char *>(page) = 1;
    }
}

// The number of files in the entry of `dir` whose name starts with `prefix`
// (-1 when there is none).
int filesIn(const TempDir &dir, const std::string &prefix) {
    for (const std::string &name : dir.list()) {
        if (name.compare(0, prefix.size(), prefix) == 0) {
            int count = 0;
            if (DIR *d = opendir(dir.file(name).c_str())) {
                while (readdir(d) != nullptr) {
                    count++;
                }
                closedir(d);
            }
            return count - 2;
        }
    }
    return -1;
}

} // namespace

// Removing a directory while other threads keep creating files in it: the
// removal empties it again until it is gone, and then no thread can create a
// file in it.
TEST(Interrupt, DirectoryRemovalOutlastsThreadsThatCreateFiles) {
    for (int round = 0; round < 20; round++) {
        TempDir dir;
        const std::string busy = dir.file("busy");
        ASSERT_EQ(0, mkdir(busy.c_str(), 0700));
        {
            FileMakers makers(busy, 4, 50);
            usleep(2000);
            conventions::removeDirectory(busy.c_str());
        }
        EXPECT_EQ(std::vector<std::string>{}, dir.list()) << "round " << round;
    }
}

// A run interrupted while its threads keep creating files in its work
// directory leaves no file behind and ends by the signal, whether the signal
// comes from outside (to any thread) or is taken by a worker thread: sent to
// itself, by its abort(), or by a fault of its own (after which the worker
// cannot go on).
TEST(Interrupt, NoFileOfBusyThreadsSurvives) {
    struct Case {
        const char *name;
        int signal;
        std::function<void()> interruption; // in a worker; none: the signal comes from outside
    } cases[] = {
        {"SIGTERM from outside", SIGTERM, nullptr},
        {"SIGINT from outside", SIGINT, nullptr},
        {"SIGQUIT from outside", SIGQUIT, nullptr},
        {"SIGTERM a worker sent itself", SIGTERM, []() { pthread_kill(pthread_self(), SIGTERM); }},
        {"SIGINT a worker sent itself", SIGINT, []() { pthread_kill(pthread_self(), SIGINT); }},
        {"a worker's abort()", SIGABRT, []() { std::abort(); }},
        {"a worker's fault", SIGSEGV, writeToForbiddenPage},
    };
    for (const Case &c : cases) {
        if (sanitizerTakes(c.signal)) {
            continue;
        }
        for (int round = 0; round < 5; round++) {
            const std::string label = std::string(c.name) + ", round " + std::to_string(round);
            TempDir dir;
            pid_t pid = fork();
            if (pid == 0) {
                prepareChild();
                if (chdir(dir.path().c_str()) != 0) {
                    _exit(127);
                }
                conventions::WorkDirectory work("busy");
                FileMakers makers(work.path(), 4, 300, c.interruption);
                for (;;) {
                    pause();
                }
            }
            ASSERT_GT(pid, 0);
            if (!c.interruption) {
                for (int i = 0; i < 20000 && filesIn(dir, ".busy-") < 10; i++) {
                    usleep(500);
                }
                kill(pid, c.signal);
            }
            int status = 0;
            if (!awaitEnd(pid, status)) {
                ADD_FAILURE() << label << ": the run did not end";
                continue;
            }
            ASSERT_TRUE(WIFSIGNALED(status)) << label << ": status " << status;
            EXPECT_EQ(c.signal, WTERMSIG(status)) << label;
            EXPECT_EQ(std::vector<std::string>{}, dir.list()) << label;
        }
    }
}
