// Output files the user names: refused before any work when they are the
// same file as an input or as another output, or when they can never be
// written; written so that a failed write (a full disk, a file-size limit)
// leaves an earlier file of the same name whole and is reported naming it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/DepthFirstPrograms.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

const char *const DATA = "A,B,C\na,x,y\na,x,y\nb,z,n\nb,x,n\n";

// The files of a case's directory: the inputs every program needs, and
// whatever the case adds.
struct Files {
    std::vector<std::pair<std::string, std::string> > written; // name, content
    std::vector<std::string> directories;
    std::vector<std::pair<std::string, std::string> > hardLinks; // link, target
    std::vector<std::pair<std::string, std::string> > symLinks;  // link, target
};

void create(const TempDir &dir, const Files &files) {
    dir.write("data.csv", DATA);
    dir.write("scores.pss", FOUR_VARIABLES);
    dir.write("scores.h", "-1,-1,-1,-1\n");
    for (const auto &f : files.written) {
        dir.write(f.first, f.second);
    }
    for (const std::string &d : files.directories) {
        ASSERT_EQ(0, mkdir(dir.file(d).c_str(), 0755));
    }
    for (const auto &l : files.hardLinks) {
        ASSERT_EQ(0, link(dir.file(l.second).c_str(), dir.file(l.first).c_str()));
    }
    for (const auto &l : files.symLinks) {
        ASSERT_EQ(0, symlink(l.second.c_str(), dir.file(l.first).c_str()));
    }
}

