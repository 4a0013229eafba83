// Output files the user names: refused before any work when they are the
// same file as an input, as another output or as where the run prints, or
// when they can never be written; written so that a failed write (a full
// disk, a file-size limit) leaves an earlier file of the same name whole and
// is reported naming it; names that stand for a descriptor written through
// it, and links written where they lead.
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
    std::vector<std::string> readOnly = {};                       // written files made mode 0444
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
    for (const std::string &name : files.readOnly) {
        ASSERT_EQ(0, chmod(dir.file(name).c_str(), 0444));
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
    RunSetup setup = {};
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

// Makes the case's directory one the unprivileged user may write in; false
// (the test skipped) when such a run cannot be made here.
bool openToUnprivilegedRuns(const TempDir &dir, const char *program) {
    return chmod(dir.path().c_str(), 0777) == 0 && unprivilegedCanRun(program, dir.path());
}

// Moves what a run printed into files it was redirected to (their content
// now minus their content before) into the result, and leaves in `after`
// those files as they were before, so that the rest of the directory can be
// compared.
void collectRedirected(const RunSetup &setup, const std::vector<std::pair<std::string, std::string> > &before,
                       std::vector<std::pair<std::string, std::string> > &after, RunResult &r) {
    for (const RunSetup::Redirect &redirect : setup.redirects) {
        std::string was;
        for (const auto &f : before) {
            if (f.first == redirect.file) {
                was = f.second;
            }
        }
        for (auto &f : after) {
            if (f.first == redirect.file && f.second.compare(0, was.size(), was) == 0) {
                (redirect.descriptor == 2 ? r.err : r.out) += f.second.substr(was.size());
                f.second = was;
            }
        }
    }
}

// The run ends with status 1 and the message before it printed or wrote
// anything.
void expectRefusedBeforeAnyWork(const RefusalCase &c) {
    TempDir dir;
    create(dir, c.files);
    if (c.setup.unprivileged && !openToUnprivilegedRuns(dir, c.program)) {
        GTEST_SKIP() << "no run without privileges can write in " << dir.path();
    }
    const auto before = snapshot(dir);
    RunResult r = runProgram(c.program, c.args, dir.path(), c.setup);
    auto after = snapshot(dir);
    collectRedirected(c.setup, before, after, r);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_EQ("", withoutTimerLine(r.out));
    EXPECT_EQ(before, after);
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
                    "The snapshot file and the time file are the same file: 'snap3' and 't.txt'"},
        // Links to files not made yet lead where the files will be.
        RefusalCase{"timelineLinksToASnapshotNotYetWritten", "depthsnap", {{}, {}, {}, {{"tl", "snap0"}}},
                    {"scores.pss", "scores.h", "d", "-n", "snap", "-x", "tl"},
                    "The snapshot file and the timeline file are the same file: 'snap0' and 'tl'"},
        RefusalCase{"snapshotLinksToATimelineNotYetWritten", "depthsnap", {{}, {}, {}, {{"snap1", "tl"}}},
                    {"scores.pss", "scores.h", "d", "-n", "snap", "-x", "tl"},
                    "The snapshot file and the timeline file are the same file: 'snap1' and 'tl'"}),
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

// Output names that lead elsewhere than to a file of their own, tried on
// each kind of program (each writes its result its own way): a name that
// stands for a descriptor is written through it, in place, after what was
// printed before; a symbolic link is written where it leads, also when
// nothing is there yet, and stays. Refused before the work: an output that
// is where standard output or standard error goes, a link into a missing
// directory or a loop, a link that makes two outputs one file, an existing
// file the user may not write, and a name longer than the system takes.

// A kind of program, and where its result's name goes on its command line.
struct ProgramKind {
    const char *program;
    std::vector<std::string> before; // the arguments before the result's name
    std::vector<std::string> after;  // and after it
    const char *role;                // the result's role in messages
    const char *printedBefore;       // printed before the result is written
    bool resultAfterTimeFile;        // named after the time file in messages
};

