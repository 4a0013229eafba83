#ifndef BNSL_SEARCH_PROGRAM_CONVENTIONS_H
#define BNSL_SEARCH_PROGRAM_CONVENTIONS_H

// What every program of the suite shares: reading the command line, the
// printed network, the net file, the time file, error handling at the top of
// main, and a private directory for work files.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <ext/stdio_filebuf.h>

#include <boost/dynamic_bitset.hpp>
#include <boost/program_options.hpp>
#include <boost/timer/timer.hpp>

namespace conventions {

// Runs a program's body. Every exception ends the run: standard output is
// flushed, the exception's text goes to standard error and the result is 1.
// The result is also 1 when an output file the user named could not be
// written (see reportOutputFailure) or standard output could not be written;
// otherwise it is what the body returns. Before the body, the cleanup on
// interruption is installed in the calling thread and SIGXFSZ is ignored, so
// that a write beyond the file-size limit fails with an error the writer
// reports instead of ending the process with its files left behind.
int runMain(const std::function<int()> &body);

// The option description of a program. Lines are wide enough that no help
// text is wrapped inside a multi-byte character.
boost::program_options::options_description makeDescription(const std::string &caption);

// Parses and stores the command line. Returns true when the option
// description was printed (help switch, or no argument at all); the caller
// then returns 0. Otherwise the stored options are applied and checked
// (missing required options throw), and so are, before any work, the files
// that the suite's file options name ("input", "constraints", "scoreFile",
// "hFile", the pattern database file of the "file" heuristic, "output",
// "h_file", "netFile", "timeFile", "timeFile_x", and the numbered outputs
// declared for this command line): a runtime error quoting both names when an
// output is the same file as an input, as another output, or as the file
// standard output or standard error goes to (the same device and inode, or
// the same path once links are followed and the directories are resolved;
// outputs written through descriptors, such as /dev/stdout, go in turn and
// are never the same file), and a runtime error naming an output that cannot
// be created or written (a missing or unwritable directory, a directory given
// as the file, an existing file the user may not write, a link into a missing
// directory or a loop of links, a name longer than the system takes, a
// descriptor not open for writing). Empty names and the time-file name "null"
// name no file.
// A value of a float or double option must be a finite number: NaN and
// infinities are refused, before the help switch is looked at, with the
// option library's error for a value that does not convert.
bool parseCommandLine(int argc, char **argv,
                      const boost::program_options::options_description &description,
                      const boost::program_options::positional_options_description &positional,
                      boost::program_options::variables_map &vm);

// Declares that the program writes files named after the value of `option`
// followed by a number (0, 1, 2, ...), as depthsnap's snapshots of its net
// file. The declaration holds for the next command line that parseCommandLine
// reads, which checks those files with the others.
void declareNumberedOutputs(const std::string &option, const std::string &role);

// Options that several programs declare alike, with their help texts; each
// stores its value in the given string.
//   "scoreFile"   the pss file, first positional argument (required)
//   "hFile"       the h file, second positional argument (required)
//   "dataname"    the data set's name (required)
//   "netFile,n"   the net file ("" by default: none)
//   "timeFile,t"  the time file ("" by default: none)
void addScoreFileOption(boost::program_options::options_description &description, std::string &scoreFile);
void addHFileOption(boost::program_options::options_description &description, std::string &hFile);
void addDatanameOption(boost::program_options::options_description &description, std::string &dataname);
void addNetFileOption(boost::program_options::options_description &description, std::string &netFile);
void addTimeFileOption(boost::program_options::options_description &description, std::string &timeFile);

// The help text of "timeFile" (also that of other time-file options).
extern const char *const timeFileHelp;

// Records that an output file the user named could not be opened or written:
// prints a message naming it on standard error; the run then ends with
// status 1 after the rest of its output.
void reportOutputFailure(const std::string &fileName);

// Sets from a string like "1E6" (the whole text, white space around it
// aside, a floating-point number as readFloatingPoint reads it, truncated
// toward zero); values outside the int range, infinities included, are
// clamped. NaN and text that is not a number throw a runtime error quoting
// the text.
int parseNodeLimit(const std::string &text);

// The CPU timer's text with 6 decimal places (wall, user and system time,
// ending with a newline).
std::string timerText(const boost::timer::cpu_timer &timer);

// Appends `text` and one more newline to the time file, unless the name is
// "null" or empty; a name that stands for a descriptor (/dev/stdout) is
// written through it, after what was printed before. A file that cannot be
// written is reported.
void appendTimeLine(const std::string &timeFile, const std::string &text);

// Appends raw text to the time file under the same rules (no extra newline).
void appendToTimeFile(const std::string &timeFile, const std::string &text);

// Prints "time: " and the timer text, then appends the time-file line.
void reportTime(const boost::timer::cpu_timer &timer, const std::string &timeFile);

// A variable set as '0'/'1' characters, highest index first.
std::string toString(const boost::dynamic_bitset<> &set);

// "variable_%d parents = <set>" for every variable (the format may be
// replaced, for the programs that print another label).
void printParentSets(const std::vector<boost::dynamic_bitset<> > &parents,
                     const char *format = "variable_%d parents = ");

// An empty line, "learned network" and the adjacency matrix (row = parent,
// column = child).
void printLearnedNetwork(const std::vector<boost::dynamic_bitset<> > &parents,
                         bool leadingEmptyLine = true);

// Writes the adjacency matrix as comma-separated rows to the net file,
// through an AtomicOutputFile. An empty name writes nothing; a file that
// cannot be written is reported (an earlier file of that name stays whole).
void writeNetFile(const std::string &netFile, const std::vector<boost::dynamic_bitset<> > &parents);

// A private directory for the work files of one run, made with mkdtemp in the
// working directory and removed with its contents when the object goes away.
class WorkDirectory {
public:
    explicit WorkDirectory(const std::string &prefix);
    ~WorkDirectory();
    WorkDirectory(const WorkDirectory &) = delete;
    WorkDirectory &operator=(const WorkDirectory &) = delete;

    const std::string &path() const { return directory; }
    // The path of a file named `name` inside the directory.
    std::string file(const std::string &name) const { return directory + "/" + name; }

private:
    std::string directory;
    int cleanupSlot = -1;
};

// An output file written under a temporary name in the target's directory
// and renamed over the target by commit(), so that a failed or interrupted run
// never leaves a truncated file under the final name. Without commit() the
// temporary file is removed. Errors throw a runtime error naming the target.
// A target that is a symbolic link is replaced where the link points, also
// when nothing is there yet (the link stays); an existing regular file keeps
// its permissions. A target that exists and is no regular file (a device such
// as /dev/null, a pipe) is written in place; a name that stands for an open
// descriptor (/dev/stdout, /dev/fd/N) is written through that descriptor, at
// its offset, after what the program printed before.
class AtomicOutputFile {
public:
    explicit AtomicOutputFile(const std::string &target);
    ~AtomicOutputFile();
    AtomicOutputFile(const AtomicOutputFile &) = delete;
    AtomicOutputFile &operator=(const AtomicOutputFile &) = delete;

    std::ostream &stream() { return out; }
    void commit();

private:
    std::string target;
    // The file the rename replaces (target, or where its link points).
    std::string destination;
    std::string temporary; // empty when the target is written in place
    // The file written, by its descriptor: the temporary file, the target
    // written in place, or a duplicate of the descriptor the target stands
    // for.
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char> > file;
    std::ostream out;
    bool committed = false;
    int cleanupSlot = -1;
};

// Writes `content` to `target` through an AtomicOutputFile.
void writeFileAtomically(const std::string &target, const std::string &content);

} // namespace conventions

#endif
