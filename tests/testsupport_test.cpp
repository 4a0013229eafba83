// The test support itself: a write that fails and a program run that cannot
// collect its standard error must stop the test, not pass for empty files and
// empty output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const std::string &value) : name(name) {
        const char *old = getenv(name);
        hadValue = old != nullptr;
        if (hadValue) {
            previous = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (hadValue) {
            setenv(name, previous.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

private:
    const char *name;
    bool hadValue;
    std::string previous;
};

TEST(TestSupport, WriteThatFailsThrowsNamingTheFile) {
    TempDir dir;
    const std::string path = dir.file("missing/data.csv");
    try {
        dir.write("missing/data.csv", "a,b\n");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ("Could not write the test file: '" + path + "'", std::string(e.what()));
    }
}

// Standard error is collected in a file under $TMPDIR: the run uses it and
// leaves nothing there, and a run whose file cannot be made is an error.
TEST(TestSupport, ProgramRunsCollectStandardErrorUnderTmpdir) {
    TempDir work;
    TempDir tmp;
    {
        ScopedEnvironment env("TMPDIR", tmp.path());
        const RunResult r = runProgram("bfselect", {"missing.csv", "out.h"}, work.path());
        EXPECT_EQ(1, r.status);
        EXPECT_NE(std::string::npos, r.err.find("'missing.csv'")) << r.err;
        EXPECT_NE(std::string::npos, r.out.find("bfselect\n")) << r.out;
        EXPECT_EQ(std::vector<std::string>{}, tmp.list());
    }
    ScopedEnvironment env("TMPDIR", tmp.file("missing"));
    EXPECT_THROW(runProgram("bfselect", {"missing.csv", "out.h"}, work.path()), std::runtime_error);
}

} // namespace
