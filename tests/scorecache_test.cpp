// The score cache: reading pss files, the binary score file and writing
// exclusion score files.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "scoring/ScoreCache.h"
#include "support/TestSupport.h"

using scoring::ScoreCache;
using scoring::ScoreMap;
using testsupport::TempDir;

namespace {

// ------------------------------------------------------------------ helpers

void readText(ScoreCache &cache, const TempDir &dir, const std::string &text) {
    // Each call overwrites the same scores.pss in `dir` and reads it through the path overload of
    // `read`.
    cache.read(dir.write("scores.pss", text));
}

// The EXPECT fails the test when the lookup gives a negative index, but the index is returned
// either way.
int indexOf(const ScoreCache &cache, const std::string &name) {
    int i = cache.network->findVariableIndex(name);
    EXPECT_GE(i, 0) << "no variable " << name;
    return i;
}

// The set is sized to the cache's variable count, with one bit set per named variable; an empty
// list gives the empty parent set.
varset setOf(const ScoreCache &cache, const std::vector<std::string> &names) {
    varset s(static_cast<varset::size_type>(cache.variableCount));
    for (const std::string &name : names) {
        s.set(static_cast<varset::size_type>(indexOf(cache, name)));
    }
    return s;
}

// The cost stored for `parents` of `child`; NaN when the set is not stored.
float cost(const ScoreCache &cache, const std::string &child,
           const std::vector<std::string> &parents) {
    // Each child has one ScoreMap from parent set to cost, indexed by the child's variable index.
    const ScoreMap &map = *cache.scoreMaps[indexOf(cache, child)];
    ScoreMap::const_iterator it = map.find(setOf(cache, parents));
    // NaN compares unequal to every number, so any EXPECT_EQ against a missing set fails.
    return it == map.end() ? NAN : it->second;
}

// Returns a copy of the variable's values, in stored order.
std::vector<std::string> valuesOf(const ScoreCache &cache, const std::string &name) {
    return cache.network->get(indexOf(cache, name))->values;
}

// Writes a cache in the pss format the score calculator uses: the header
// (pss_version first, with blanks around its "="), then one block per
// variable with its arity, its values and one score line per stored set.
std::string toPss(const ScoreCache &cache) {
    // 64 bytes hold any float printed by "%f ": -FLT_MAX needs a sign, 39 digits, ".000000", a
    // blank and the terminator, 49 bytes in all.
    std::string out;
    char buffer[64];
    // Copying into a std::map orders the keys by name, so the META lines come out in a fixed
    // order.
    std::map<std::string, std::string> meta(cache.metaInformation.begin(),
                                            cache.metaInformation.end());
    // pss_version is written first, with blanks around its "=", and then erased so the loop below
    // does not write it again.
    if (meta.count("pss_version")) {
        out += "META pss_version = " + meta["pss_version"] + "\n";
        meta.erase("pss_version");
    }
    for (const auto &entry : meta) {
        out += "META " + entry.first + "=" + entry.second + "\n";
    }
    out += "\n";
    for (int i = 0; i < cache.variableCount; i++) {
        const datastructures::Variable *v = cache.network->get(i);
        out += "VAR " + v->name + "\n";
        // The arity written is the number of values held, so a variable without values gets
        // arity=0 and an empty values line.
        out += "META arity=" + std::to_string(v->values.size()) + "\n";
        out += "META values=";
        for (const std::string &value : v->values) {
            out += value + " ";
        }
        out += "\n";
        for (const ScoreMap::value_type &entry : *cache.scoreMaps[i]) {
            // Stored costs are negated scores, so a cost of 98.25 is written as "-98.250000";
            // reading negates it back.
            std::snprintf(buffer, sizeof buffer, "%f ", -entry.second);
            out += buffer;
            // Parent names follow in index order, each with a trailing blank, as in the score
            // lines of exampleFile.
            for (int j = 0; j < cache.variableCount; j++) {
                if (entry.first[j]) {
                    out += cache.network->get(j)->name + " ";
                }
            }
            out += "\n";
        }
        // An empty line closes each variable's block.
        out += "\n";
    }
    return out;
}

// Two caches hold the same file META lines, variables (names and values, in
// order) and costs. A variable without values is written as an empty values
// line, which reads back as one empty value (the score calculator's variables
// always have values); `valuesWritten` skips the value check for those.
void expectSameCache(const ScoreCache &a, const ScoreCache &b, const std::string &label,
                     bool valuesWritten = false) {
    // The counts are asserted first, so that the index loop below stays in range for both caches.
    ASSERT_EQ(a.variableCount, b.variableCount) << label;
    ASSERT_EQ(a.network->size(), b.network->size()) << label;
    EXPECT_EQ(a.metaInformation, b.metaInformation) << label;
    ASSERT_EQ(a.scoreMaps.size(), b.scoreMaps.size()) << label;
    for (int i = 0; i < a.variableCount; i++) {
        EXPECT_EQ(a.network->get(i)->name, b.network->get(i)->name) << label;
        // Values are skipped only when asked, and only for a variable that had none in `a`.
        if (!(valuesWritten && a.network->get(i)->values.empty())) {
            EXPECT_EQ(a.network->get(i)->values, b.network->get(i)->values) << label;
        }
        const ScoreMap &ma = *a.scoreMaps[i];
        const ScoreMap &mb = *b.scoreMaps[i];
        EXPECT_EQ(ma.size(), mb.size()) << label << ", variable " << i;
        // Sizes are equal and every key of `a` is found in `b`, so both maps hold the same sets;
        // the costs must match exactly.
        for (const ScoreMap::value_type &entry : ma) {
            ScoreMap::const_iterator it = mb.find(entry.first);
            ASSERT_TRUE(it != mb.end()) << label << ", variable " << i;
            EXPECT_EQ(entry.second, it->second) << label << ", variable " << i;
        }
    }
}

// A carriage return is inserted before every line feed, so "a\nb" becomes "a\r\nb"; a last line
// without a line feed gets no carriage return.
std::string withCrlf(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// ------------------------------------------------------------ pss round trip

const char *const exampleFile =
    "META pss_version = 0.1\n"
    "META input_file=data/abc.csv\n"
    "META num_records=100\n"
    "META parent_limit=2\n"
    "META score_type=bic\n"
    "META ess=1\n"
    "\n"
    "VAR A\n"
    "META arity=2\n"
    "META values=0 1 \n"
    "-60.500000 \n"
    "\n"
    "VAR B\n"
    "META arity=2\n"
    "META values=0 1 \n"
    "-70.250000 \n"
    "-65.000000 A \n"
    "\n"
    "VAR C\n"
    "META arity=2\n"
    "META values=yes no \n"
    "-120.531250 \n"
    "-98.250000 A B \n"
    "\n";

// A case's name for SCOPED_TRACE, the pss text to read, and a check run on the first cache read
// from that text.
struct ReadCase {
    const char *name;
    std::string text;
    std::function<void(const ScoreCache &)> check;
};

// The cases are built anew on each call, each check a lambda over the cache read.
std::vector<ReadCase> readCases() {
    return {
        {"example as written", exampleFile,
         [](const ScoreCache &c) {
             // Costs are the negated scores: the line "-98.250000 A B" stores 98.25 for C with
             // parents A and B.
             ASSERT_EQ(3, c.variableCount);
             EXPECT_EQ(98.25f, cost(c, "C", {"A", "B"}));
             EXPECT_EQ(120.53125f, cost(c, "C", {}));
             EXPECT_EQ(65.0f, cost(c, "B", {"A"}));
             EXPECT_EQ(2u, c.scoreMaps[2]->size());
             // A and B are variables 0 and 1, in the order of their VAR lines; `set` returns the
             // set itself, so calls chain.
             varset ab(3);
             ab.set(0).set(1);
             EXPECT_EQ(1u, c.scoreMaps[2]->count(ab));
             EXPECT_EQ((std::vector<std::string>{"yes", "no"}), valuesOf(c, "C"));
             // File META values lose the blanks around "=", so "pss_version = 0.1" is stored as
             // the value "0.1".
             std::unordered_map<std::string, std::string> meta = {
                 {"pss_version", "0.1"}, {"input_file", "data/abc.csv"},
                 {"num_records", "100"}, {"parent_limit", "2"},
                 {"score_type", "bic"},  {"ess", "1"}};
             EXPECT_EQ(meta, c.metaInformation);
         }},
        {"parent declared later",
         "VAR A\n-5.5 B C\n-7 \n\nVAR B\n-1 \nVAR C\n-2 \n",
         [](const ScoreCache &c) {
             // A's score line names B and C before their VAR lines, yet they resolve to indices 1
             // and 2.
             varset bc(3);
             bc.set(1).set(2);
             // `at` throws std::out_of_range when the set is missing, which also fails the test.
             EXPECT_EQ(5.5f, c.scoreMaps[0]->at(bc));
             EXPECT_EQ(2u, c.scoreMaps[0]->size());
         }},
        {"a repeated parent set keeps the last cost",
         "VAR A\n-5 B C\n-1 \n-6 C B\n-2 \nVAR B\n-1 \nVAR C\n-1 \n",
         [](const ScoreCache &c) {
             // "B C" and "C B" name the same set, so the later score -6 replaces -5 and A keeps
             // two entries.
             EXPECT_EQ(6.0f, cost(c, "A", {"B", "C"}));
             EXPECT_EQ(2.0f, cost(c, "A", {}));
             EXPECT_EQ(2u, c.scoreMaps[0]->size());
         }},
        {"arity without values gives placeholders",
         "VAR A\nMETA arity=3\n-1 \n",
         [](const ScoreCache &c) {
             // An arity with no values line gives the placeholder names Value_0 to Value_2.
             EXPECT_EQ((std::vector<std::string>{"Value_0", "Value_1", "Value_2"}),
                       valuesOf(c, "A"));
         }},
        {"an arity below 1 gives no placeholders",
         "VAR A\nMETA arity=-99999999999\n-1 \nVAR B\nMETA arity=0\n-2 \n",
         [](const ScoreCache &c) {
             // An arity of 0, or one far below 0, gives no values and no error.
             EXPECT_TRUE(valuesOf(c, "A").empty());
             EXPECT_TRUE(valuesOf(c, "B").empty());
         }},
        {"values after arity win",
         "VAR A\nMETA arity=3\nMETA values=x y \n-1 \n",
         [](const ScoreCache &c) {
             // A values line after the arity decides the values: two, although the arity said 3.
             EXPECT_EQ((std::vector<std::string>{"x", "y"}), valuesOf(c, "A"));
         }},
        {"values separated by commas and blanks",
         "VAR A\nMETA values=a,b,c\nVAR B\nMETA values=a, b, c\nVAR C\nMETA values=a b  c \n",
         [](const ScoreCache &c) {
             // Commas, blanks and runs of either separate values alike, and a trailing blank adds
             // no empty value.
             const std::vector<std::string> abc = {"a", "b", "c"};
             EXPECT_EQ(abc, valuesOf(c, "A"));
             EXPECT_EQ(abc, valuesOf(c, "B"));
             EXPECT_EQ(abc, valuesOf(c, "C"));
         }},
        {"empty values line gives one empty value",
         "VAR A\nMETA values=\n-1 \n",
         [](const ScoreCache &c) {
             // An empty values= line gives one empty value, not zero values.
             EXPECT_EQ((std::vector<std::string>{""}), valuesOf(c, "A"));
         }},
        {"comments, empty and blank lines anywhere",
         "# a comment\n\nMETA k=v\n  \n#\nVAR A\n\n# inside\n \t \n-3 \n\n\nVAR B\n#x\n-4 A\n\t\n",
         [](const ScoreCache &c) {
             // Lines starting with '#' and blank lines are skipped even inside a block, so A
             // stores only its one score.
             EXPECT_EQ(1u, c.scoreMaps[0]->size());
             EXPECT_EQ(3.0f, cost(c, "A", {}));
             // A blank line is not an empty parent set of cost 0.
             EXPECT_EQ(1u, c.scoreMaps[1]->size());
             EXPECT_EQ(4.0f, cost(c, "B", {"A"}));
         }},
        {"keywords in any case",
         "Meta a=1\nmeta b=2\nVar A\nMeta arity=2\nMETA Values=p q\n-1 \nvar B\n-2 A\nVAR C\n",
         [](const ScoreCache &c) {
             // Keywords match in any case, including the key "Values" of a block META line.
             ASSERT_EQ(3, c.variableCount);
             EXPECT_EQ("1", c.metaInformation.at("a"));
             EXPECT_EQ("2", c.metaInformation.at("b"));
             EXPECT_EQ((std::vector<std::string>{"p", "q"}), valuesOf(c, "A"));
             EXPECT_EQ(2.0f, cost(c, "B", {"A"}));
         }},
        {"a tab after the keywords",
         "META\tk=v\nMeta \tpss_version = 0.1\nVAR\tA\nMETA\tarity=2\nmeta\tvalues=p q\n-1 \n"
         "var \t B\n-2 A\n",
         [](const ScoreCache &c) {
             // A tab after the keyword separates it as a blank does, and blanks and tabs before
             // the name are dropped.
             ASSERT_EQ(2, c.variableCount);
             EXPECT_EQ("v", c.metaInformation.at("k"));
             EXPECT_EQ("0.1", c.metaInformation.at("pss_version"));
             EXPECT_EQ("A", c.network->get(0)->name);
             EXPECT_EQ("B", c.network->get(1)->name);
             EXPECT_EQ((std::vector<std::string>{"p", "q"}), valuesOf(c, "A"));
             EXPECT_EQ(1.0f, cost(c, "A", {}));
             EXPECT_EQ(2.0f, cost(c, "B", {"A"}));
         }},
        {"a data-file name holding '=' and 'var '",
         "META pss_version = 0.1\nMETA input_file=/data/run=2/var x/meta.csv\n"
         "META note= a == b \n\nVAR A\n-1 \n",
         [](const ScoreCache &c) {
             // The value is everything after the first "=", trimmed, so a later "=" or "var "
             // inside it is kept, and " a == b " becomes "a == b".
             EXPECT_EQ("/data/run=2/var x/meta.csv", c.metaInformation.at("input_file"));
             EXPECT_EQ("a == b", c.metaInformation.at("note"));
             EXPECT_EQ("0.1", c.metaInformation.at("pss_version"));
             EXPECT_EQ(1, c.variableCount);
         }},
        {"other keys of a block are the variable's META information",
         "VAR A\nMETA colour = red\nMETA colour=blue\n-1 \n",
         [](const ScoreCache &c) {
             // Block META keys other than arity and values go to the variable's own META
             // information, and a repeated key keeps its last value.
             EXPECT_EQ("blue", c.network->variables[0]->metaInformation.at("colour"));
             EXPECT_EQ(1u, c.scoreMaps[0]->size());
         }},
        {"scores in other number forms",
         "VAR A\n+2.5 \n-1e2 B\n0 C\n1.25 B C\nVAR B\nVAR C\n",
         [](const ScoreCache &c) {
             // A leading '+', an exponent and a zero all parse; the score +2.5 becomes the cost
             // -2.5.
             EXPECT_EQ(-2.5f, cost(c, "A", {}));
             EXPECT_EQ(100.0f, cost(c, "A", {"B"}));
             EXPECT_EQ(0.0f, cost(c, "A", {"C"}));
             EXPECT_EQ(-1.25f, cost(c, "A", {"B", "C"}));
         }},
        {"the largest float as the writer prints it",
         "VAR A\n-340282346638528859811704183484516925440.000000 \n"
         "340282346638528859811704183484516925440.000000 B\nVAR B\n-1e-50 \n",
         [](const ScoreCache &c) {
             // The 39 digits "%f" prints for FLT_MAX read back exactly, in either sign.
             EXPECT_EQ(FLT_MAX, cost(c, "A", {}));
             EXPECT_EQ(-FLT_MAX, cost(c, "A", {"B"}));
             // The score -1e-50 rounds to zero in single precision, and both signs of zero compare
             // equal to 0.0f.
             EXPECT_EQ(0.0f, cost(c, "B", {}));
         }},
        {"costs that six decimals do not hold exactly",
         "VAR A\n-0.123457 \n-12345.678901 B\n-3.1 \nVAR B\n-0.000001 \n",
         [](const ScoreCache &c) {
             // Each cost must equal the float nearest the written decimal, which is not always
             // that decimal exactly.
             EXPECT_EQ(3.1f, cost(c, "A", {}));
             EXPECT_EQ(static_cast<float>(12345.678901), cost(c, "A", {"B"}));
             EXPECT_EQ(static_cast<float>(0.000001), cost(c, "B", {}));
         }},
    };
}

// Each case is read five ways: from a file, from a stream, as a CRLF copy, with a byte-order mark
// from both a file and a stream, and after being written again by toPss. Every read must give the
// first cache.
TEST(ScoreCacheRead, ReadsEachCaseAndWritesBackTheSameCache) {
    for (const ReadCase &rc : readCases()) {
        SCOPED_TRACE(rc.name);
        TempDir dir;
        ScoreCache first;
        readText(first, dir, rc.text);
        rc.check(first);

        // Read from a stream (rewound for the second pass): the same cache.
        ScoreCache streamed;
        // The stream overload takes a name along with the stream.
        std::istringstream in(rc.text);
        streamed.read(in, "scores.pss");
        expectSameCache(first, streamed, std::string(rc.name) + " (stream)");

        // A CRLF copy reads the same.
        ScoreCache crlf;
        // CR LF line ends must give the same cache as LF ones.
        crlf.read(dir.write("crlf.pss", withCrlf(rc.text)));
        expectSameCache(first, crlf, std::string(rc.name) + " (CRLF)");

        // So do copies that begin with a byte-order mark, from a file and
        // from a stream.
        ScoreCache marked;
        // The mark goes before the very first byte, the one place it is not read as data.
        marked.read(dir.write("marked.pss", "\xEF\xBB\xBF" + rc.text));
        expectSameCache(first, marked, std::string(rc.name) + " (byte-order mark)");
        ScoreCache markedStream;
        std::istringstream markedIn("\xEF\xBB\xBF" + rc.text);
        markedStream.read(markedIn, "scores.pss");
        expectSameCache(first, markedStream, std::string(rc.name) + " (byte-order mark, stream)");

        // Written in the pss format and read again: the same cache.
        ScoreCache second;
        second.read(dir.write("again.pss", toPss(first)));
        // The last argument is true because toPss writes a variable without values as an empty
        // values line.
        expectSameCache(first, second, rc.name, true);
    }
}

// ------------------------------------------------------------------ errors

struct ErrorCase {
    // A case's name, the file text, and the exact message expected.
    const char *name;
    std::string text;
    std::string message; // "%FILE%" stands for the file's path
};

// Messages quote the offending line with bytes that would not print as themselves escaped: a tab
// shows as \t and ESC as \x1B, and the carriage return of a CRLF line is dropped before quoting.
TEST(ScoreCacheRead, RejectsBadFilesWithTheirMessages) {
    // "-3.4028236e38" lies just past -FLT_MAX and is refused rather than rounded to it; "1e400" is
    // beyond even double range and gets the same message.
    const std::vector<ErrorCase> cases = {
        {"header line of neither kind", "META a=b\nhello world\nVAR A\n",
         "Error while parsing META information of network.  Expected META line or Variable.  "
         "Line: 'hello world'"},
        {"score line before any variable", "-1.5 \nVAR A\n",
         "Error while parsing META information of network.  Expected META line or Variable.  "
         "Line: '-1.5 '"},
        {"file META line without '='", "META foo\nVAR A\n",
         "Error while parsing META information of network.  Too many tokens.  Line: 'META foo'"},
        {"file META line of the keyword only", "META\nVAR A\n",
         "Error while parsing META information of network.  Too many tokens.  Line: 'META'"},
        {"CRLF line quoted without its carriage return", "META foo\r\nVAR A\r\n",
         "Error while parsing META information of network.  Too many tokens.  Line: 'META foo'"},
        // Only the keyword itself, followed by white space or the end of the
        // line, makes a VAR or META line.
        {"keyword run into the next word", "VARIABLE A\n",
         "Error while parsing META information of network.  Expected META line or Variable.  "
         "Line: 'VARIABLE A'"},
        {"keyword run into a key", "VAR A\nmetaarity=2\n",
         "Error while parsing the scores of variable 'A'.  The score is not a number.  "
         "Line: 'metaarity=2'"},
        {"repeated variable name", "VAR A\n-1 \nVAR B\nVAR A\n", "Duplicate variable name: 'A'."},
        {"score that is no number", "VAR A\nabc B\nVAR B\n",
         "Error while parsing the scores of variable 'A'.  The score is not a number.  "
         "Line: 'abc B'"},
        {"score with trailing text", "VAR A\n-1.5x \n",
         "Error while parsing the scores of variable 'A'.  The score is not a number.  "
         "Line: '-1.5x '"},
        {"NaN score", "VAR A\n-1 \nVAR B\nnan A\n",
         "Error while parsing the scores of variable 'B'.  The score is not a number.  "
         "Line: 'nan A'"},
        // Costs are single-precision floats: infinite scores and scores beyond
        // the float range would give infinite costs, or a conversion that is
        // not defined.
        {"infinite score", "VAR A\n-inf \n",
         "Error while parsing the scores of variable 'A'.  The score is not a finite "
         "single-precision number.  Line: '-inf '"},
        {"positive infinite score", "VAR A\nVAR B\nINFINITY A\n",
         "Error while parsing the scores of variable 'B'.  The score is not a finite "
         "single-precision number.  Line: 'INFINITY A'"},
        {"score beyond the float range", "VAR A\n-1e39 \n",
         "Error while parsing the scores of variable 'A'.  The score is not a finite "
         "single-precision number.  Line: '-1e39 '"},
        {"score just beyond the largest float", "VAR A\n-3.4028236e38 \n",
         "Error while parsing the scores of variable 'A'.  The score is not a finite "
         "single-precision number.  Line: '-3.4028236e38 '"},
        {"score beyond the double range", "VAR A\n1e400 \n",
         "Error while parsing the scores of variable 'A'.  The score is not a finite "
         "single-precision number.  Line: '1e400 '"},
        {"unknown parent", "VAR A\n-1 Z\n",
         "Error while parsing the scores of variable 'A'.  Unknown parent: 'Z'.  Line: '-1 Z'"},
        {"names separated by a tab are one unknown name", "VAR A\nVAR B\nVAR C\n-1 A\tB\n",
         "Error while parsing the scores of variable 'C'.  Unknown parent: 'A\\tB'.  "
         "Line: '-1 A\\tB'"},
        {"variable as its own parent", "VAR A\nVAR B\n-2 A B\n",
         "Error while parsing the scores of variable 'B'.  A variable cannot be its own "
         "parent: 'B'.  Line: '-2 A B'"},
        {"VAR line without a name", "META a=b\nVAR \n-1 \n",
         "Error while parsing the variables of the network.  Missing variable name.  "
         "Line: 'VAR '"},
        {"VAR line without a name inside a block", "VAR A\n-1 \nvar\n",
         "Error while parsing the variables of the network.  Missing variable name.  "
         "Line: 'var'"},
        {"block META line without '='", "VAR A\nMETA arity 2\n",
         "Error while parsing META information of variable 'A'.  Expected key=value.  "
         "Line: 'META arity 2'"},
        // Beyond 2^24 a count of values is no longer exact in single
        // precision.
        {"arity above the largest number of values", "VAR A\nMETA arity=16777217\n-1 \n",
         "Error while parsing META information of variable 'A'.  The arity exceeds 16777216.  "
         "Line: 'META arity=16777217'"},
        {"arity far above it", "VAR A\n-1 \nVAR B\nMETA arity=99999999999\n",
         "Error while parsing META information of variable 'B'.  The arity exceeds 16777216.  "
         "Line: 'META arity=99999999999'"},
        {"arity beyond the range of a long", "VAR A\nMETA arity = 123456789012345678901234567890\n",
         "Error while parsing META information of variable 'A'.  The arity exceeds 16777216.  "
         "Line: 'META arity = 123456789012345678901234567890'"},
        // Bytes that would not print as themselves are quoted as escapes; a
        // byte-order mark after the very start of the file is such text.
        {"control bytes in names", "VAR A\x01\n-1 B\x1b[2J\n",
         "Error while parsing the scores of variable 'A\\x01'.  Unknown parent: 'B\\x1B[2J'.  "
         "Line: '-1 B\\x1B[2J'"},
        {"byte-order mark on a later line", "VAR A\n-1 \n\xEF\xBB\xBFVAR B\n",
         "Error while parsing the scores of variable 'A'.  The score is not a number.  "
         "Line: '\\xEF\\xBB\\xBFVAR B'"},
        {"second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBFVAR A\n",
         "Error while parsing META information of network.  Expected META line or Variable.  "
         "Line: '\\xEF\\xBB\\xBFVAR A'"},
        {"no VAR line", "META a=b\n# only a header\n",
         "The score cache file holds no variables: '%FILE%'"},
        {"empty file", "", "The score cache file holds no variables: '%FILE%'"},
    };
    // Each case gets its own temporary directory, so no file is left over from the case before.
    for (const ErrorCase &ec : cases) {
        SCOPED_TRACE(ec.name);
        TempDir dir;
        std::string path = dir.write("bad.pss", ec.text);
        std::string expected = ec.message;
        // Only the two messages about a file without variables hold %FILE%; the others are
        // compared as written.
        std::string::size_type at = expected.find("%FILE%");
        if (at != std::string::npos) {
            // Six characters are replaced, the length of "%FILE%".
            expected.replace(at, 6, path);
        }
        ScoreCache cache;
        try {
            cache.read(path);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            // The std::string is compared with the C string from `what()` by content.
            EXPECT_EQ(expected, e.what());
        }
    }
}

// A file that cannot be opened, and one that opens but cannot be read (a
// directory), are errors naming the file; the directory must not pass for a
// file without variables.
TEST(ScoreCacheRead, FilesThatCannotBeReadAreNamed) {
    // A missing path fails at opening and a directory fails at reading, and the two get different
    // messages.
    TempDir dir;
    struct Case {
        std::string path;
        std::string message;
    };
    // `dir.file` gives a path inside the directory without creating the file.
    const std::string absent = dir.file("absent.pss");
    const Case cases[] = {
        {absent, "Could not open the score cache file: '" + absent + "'"},
        {dir.path(), "Could not read the score cache file: '" + dir.path() + "'"},
    };
    for (const Case &c : cases) {
        ScoreCache cache;
        try {
            cache.read(c.path);
            ADD_FAILURE() << "no error: " << c.path;
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(c.message, std::string(e.what()));
        }
    }
}

// A declared arity costs nothing per value: the placeholders are made when
// asked for. Three variables of 2^24 values, and one arity line repeated
// twenty times, used to take seconds and gigabytes.
TEST(ScoreCacheRead, DeclaredAritiesCostNothingPerValue) {
    // Every variable but the last has 2^24 = 16777216 values, and the last has 2.
    for (const char *file : {"bigarity3.pss", "arityrepeat.pss"}) {
        SCOPED_TRACE(file);
        ScoreCache cache;
        cache.read(testsupport::dataFile(file));
        const int n = cache.getVariableCount();
        ASSERT_GE(n, 2);
        for (int v = 0; v + 1 < n; v++) {
            const datastructures::Variable *variable = cache.network->get(v);
            EXPECT_EQ(16777216, cache.network->getCardinality(v));
            // The first and last placeholders can be reached by index while `valueIndex` stays
            // empty.
            EXPECT_EQ("Value_0", variable->values[0]);
            EXPECT_EQ("Value_16777215", variable->values[16777215]);
            EXPECT_TRUE(variable->valueIndex.empty());
        }
        EXPECT_EQ(2, cache.network->getCardinality(n - 1));
    }
}

// A second read replaces the variables, score maps and META information instead of adding to them,
// so only Q and the one key x remain.
TEST(ScoreCacheRead, SecondReadReplacesTheFirst) {
    TempDir dir;
    ScoreCache cache;
    readText(cache, dir, exampleFile);
    readText(cache, dir, "META x=y\nVAR Q\n-4 \n");
    ASSERT_EQ(1, cache.variableCount);
    ASSERT_EQ(1u, cache.scoreMaps.size());
    EXPECT_EQ(4.0f, cost(cache, "Q", {}));
    EXPECT_EQ(1u, cache.metaInformation.size());
}

// `parse` starts at index `start`, trims the whole text and splits at runs of delimiters.
// "key==value = x" from index 4 gives "key", "value " and " x", while a leading delimiter still
// gives an empty first token, as "=v" does.
TEST(ScoreCacheText, ParseTrimsAndSplitsWithRunsAsOneSeparator) {
    struct Case {
        std::string text;
        int start;
        std::string delimiters;
        std::vector<std::string> tokens;
    };
    const std::vector<Case> cases = {
        {"  a  b c ", 0, " ", {"a", "b", "c"}},
        {"", 0, " ", {""}},
        {"=v", 0, "=", {"", "v"}},
        // Only the whole text is trimmed, not the tokens.
        {"META key==value = x", 4, "=", {"key", "value ", " x"}},
        {"a, b,c", 0, " ,", {"a", "b", "c"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.tokens, parse(c.text, c.start, c.delimiters)) << "'" << c.text << "'";
    }
    // A start past the end of "abc" throws std::out_of_range.
    EXPECT_THROW(parse("abc", 4, " "), std::out_of_range);
    // The META keyword is matched in any case; `contains` also ignores case, but the blank in "var
    // " must be matched, so "variable" does not contain it.
    EXPECT_EQ((std::vector<std::string>{"k", "v"}), parseMetaInformation("meta k=v "));
    EXPECT_EQ((std::vector<std::string>{"x", "y"}), parseVariableValues("x, y"));
    EXPECT_TRUE(contains("Hello VAR x", "var "));
    EXPECT_FALSE(contains("variable", "var "));
}

// ------------------------------------------------------- binary score file

// Builds a binary score file: big-endian integers and floats.
struct Bytes {
    // The bytes written so far, in file order.
    std::string data;
    Bytes &u8(std::uint8_t v) {
        data += static_cast<char>(v);
        return *this;
    }
    // Writes the low `width` bytes of `v`, most significant first: be(0x0102, 2) appends 01 02.
    Bytes &be(std::uint64_t v, int width) {
        for (int i = width - 1; i >= 0; i--) {
            data += static_cast<char>((v >> (8 * i)) & 0xff);
        }
        return *this;
    }
    // Going through uint32 writes the two's-complement bytes, so -1 becomes FF FF FF FF.
    Bytes &i32(std::int32_t v) { return be(static_cast<std::uint32_t>(v), 4); }
    Bytes &u64(std::uint64_t v) { return be(v, 8); }
    // memcpy takes the float's bit pattern without conversion, and it is written big-endian like
    // the integers.
    Bytes &f32(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return be(bits, 4);
    }
    Bytes &raw(const std::string &s) {
        data += s;
        return *this;
    }
    // A string is a 4-byte length followed by its bytes, with no terminator.
    Bytes &text(const std::string &s) { return i32(static_cast<std::int32_t>(s.size())).raw(s); }
    // The header is one byte, then three 4-byte integers, the last the variable count; it takes 13
    // bytes.
    Bytes &header(std::int32_t n) { return u8(7).i32(-1).i32(12345).i32(n); }
};

// Variable A with values x, y and the empty set at score bytes 3F 80 00 00.
Bytes oneVariable() {
    // Each variable is its name, its value count, that many value strings, its set count, and then
    // per set an 8-byte mask and a 4-byte score.
    Bytes b;
    b.header(1).text("A").i32(2).text("x").text("y").i32(1).u64(0).be(0x3F800000u, 4);
    return b;
}

TEST(ScoreCacheBinary, ReadsNamesValuesMasksAndScores) {
    TempDir dir;
    {
        ScoreCache cache;
        // Zero variables give an empty network that still exists, and no score maps.
        cache.readBremwickBinary(dir.write("zero.bin", Bytes().header(0).data));
        EXPECT_EQ(0, cache.variableCount);
        ASSERT_NE(nullptr, cache.network);
        EXPECT_EQ(0, cache.network->size());
        EXPECT_TRUE(cache.scoreMaps.empty());
    }
    {
        ScoreCache cache;
        // Bytes after the last variable are not read.
        cache.readBremwickBinary(dir.write("one.bin", oneVariable().data + "trailing bytes"));
        ASSERT_EQ(1, cache.variableCount);
        EXPECT_EQ("A", cache.network->variables[0]->name);
        EXPECT_EQ((std::vector<std::string>{"x", "y"}), cache.network->variables[0]->values);
        ASSERT_EQ(1u, cache.scoreMaps.size());
        ASSERT_EQ(1u, cache.scoreMaps[0]->size());
        // varset(1) is the empty set over one variable, which is mask 0.
        EXPECT_EQ(1.0f, cache.scoreMaps[0]->at(varset(1)));
    }
    {
        // n = 3: a mask of 0F keeps bits 0..2; the name stops at a zero byte;
        // scores are kept as they are (no negation); a repeated set keeps the
        // last score; negative counts mean none.
        Bytes b;
        b.header(3);
        // The name of length 4 holds a zero byte and reads as "ab"; the 0 is the value count, and
        // the two sets are mask 0F (all three variables) and mask 2 (variable 1 only).
        b.i32(4).raw(std::string("ab\0c", 4)).i32(0).i32(2).u64(0x0F).f32(-2.5f).u64(0x2).f32(
            7.0f);
        // A value count of -1 gives no values; both sets have mask 1, variable 0, and the second
        // score 3.0 is kept.
        b.text("B").i32(-1).i32(2).u64(0x1).f32(1.0f).u64(0x1).f32(3.0f);
        // C has one value and a set count of -5, which gives no sets.
        b.text("C").i32(1).text("v").i32(-5);
        ScoreCache cache;
        cache.readBremwickBinary(dir.write("three.bin", b.data));
        ASSERT_EQ(3, cache.variableCount);
        EXPECT_EQ("ab", cache.network->variables[0]->name);
        varset all(3);
        all.set();
        varset one(3);
        one.set(1);
        EXPECT_EQ(-2.5f, cache.scoreMaps[0]->at(all));
        EXPECT_EQ(7.0f, cache.scoreMaps[0]->at(one));
        varset zero(3);
        zero.set(0);
        EXPECT_EQ(1u, cache.scoreMaps[1]->size());
        EXPECT_EQ(3.0f, cache.scoreMaps[1]->at(zero));
        EXPECT_TRUE(cache.network->get(1)->values.empty());
        EXPECT_TRUE(cache.scoreMaps[2]->empty());
        EXPECT_EQ((std::vector<std::string>{"v"}), cache.network->get(2)->values);
    }
    {
        // 64 variables: the mask's highest bit is variable 63.
        Bytes b;
        b.header(64);
        for (int i = 0; i < 64; i++) {
            b.text("V" + std::to_string(i)).i32(0);
            if (i == 0) {
                // The mask 8000000000000002 sets bits 1 and 63.
                b.i32(1).u64(0x8000000000000002ull).f32(4.5f);
            } else {
                b.i32(0);
            }
        }
        ScoreCache cache;
        cache.readBremwickBinary(dir.write("wide.bin", b.data));
        ASSERT_EQ(64, cache.variableCount);
        varset expected(64);
        expected.set(1).set(63);
        EXPECT_EQ(4.5f, cache.scoreMaps[0]->at(expected));
        EXPECT_EQ("V63", cache.network->get(63)->name);
    }
}

// A count of -4 gives the same empty cache as a count of 0, not an error.
TEST(ScoreCacheBinary, NegativeVariableCountGivesAnEmptyCache) {
    TempDir dir;
    ScoreCache cache;
    cache.readBremwickBinary(dir.write("neg.bin", Bytes().header(-4).data));
    EXPECT_EQ(0, cache.variableCount);
    EXPECT_EQ(0, cache.network->size());
    EXPECT_TRUE(cache.scoreMaps.empty());
}

// The message must quote the path and contain `part`; the rest of its wording is not checked.
void expectBinaryError(const std::string &path, const std::string &part) {
    ScoreCache cache;
    try {
        cache.readBremwickBinary(path);
        ADD_FAILURE() << "no error for " << part;
    } catch (const std::runtime_error &e) {
        std::string message = e.what();
        EXPECT_NE(std::string::npos, message.find("'" + path + "'")) << message;
        EXPECT_NE(std::string::npos, message.find(part)) << message;
    }
}

// Every prefix shorter than the whole file, from 0 bytes up, must fail with "ends early"; only the
// full length is accepted.
TEST(ScoreCacheBinary, EveryTruncationThrowsNamingTheFile) {
    TempDir dir;
    const std::string whole = oneVariable().data;
    for (std::size_t length = 0; length < whole.size(); length++) {
        SCOPED_TRACE(length);
        expectBinaryError(dir.write("cut.bin", whole.substr(0, length)), "ends early");
    }
}

TEST(ScoreCacheBinary, BadLengthsCountsAndScoresThrow) {
    TempDir dir;
    struct Case {
        const char *name;
        std::string data;
        std::string part;
    };
    // In the 29-byte case, the 13-byte header plus four 4-byte integers, the length is refused as
    // exceeding the file, while the length 1000000 with only "abc" left gets "ends early". Parent
    // sets and variables are counted from 0 in the messages.
    const std::vector<Case> cases = {
        {"negative name length", Bytes().header(1).i32(-1).i32(0).i32(0).data,
         "the length of the name of variable 0 is negative: '-1'"},
        {"negative value length",
         Bytes().header(1).text("A").i32(1).i32(-7).i32(0).data,
         "the length of value 0 of variable 0 is negative: '-7'"},
        {"name longer than the file", Bytes().header(1).i32(1000000).raw("abc").i32(0).i32(0).data,
         "ends early"},
        // 29 bytes declaring a name of 2 GB: refused before any buffer is made.
        {"name length far beyond the file",
         Bytes().header(1).i32(2147483647).i32(0).i32(0).i32(0).data,
         "the length of the name of variable 0 '2147483647' exceeds the file"},
        {"value length far beyond the file",
         Bytes().header(1).text("A").i32(1).i32(2147483000).i32(0).i32(0).data,
         "the length of value 0 of variable 0 '2147483000' exceeds the file"},
        {"variable count beyond the file", Bytes().header(2000000000).data,
         "the variable count '2000000000' exceeds the file"},
        {"value count beyond the file",
         Bytes().header(1).text("A").i32(2147483647).i32(0).data,
         "the value count '2147483647' of variable 0 exceeds the file"},
        {"set count beyond the file",
         Bytes().header(1).text("A").i32(0).i32(1000).u64(0).f32(1.0f).data,
         "the parent-set count '1000' of variable 0 exceeds the file"},
        {"NaN score", Bytes().header(1).text("A").i32(0).i32(1).u64(0).f32(NAN).data,
         "the score of parent set 0 of variable 0 is not a number"},
        {"infinite score",
         Bytes().header(1).text("A").i32(0).i32(2).u64(0).f32(1.0f).u64(0).f32(-INFINITY).data,
         "the score of parent set 1 of variable 0 is not finite"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectBinaryError(dir.write("bad.bin", c.data), c.part);
    }
    // A missing binary file gives its own open message, compared exactly.
    std::string missing = dir.file("absent.bin");
    ScoreCache cache;
    try {
        cache.readBremwickBinary(missing);
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ("Could not open the binary score file: '" + missing + "'", std::string(e.what()));
    }
}

// ---------------------------------------------------- exclusion score file

TEST(ScoreCacheExclude, WritesScoreLinesAndEmptySetsForExcludedVariables) {
    TempDir dir;
    ScoreCache cache;
    // One stored set per variable keeps the output order fixed.
    readText(cache, dir,
             "VAR A\nMETA values=0 1\n-12.5 B C\n"
             "VAR B\nMETA values=0 1\n-7 A\n"
             "VAR C\nMETA values=0 1\n3 \n"
             "VAR D\n");
    // Bit 1 is B, the one variable excluded.
    varset excluded(4);
    excluded.set(1);
    std::string path = dir.file("excluded.pss");
    EXPECT_EQ(2, cache.writeExclude(path, excluded));
    // A score of 3 is stored as the cost -3 and written as "-3.000000". Excluded B gets only an
    // empty set of score 0, and D, which stored nothing, gets an empty block. No META or values
    // lines are written.
    EXPECT_EQ("VAR A\n-12.500000 B C \n\n"
              "VAR B\n0\n\n"
              "VAR C\n-3.000000 \n\n"
              "VAR D\n\n",
              testsupport::readFile(path));

    ScoreCache back;
    back.read(path);
    ASSERT_EQ(4, back.variableCount);
    EXPECT_EQ(12.5f, cost(back, "A", {"B", "C"}));
    ASSERT_EQ(1u, back.scoreMaps[1]->size());
    EXPECT_EQ(0.0f, cost(back, "B", {}));
    EXPECT_EQ(3.0f, cost(back, "C", {})); // written as -|cost|
    EXPECT_TRUE(back.scoreMaps[3]->empty());
    // No values lines were written, so A reads back with no values.
    EXPECT_TRUE(back.network->variables[0]->values.empty());
}

TEST(ScoreCacheExclude, UnwritableFileThrowsNamingIt) {
    TempDir dir;
    ScoreCache cache;
    readText(cache, dir, "VAR A\n-1 \n");
    // The missing directory makes opening fail.
    std::vector<std::string> targets = {dir.file("no/such/dir.pss")};
    if (testsupport::fileExists("/dev/full")) {
        targets.push_back("/dev/full"); // opens, but nothing can be written
    }
    for (const std::string &target : targets) {
        try {
            // The message must quote the target path, whichever step failed.
            cache.writeExclude(target, varset(1));
            ADD_FAILURE() << "no error for " << target;
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("'" + target + "'"))
                << e.what();
        }
    }
}

} // namespace