const ProgramKind KINDS[] = {
    {"scorecalc", {"data.csv"}, {"out.h"}, "output file", "Creating AD-tree.\n", false},
    {"bfselect", {"data.csv"}, {}, "output file", "network_size: ", false},
    {"layersearch", {"scores.pss", "scores.h", "d", "-n"}, {}, "net file", "learned network\n", false},
    {"depthsearch", {"scores.pss", "scores.h", "d", "-n"}, {}, "net file", "learned network\n", false},
    {"topscore", {"scores.pss", "scores.h", "d", "-n"}, {}, "net file", "learned network\n", false},
    // The timeline gets a line at each improvement, after its network is
    // printed. (A net file of /dev/stdout would make the snapshots
    // /dev/stdout0, ... files of their own.)
    {"depthsnap", {"scores.pss", "scores.h", "d", "-x"}, {}, "timeline file", "learned network\n", true},
};

std::vector<std::string> commandLine(const ProgramKind &kind, const std::string &result,
                                     const std::vector<std::string> &more = {}) {
    std::vector<std::string> args = kind.before;
    args.push_back(result);
    args.insert(args.end(), kind.after.begin(), kind.after.end());
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::string sameFileMessage(const std::string &roleA, const std::string &a, const std::string &roleB,
                            const std::string &b) {
    return "The " + roleA + " and the " + roleB + " are the same file: '" + a + "' and '" + b + "'";
}

// A run that completes: what goes to the name `stands` must land in the
// file `lands`, after what that file held before and, when the file gets
// what the run prints, after `printedBefore`.
struct LandingCase {
    std::string name;
    const char *program;
    Files files;
    std::vector<std::string> args;
    std::string stands;
    std::string lands;
    std::string printedBefore; // "" when `lands` gets nothing printed
    RunSetup setup;
};

void PrintTo(const LandingCase &c, std::ostream *os) { *os << c.name; }

// Whether the lines of `part` are lines of `text`, in their order.
bool hasLinesInOrder(const std::string &text, const std::string &part) {
    const std::vector<std::string> lines = splitLines(text);
    const std::vector<std::string> wanted = splitLines(part);
    std::size_t k = 0;
    for (std::size_t i = 0; i < lines.size() && k < wanted.size(); i++) {
        if (lines[i] == wanted[k]) {
            k++;
        }
    }
    return !wanted.empty() && k == wanted.size();
}

class OutputPath : public ::testing::TestWithParam<LandingCase> {};

TEST_P(OutputPath, LandsWhereTheNameLeads) {
    const LandingCase &c = GetParam();
    // What the output holds when it is a file of its own.
    std::string expected;
    {
        TempDir plain;
        create(plain, c.files);
        std::vector<std::string> args = c.args;
        std::replace(args.begin(), args.end(), c.stands, std::string("plain.out"));
        RunResult r = runProgram(c.program, args, plain.path());
        ASSERT_EQ(0, r.status) << r.err;
        expected = maskTimes(readFile(plain.file("plain.out")));
        ASSERT_NE("", expected);
    }
    TempDir dir;
    create(dir, c.files);
    if (c.setup.unprivileged && !openToUnprivilegedRuns(dir, c.program)) {
        GTEST_SKIP() << "no run without privileges can write in " << dir.path();
    }
    std::string earlier;
    for (const auto &f : c.files.written) {
        if (f.first == c.lands) {
            earlier = f.second;
        }
    }
    RunResult r = runProgram(c.program, c.args, dir.path(), c.setup);
    EXPECT_EQ(0, r.status) << r.err;
    const std::string landed = maskTimes(readFile(dir.file(c.lands)));
    ASSERT_EQ(earlier, landed.substr(0, earlier.size()));
    if (c.printedBefore.empty()) {
        EXPECT_EQ(earlier + expected, landed);
    } else {
        const std::size_t printed = landed.find(c.printedBefore, earlier.size());
        ASSERT_NE(std::string::npos, printed) << landed;
        EXPECT_TRUE(hasLinesInOrder(landed.substr(printed), expected)) << landed << "\nwithout\n" << expected;
    }
    for (const auto &l : c.files.symLinks) {
        char target[4096];
        const ssize_t length = readlink(dir.file(l.first).c_str(), target, sizeof target);
        EXPECT_EQ(l.second, std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0)) << l.first;
    }
    for (const std::string &name : dir.list()) {
        EXPECT_NE('.', name[0]) << "left behind: " << name;
    }
}

