// An interrupted run leaves no work files behind.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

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

} // namespace

TEST(Interrupt, TerminatedSearchRemovesItsWorkDirectory) {
    FixtureOptions options;
    options.n = 16;
    options.maxParents = 2;
    options.keepProbability = 0.3;
    ScoreProblem p = randomProblem(5, options);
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