// Every file of the directory with its content (directories and links by
// name only).
std::vector<std::pair<std::string, std::string> > snapshot(const TempDir &dir) {
    std::vector<std::pair<std::string, std::string> > files;
    for (const std::string &name : dir.list()) {
        struct stat st;
        const bool regular = lstat(dir.file(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
        files.emplace_back(name, regular ? readFile(dir.file(name)) : "");
    }
    return files;
}

struct RefusalCase {
    const char *name;
    const char *program;
    Files files;
    std::vector<std::string> args;
    std::string message; // on standard error
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

// What a run printed apart from the report of its run timer.
std::string withoutTimerLine(const std::string &out) {
    std::string masked = maskTimes(out);
    const std::string timer = TIMER_LINE;
    if (masked.size() >= timer.size() && masked.compare(masked.size() - timer.size(), timer.size(), timer) == 0) {
        masked.erase(masked.size() - timer.size());
    }
    return masked;
}

// The run ends with status 1 and the message before it printed or wrote
// anything.
void expectRefusedBeforeAnyWork(const RefusalCase &c) {
    TempDir dir;
    create(dir, c.files);
    const auto before = snapshot(dir);
    RunResult r = runProgram(c.program, c.args, dir.path());
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_EQ("", withoutTimerLine(r.out));
    EXPECT_EQ(before, snapshot(dir));
}

class SameFile : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SameFile, IsRefusedBeforeAnyWork) { expectRefusedBeforeAnyWork(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Outputs, SameFile,
    ::testing::Values(
        RefusalCase{"pssAndHFile", "scorecalc", {}, {"data.csv", "same.out", "same.out"},
                    "The output file and the h file are the same file: 'same.out' and 'same.out'"},
        RefusalCase{"pssIsTheData", "scorecalc", {}, {"data.csv", "data.csv", "out.h"},
                    "The input file and the output file are the same file: 'data.csv' and 'data.csv'"},
        RefusalCase{"hFileIsTheDataByAnotherPath", "scorecalc", {{}, {"sub"}, {}, {}},
                    {"data.csv", "out.pss", "sub/../data.csv"},
                    "The input file and the h file are the same file: 'data.csv' and 'sub/../data.csv'"},
        RefusalCase{"hFileIsAHardLinkOfTheData", "scorecalc", {{}, {}, {{"copy.csv", "data.csv"}}, {}},
                    {"data.csv", "out.pss", "copy.csv"},
                    "The input file and the h file are the same file: 'data.csv' and 'copy.csv'"},
        RefusalCase{"timeFileIsThePssFileNotYetWritten", "scorecalc", {}, {"data.csv", "out.pss", "out.h", "-t", "./out.pss"},
                    "The output file and the time file are the same file: 'out.pss' and './out.pss'"},
        RefusalCase{"hFileIsTheConstraintsFile", "scorecalc", {{{"c.txt", "A ( B )\n"}}, {}, {}, {}},
                    {"data.csv", "out.pss", "c.txt", "-c", "c.txt"},
                    "The constraints file and the h file are the same file: 'c.txt' and 'c.txt'"},
        RefusalCase{"bfselectHFileIsTheData", "bfselect", {}, {"data.csv", "data.csv"},
                    "The input file and the output file are the same file: 'data.csv' and 'data.csv'"},
        RefusalCase{"netFileLinksToTheHFile", "layersearch", {{}, {}, {}, {{"net.lnk", "scores.h"}}},
                    {"scores.pss", "scores.h", "d", "-n", "net.lnk"},
                    "The h file and the net file are the same file: 'scores.h' and 'net.lnk'"},
        RefusalCase{"netFileIsTheScoreFile", "rootedsweep", {}, {"scores.pss", "d", "-n", "scores.pss"},
                    "The score file and the net file are the same file: 'scores.pss' and 'scores.pss'"},
        RefusalCase{"netFileIsTheTimeFile", "depthsearch", {}, {"scores.pss", "scores.h", "d", "-n", "out", "-t", "out"},
                    "The net file and the time file are the same file: 'out' and 'out'"},
        RefusalCase{"timeFileIsTheHFile", "topscore", {}, {"scores.pss", "scores.h", "d", "-t", "scores.h"},
                    "The h file and the time file are the same file: 'scores.h' and 'scores.h'"},
        RefusalCase{"netFileIsThePatternDatabaseFile", "layersweep", {{{"pd.txt", "s;0,1;2\n"}}, {}, {}, {}},
                    {"scores.pss", "d", "-e", "FILE", "-a", "pd.txt", "-n", "pd.txt"},
                    "The net file and the pattern database file are the same file: 'pd.txt' and 'pd.txt'"},
        RefusalCase{"snapshotIsTheTimeline", "depthsnap", {}, {"scores.pss", "scores.h", "d", "-n", "snap", "-x", "snap0"},
                    "The snapshot file and the timeline file are the same file: 'snap0' and 'snap0'"},
        RefusalCase{"snapshotIsTheHFile", "depthsnap", {{{"snap12", "-1,-1,-1,-1\n"}}, {}, {}, {}},
                    {"scores.pss", "snap12", "d", "-n", "snap"},
                    "The snapshot file and the h file are the same file: 'snap12' and 'snap12'"},
        RefusalCase{"snapshotIsAHardLinkOfTheTimeFile", "depthsnap",
                    {{{"t.txt", "earlier runs\n"}}, {}, {{"snap3", "t.txt"}}, {}},
                    {"scores.pss", "scores.h", "d", "-n", "snap", "-t", "t.txt"},
                    "The snapshot file and the time file are the same file: 'snap3' and 't.txt'"}),
    ::testing::PrintToStringParamName());

// Names that only look alike, and devices, which lose nothing when named
// twice, are accepted.
TEST(SameFile, NamesThatDifferAreAccepted) {
    const std::vector<std::pair<const char *, std::vector<std::string> > > runs = {
        {"depthsearch", {"scores.pss", "scores.h", "d", "-n", "/dev/null", "-t", "/dev/null"}},
        // "01" is no snapshot number: the snapshots are snap0, snap1, ...
        {"depthsnap", {"scores.pss", "snap01", "d", "-n", "snap"}},
        {"scorecalc", {"data.csv", "out.pss", "out.h", "-t", "null", "--hasHeader"}},
    };
    for (const auto &run : runs) {
        TempDir dir;
        create(dir, {{{"snap01", "-1,-1,-1,-1\n"}}, {}, {}, {}});
        RunResult r = runProgram(run.first, run.second, dir.path());
        EXPECT_EQ(0, r.status) << run.first << ": " << r.err;
        EXPECT_EQ("-1,-1,-1,-1\n", readFile(dir.file("snap01")));
    }
}

class NeverWritable : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(NeverWritable, IsRefusedBeforeTheSearch) { expectRefusedBeforeAnyWork(GetParam()); }

std::vector<RefusalCase> neverWritableCases() {
    std::vector<RefusalCase> cases;
    const Files files = {{{"plain", "not a directory\n"}}, {"adir"}, {}, {}};
    const std::vector<std::pair<std::vector<std::string>, std::string> > outputs = {
        {{"-n", "missing/out.net"}, "Could not create the output file: 'missing/out.net': No such file or directory"},
        {{"-t", "plain/time.txt"}, "Could not create the output file: 'plain/time.txt': Not a directory"},
        {{"-n", "adir"}, "Could not create the output file: 'adir': Is a directory"},
    };
    for (const char *program : {"layersearch", "layersweep", "rootedsweep", "depthsearch", "depthsnap",
                                "depthnobound", "depthquiet", "topscore", "ncpfirst", "scorefirst"}) {
        const std::string p = program;
        const bool withHFile = p != "layersweep" && p != "rootedsweep";
        for (std::size_t k = 0; k < outputs.size(); k++) {
            std::vector<std::string> args = {"scores.pss"};
            if (withHFile) {
                args.push_back("scores.h");
            }
            args.push_back("d");
            args.insert(args.end(), outputs[k].first.begin(), outputs[k].first.end());
            cases.push_back({program, program, files, args, outputs[k].second});
        }
    }
    cases.push_back({"scorecalcTimeFile", "scorecalc", files, {"data.csv", "out.pss", "out.h", "-t", "missing/t"},
                     "Could not create the output file: 'missing/t'"});
    cases.push_back({"depthsnapTimeline", "depthsnap", files, {"scores.pss", "scores.h", "d", "-x", "adir"},
                     "Could not create the output file: 'adir'"});
    cases.push_back({"bfselectTimeFile", "bfselect", files, {"data.csv", "out.h", "-t", "missing/t"},
                     "Could not create the output file: 'missing/t'"});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Outputs, NeverWritable, ::testing::ValuesIn(neverWritableCases()));

// A net file of 50 rows (5000 bytes) cannot be written under a 4 KiB limit:
// the run ends with status 1 naming it (not by the signal), the earlier net
// file and snapshot stay whole, and no temporary or work file is left.
TEST(FileSizeLimit, FailedNetFileWriteKeepsTheEarlierFile) {
    const std::vector<std::pair<const char *, std::vector<std::string> > > runs = {
        {"layersearch", {"triv50.pss", "triv50.h", "d", "-a", "10", "-n", "out.net"}},
        {"depthsearch", {"triv50.pss", "triv50.h", "d", "-n", "out.net"}},
        {"depthsnap", {"triv50.pss", "triv50.h", "d", "-n", "out.net"}},
        {"topscore", {"triv50.pss", "triv50.h", "d", "-n", "out.net"}},
    };
    for (const auto &run : runs) {
        TempDir dir;
        dir.write("triv50.pss", readFile(dataFile("triv50.pss")));
        dir.write("triv50.h", readFile(dataFile("triv50.h")));
        dir.write("out.net", "an earlier network\n");
        dir.write("out.net0", "an earlier snapshot\n");
        const auto before = snapshot(dir);
        RunResult r;
        {
            FileSizeLimit limit(4096);
            r = runProgram(run.first, run.second, dir.path());
        }
        EXPECT_EQ(1, r.status) << run.first;
        EXPECT_NE(std::string::npos, r.err.find("Could not write the output file: 'out.net'")) << run.first << r.err;
        EXPECT_NE(std::string::npos, r.out.find("learned network\n")) << run.first;
        EXPECT_EQ(before, snapshot(dir)) << run.first;
    }
}

// scorecalc's part files beyond the limit end the run with an error naming
// one of them; the work directory and the temporary outputs are removed.
TEST(FileSizeLimit, ScorecalcReportsThePartFile) {
    TempDir dir;
    dir.write("zoo.csv", readFile(dataFile("zoo.csv")));
    RunResult r;
    {
        FileSizeLimit limit(4096);
        r = runProgram("scorecalc", {"zoo.csv", "out.pss", "out.h", "--hasHeader", "-u", "8", "-p", "3", "-o"},
                       dir.path());
    }
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("Could not write the part file: './.scorecalc-")) << r.err;
    EXPECT_EQ(std::vector<std::string>{"zoo.csv"}, dir.list());
}

std::vector<std::string> listDirectory(const std::string &path) {
    std::vector<std::string> names;
    if (DIR *d = opendir(path.c_str())) {
        while (struct dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Standard output that cannot be written (a full device) ends the run with
// status 1 and a message, not with status 0 and the results lost.
TEST(StandardOutput, FailedWriteIsReported) {
    TempDir dir;
    create(dir, {});
    const std::string err = dir.file("err.txt");
    const pid_t pid = fork();
    if (pid == 0) {
        const int full = open("/dev/full", O_WRONLY);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (full < 0 || errFd < 0 || chdir(dir.path().c_str()) != 0 || dup2(full, 1) < 0 || dup2(errFd, 2) < 0) {
            _exit(127);
        }
        const std::string exe = programPath("depthsearch");
        execl(exe.c_str(), exe.c_str(), "scores.pss", "scores.h", "d", static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_NE(std::string::npos, readFile(err).find("Could not write the standard output")) << readFile(err);
}

// A small file system of its own (root only, and only where mounting is
// allowed): the test is skipped elsewhere.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string &path) : path(path) {
        if (geteuid() != 0 || mkdir(path.c_str(), 0755) != 0) {
            return;
        }
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=16k") == 0;
    }
    ~SmallFileSystem() {
        if (mounted) {
            umount2(path.c_str(), MNT_DETACH);
        }
    }
    bool ok() const { return mounted; }

    // Fills the free space with one file.
    void fill() const {
        std::ofstream out((path + "/filler").c_str(), std::ios::binary);
        const std::string block(1024, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
    }

private:
    std::string path;
    bool mounted = false;
};

// On a full file system the net file cannot be replaced: the run says so and
// the complete earlier net file stays as it was, with no temporary file
// beside it.
TEST(FullDisk, NetFileOfAnEarlierRunStaysWhole) {
    const std::vector<std::pair<const char *, std::vector<std::string> > > runs = {
        {"depthsearch", {"triv50.pss", "triv50.h", "d", "-n", "disk/out.net"}},
        {"layersearch", {"triv50.pss", "triv50.h", "d", "-a", "10", "-n", "disk/out.net"}},
    };
    for (const auto &run : runs) {
        TempDir dir;
        dir.write("triv50.pss", readFile(dataFile("triv50.pss")));
        dir.write("triv50.h", readFile(dataFile("triv50.h")));
        SmallFileSystem disk(dir.file("disk"));
        if (!disk.ok()) {
            GTEST_SKIP() << "a small tmpfs cannot be mounted here";
        }
        ASSERT_EQ(0, runProgram(run.first, run.second, dir.path()).status) << run.first;
        const std::string earlier = readFile(dir.file("disk/out.net"));
        ASSERT_EQ(5000u, earlier.size());
        disk.fill();
        RunResult r = runProgram(run.first, run.second, dir.path());
        EXPECT_EQ(1, r.status) << run.first;
        EXPECT_NE(std::string::npos, r.err.find("Could not write the output file: 'disk/out.net'")) << r.err;
        EXPECT_EQ(earlier, readFile(dir.file("disk/out.net"))) << run.first;
        EXPECT_EQ((std::vector<std::string>{"filler", "out.net"}), listDirectory(dir.file("disk"))) << run.first;
        EXPECT_EQ((std::vector<std::string>{"disk", "triv50.h", "triv50.pss"}), dir.list()) << run.first;
    }
}

} // namespace