std::vector<LandingCase> landingCases() {
    std::vector<LandingCase> cases;
    const std::string earlier = "an earlier run\n";
    for (const ProgramKind &k : KINDS) {
        const std::string p = k.program;
        auto add = [&](const std::string &shape, const Files &files, const std::vector<std::string> &args,
                       const std::string &stands, const std::string &lands, bool printed, const RunSetup &setup) {
            cases.push_back({p + "_" + shape, k.program, files, args, stands, lands, printed ? k.printedBefore : "",
                             setup});
        };
        const RunSetup toLog = {{{1, "log.txt", false}}};
        add("standardOutput", {}, commandLine(k, "/dev/stdout"), "/dev/stdout", "log.txt", true, toLog);
        add("standardOutputAppended", {{{"log.txt", earlier}}, {}, {}, {}}, commandLine(k, "/dev/stdout"),
            "/dev/stdout", "log.txt", true, {{{1, "log.txt", true}}});
        add("procSelfDescriptor", {}, commandLine(k, "/proc/self/fd/1"), "/proc/self/fd/1", "log.txt", true,
            toLog);
        add("linkToStandardOutput", {{}, {}, {}, {{"out.lnk", "/proc/self/fd/1"}}}, commandLine(k, "out.lnk"),
            "out.lnk", "log.txt", true, toLog);
        add("openDescriptor", {{{"fd3.txt", earlier}}, {}, {}, {}}, commandLine(k, "/dev/fd/3"), "/dev/fd/3",
            "fd3.txt", false, {{{3, "fd3.txt", true}}});
        // The time line follows "time: " and the run's time.
        cases.push_back({p + "_timeFileToStandardOutput", k.program, {},
                         commandLine(k, "res.out", {"-t", "/dev/stdout"}), "/dev/stdout", "log.txt", "time: ",
                         toLog});
        add("timeFileToStandardError", {}, commandLine(k, "res.out", {"-t", "/dev/stderr"}), "/dev/stderr",
            "err.txt", false, {{{2, "err.txt", false}}});
        // The link's target is read from the directory that holds it.
        add("linkToAFileNotYetThere", {{}, {"sub"}, {}, {{"sub/out.lnk", "new.out"}}}, commandLine(k, "sub/out.lnk"),
            "sub/out.lnk", "sub/new.out", false, {});
        // A new file made under a mask that leaves it without write
        // permission is still written (through the descriptor it was made
        // with), and so are the work files in the run's work directory.
        // Not depthsnap's timeline: it is opened anew for each line, and
        // once made without write permission it cannot be, as with the
        // shell's `>>`.
        if (p != "depthsnap") {
            RunSetup masked;
            masked.unprivileged = true;
            masked.umask = 0222;
            add("newFileUnderAMaskWithoutWrite", {}, commandLine(k, "new.out"), "new.out", "new.out", false, masked);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputPath, ::testing::ValuesIn(landingCases()),
                         [](const ::testing::TestParamInfo<LandingCase> &info) { return info.param.name; });

class OutputPathRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(OutputPathRefused, BeforeAnyWork) { expectRefusedBeforeAnyWork(GetParam()); }

std::vector<RefusalCase> refusedPathCases() {
    std::vector<RefusalCase> cases;
    const std::string earlier = "an earlier run\n";
    const std::string longComponent(256, 'x');
    std::string longPath;
    while (longPath.size() < 4096) {
        longPath += "./";
    }
    longPath += "res.out";
    RunSetup unprivileged;
    unprivileged.unprivileged = true;
    for (const ProgramKind &k : KINDS) {
        const std::string role = k.role;
        const std::string timeLinkMessage = k.resultAfterTimeFile
                                                ? sameFileMessage("time file", "t.lnk", role, "res.out")
                                                : sameFileMessage(role, "res.out", "time file", "t.lnk");
        const Files readOnly = {{{"old.out", earlier}}, {}, {}, {}, {"old.out"}};
        cases.push_back({"standardOutput", k.program, {{{"log.txt", earlier}}, {}, {}, {}},
                         commandLine(k, "log.txt"),
                         sameFileMessage(role, "log.txt", "standard output", "/dev/stdout"),
                         {{{1, "log.txt", true}}}});
        cases.push_back({"standardError", k.program, {{{"err.txt", earlier}}, {}, {}, {}},
                         commandLine(k, "err.txt"),
                         sameFileMessage(role, "err.txt", "standard error", "/dev/stderr"),
                         {{{2, "err.txt", true}}}});
        cases.push_back({"descriptorNotOpen", k.program, {}, commandLine(k, "/dev/fd/987"),
                         "Could not write the output file: '/dev/fd/987': Bad file descriptor"});
        cases.push_back({"linkIntoAMissingDirectory", k.program, {{}, {}, {}, {{"out.lnk", "missing/new.out"}}},
                         commandLine(k, "out.lnk"),
                         "Could not create the output file: 'out.lnk': No such file or directory"});
        cases.push_back({"linkLoop", k.program, {{}, {}, {}, {{"loop.lnk", "loop.lnk"}}},
                         commandLine(k, "loop.lnk"),
                         "Could not create the output file: 'loop.lnk': Too many levels of symbolic links"});
        cases.push_back({"timeFileLinksToTheResultNotYetThere", k.program, {{}, {}, {}, {{"t.lnk", "res.out"}}},
                         commandLine(k, "res.out", {"-t", "t.lnk"}), timeLinkMessage});
        cases.push_back({"existingFileTheUserMayNotWrite", k.program, readOnly, commandLine(k, "old.out"),
                         "Could not write the output file: 'old.out': Permission denied", unprivileged});
        cases.push_back({"componentTooLong", k.program, {}, commandLine(k, longComponent),
                         "Could not create the output file: '" + longComponent + "': File name too long"});
        cases.push_back({"pathTooLong", k.program, {}, commandLine(k, longPath),
                         "Could not create the output file: '" + longPath + "': File name too long"});
    }
    // The snapshots are outputs too.
    const std::vector<std::string> snap = {"scores.pss", "scores.h", "d", "-n"};
    auto snapshotLine = [&](const std::string &stem) {
        std::vector<std::string> args = snap;
        args.push_back(stem);
        return args;
    };
    cases.push_back({"snapshotIsStandardOutput", "depthsnap", {{{"snap0", earlier}}, {}, {}, {}},
                     snapshotLine("snap"), sameFileMessage("snapshot file", "snap0", "standard output", "/dev/stdout"),
                     {{{1, "snap0", true}}}});
    cases.push_back({"snapshotTheUserMayNotWrite", "depthsnap", {{{"snap2", earlier}}, {}, {}, {}, {"snap2"}},
                     snapshotLine("snap"), "Could not write the output file: 'snap2': Permission denied",
                     unprivileged});
    const std::string longStem(255, 'x');
    cases.push_back({"snapshotNameTooLong", "depthsnap", {}, snapshotLine(longStem),
                     "Could not create the output file: '" + longStem + "0': File name too long"});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputPathRefused, ::testing::ValuesIn(refusedPathCases()),
                         [](const ::testing::TestParamInfo<RefusalCase> &info) {
                             return std::string(info.param.program) + "_" + info.param.name;
                         });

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
