// An interrupted run leaves no work files behind, also when other threads
// keep creating files in its work directory.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "search/program/Conventions.h"
#include "search/program/SignalCleanup.h"
#include "support/SearchChecker.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

bool hasWorkDirectory(const TempDir &dir) {
    for (const std::string &name : dir.list()) {
        if (name.compare(0, 13, ".layersearch-") == 0) {
            return true;
        }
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

} // namespace

TEST(Interrupt, TerminatedSearchRemovesItsWorkDirectory) {
    ScoreProblem p = longSearchProblem();
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir dir;
        dir.write("s.pss", p.toPss());
        dir.write("s.h", "-1\n");
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0 || !freopen("/dev/null", "w", stdout)) {
                _exit(127);
            }
            // A shell starts background jobs with SIGINT ignored; make sure
            // the program sees the signals' default dispositions.
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGHUP, SIG_DFL);
            std::string exe = programPath("layersearch");
            execl(exe.c_str(), exe.c_str(), "s.pss", "s.h", "name", "-m", "0", static_cast<char *>(nullptr));
            _exit(127);
        }
        // Wait until the search has made its work directory, then interrupt.
        bool seen = false;
        for (int i = 0; i < 20000 && !seen; i++) {
            seen = hasWorkDirectory(dir);
            if (!seen) {
                usleep(500);
            }
        }
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(seen) << "signal " << signal;
        // The signal ended the run (it did not finish first).
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal;
        EXPECT_EQ(signal, WTERMSIG(status));
        EXPECT_FALSE(hasWorkDirectory(dir)) << "signal " << signal;
        EXPECT_EQ((std::vector<std::string>{"s.h", "s.pss"}), dir.list()) << "signal " << signal;
    }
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
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; i++) {
        seen = hasWorkDirectory(dir);
        if (!seen) {
            usleep(500);
        }
    }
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
// directory is gone) or after 1000 files. With a signal given, the first
// thread sends it to itself after its tenth file.
class FileMakers {
public:
    FileMakers(const std::string &directory, int threads, int pauseMicroseconds, int signal = 0) {
        for (int t = 0; t < threads; t++) {
            workers.emplace_back([directory, t, pauseMicroseconds, signal]() {
                for (int k = 0; k < 1000; k++) {
                    const std::string path = directory + "/part-" + std::to_string(t) + "-" + std::to_string(k);
                    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                    if (fd < 0) {
                        return;
                    }
                    close(fd);
                    if (signal != 0 && t == 0 && k == 10) {
                        pthread_kill(pthread_self(), signal);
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
// directory leaves no file behind, whether the signal comes from outside (to
// any thread) or is taken by a worker thread.
TEST(Interrupt, NoFileOfBusyThreadsSurvives) {
    for (int signal : {SIGTERM, SIGINT}) {
        for (bool fromWorker : {false, true}) {
            for (int round = 0; round < 5; round++) {
                const std::string label = "signal " + std::to_string(signal) + (fromWorker ? " from a worker" : "") +
                                          " round " + std::to_string(round);
                TempDir dir;
                pid_t pid = fork();
                if (pid == 0) {
                    std::signal(SIGINT, SIG_DFL);
                    std::signal(SIGTERM, SIG_DFL);
                    if (chdir(dir.path().c_str()) != 0) {
                        _exit(127);
                    }
                    conventions::WorkDirectory work("busy");
                    FileMakers makers(work.path(), 4, 300, fromWorker ? signal : 0);
                    for (;;) {
                        pause();
                    }
                }
                ASSERT_GT(pid, 0);
                if (!fromWorker) {
                    for (int i = 0; i < 20000 && filesIn(dir, ".busy-") < 10; i++) {
                        usleep(500);
                    }
                    kill(pid, signal);
                }
                int status = 0;
                pid_t waited = 0;
                for (int i = 0; i < 20000 && waited == 0; i++) {
                    waited = waitpid(pid, &status, WNOHANG);
                    if (waited == 0) {
                        usleep(500);
                    }
                }
                if (waited == 0) {
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    ADD_FAILURE() << label << ": the run did not end";
                    continue;
                }
                ASSERT_TRUE(WIFSIGNALED(status)) << label;
                EXPECT_EQ(signal, WTERMSIG(status)) << label;
                EXPECT_EQ(std::vector<std::string>{}, dir.list()) << label;
            }
        }
    }
}
