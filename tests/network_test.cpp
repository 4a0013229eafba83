// The network model: lookups, values, ownership of the Variables, the network
// built from a data file and the conditional tables.

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/RecordFile.h"
#include "support/CaptureOutput.h"
#include "support/TestSupport.h"

using datastructures::BayesianNetwork;
using datastructures::Record;
using datastructures::RecordFile;
using datastructures::Variable;
using testsupport::captureStdout;
using testsupport::TempDir;

namespace {

typedef std::vector<std::string> Texts;

// The error text of `body`, which must throw a runtime error.
template <class Body> std::string errorOf(Body body) {
    try {
        body();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    // A body that returns normally records a non-fatal failure and the test goes on; the empty
    // text then also differs from every expected message.
    ADD_FAILURE() << "no error";
    return "";
}

// A network whose variables have the given names and values, in order.
BayesianNetwork *makeNetwork(const std::vector<std::pair<std::string, Texts> > &variables) {
    // The caller owns the returned network and must delete it. Each pair goes through addVariable
    // and then setValues, so duplicate names throw and repeated value texts are dropped just as in
    // direct use.
    BayesianNetwork *net = new BayesianNetwork();
    for (const auto &v : variables) {
        net->addVariable(v.first)->setValues(v.second);
    }
    return net;
}

// A record file filled in memory, as read() would leave it.
RecordFile recordsOf(const std::vector<Texts> &rows, const Texts &header = Texts()) {
    // The third argument says whether the file has a header, and it is set exactly when header
    // texts are given. Fields are filled directly instead of read, so "memory.csv" only shows up
    // in error messages.
    RecordFile file("memory.csv", ',', !header.empty());
    file.header.fields = header;
    for (const Texts &row : rows) {
        Record r;
        r.fields = row;
        file.records.push_back(r);
    }
    return file;
}

// Every record's value indices as getValueIndices hands them over, one row
// per record; each record must come exactly once.
std::vector<std::vector<int> > valueIndicesOf(BayesianNetwork &net, RecordFile &file, int threads,
                                              std::size_t multiple) {
    // n, the variable count, is the stride of the flat buffer a callback receives: record r of
    // block [from, to) starts at indices + (r - from) * n. With n = 3 and from = 64, record 65 is
    // indices[3..5].
    const std::size_t n = static_cast<std::size_t>(net.size());
    std::vector<std::vector<int> > rows(static_cast<std::size_t>(file.size()));
    std::vector<int> seen(rows.size(), 0);
    // The lock keeps callbacks that run on different worker threads from interleaving their
    // updates to rows and seen.
    std::mutex mutex;
    net.getValueIndices(file, threads, multiple, [&](std::size_t from, std::size_t to, const std::int32_t *indices) {
        std::lock_guard<std::mutex> lock(mutex);
        // Each block must be non-empty and end inside the file. seen counts deliveries, so an
        // overlapping or missing block shows up in the loop after the call.
        EXPECT_LT(from, to);
        EXPECT_LE(to, rows.size());
        for (std::size_t r = from; r < to; r++) {
            seen[r]++;
            rows[r].assign(indices + (r - from) * n, indices + (r - from + 1) * n);
        }
    });
    // Once getValueIndices has returned, every record must have come in exactly one block.
    for (std::size_t r = 0; r < rows.size(); r++) {
        EXPECT_EQ(seen[r], 1) << "record " << r;
    }
    return rows;
}

// The value indices that the record sets give.
std::vector<std::vector<int> > indicesOfSets(const std::vector<std::vector<varset> > &sets, std::size_t records) {
    // rows[r][v] starts at -1 and becomes the position k of the record set of variable v that
    // holds record r. A record in no set of v keeps -1, which no real value index equals. Example:
    // sets[0] = {"101", "010"} over 3 records gives rows {0}, {1}, {0}.
    std::vector<std::vector<int> > rows(records, std::vector<int>(sets.size(), -1));
    for (std::size_t v = 0; v < sets.size(); v++) {
        for (std::size_t k = 0; k < sets[v].size(); k++) {
            for (std::size_t r = 0; r < records; r++) {
                if (sets[v][k][r]) {
                    rows[r][v] = static_cast<int>(k);
                }
            }
        }
    }
    return rows;
}

// ------------------------------------------------------------ network model

TEST(Network, CountedConstructorNamesVariablesByIndex) {
    // Variable i gets a parent set of i bits, covering only the variables before it. A count of
    // zero or a negative count gives an empty network.
    BayesianNetwork net(3);
    ASSERT_EQ(net.size(), 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(net.get(i)->name, "Variable_" + std::to_string(i));
        EXPECT_EQ(net.get(i)->index, i);
        EXPECT_EQ(net.get(i)->network, &net);
        EXPECT_EQ(net.get(i)->parents.size(), static_cast<std::size_t>(i));
    }
    EXPECT_EQ(net.getVariableIndex("Variable_2"), 2);
    EXPECT_EQ(BayesianNetwork(0).size(), 0);
    EXPECT_EQ(BayesianNetwork(-4).size(), 0);
}

TEST(Network, MaxCardinality) {
    // With no variables the maximum is 0. Otherwise it is the largest value count, here 5 from b.
    EXPECT_EQ(BayesianNetwork().getMaxCardinality(), 0);
    BayesianNetwork *net = makeNetwork({{"a", {"1", "2"}}, {"b", {"1", "2", "3", "4", "5"}},
                                        {"c", {"1", "2", "3"}}});
    EXPECT_EQ(net->getMaxCardinality(), 5);
    // getCardinality(i) is the size of variable i's value list, 3 for c.
    EXPECT_EQ(net->getCardinality(2), 3);
    delete net;
}

TEST(Network, AddVariableRejectsADuplicateName) {
    BayesianNetwork net;
    net.addVariable("a");
    // The rejected add leaves the network as it was, as the size check shows.
    EXPECT_EQ(errorOf([&] { net.addVariable("a"); }), "Duplicate variable name: 'a'.");
    EXPECT_EQ(net.size(), 1);
    // The third variable added has a parent set of two bits.
    net.addVariable("b");
    Variable *c = net.addVariable("c");
    EXPECT_EQ(c->index, 2);
    // The parent set has as many bits as the variable's index, and all of them start cleared.
    EXPECT_EQ(c->parents.size(), 2u);
    EXPECT_TRUE(c->parents.none());
    EXPECT_EQ(net.getVariableIndex("c"), 2);
}

TEST(Network, NameLookupsEnterUnknownNames) {
    BayesianNetwork net(2);
    // An unknown name resolves to variable 0 rather than throwing. The checks below show that the
    // name is recorded as mapping to 0 without adding a variable.
    EXPECT_EQ(net.get("nobody"), net.get(0));
    EXPECT_EQ(net.getVariableIndex("ghost"), 0);
    // Both names now count as known.
    EXPECT_EQ(errorOf([&] { net.addVariable("ghost"); }), "Duplicate variable name: 'ghost'.");
    EXPECT_EQ(errorOf([&] { net.addVariable("nobody"); }),
              "Duplicate variable name: 'nobody'.");
    // The lookups added names only, so the variable count is still 2.
    EXPECT_EQ(net.size(), 2);
    EXPECT_EQ(net.get("Variable_1"), net.get(1));
}

TEST(Network, FindVariableIndexNeverInserts) {
    BayesianNetwork net(2);
    // findVariableIndex gives -1 for an unknown name and leaves nameToIndex untouched, so "x" can
    // still be added afterwards, as index 2.
    EXPECT_EQ(net.findVariableIndex("Variable_1"), 1);
    EXPECT_EQ(net.findVariableIndex("x"), -1);
    EXPECT_EQ(net.nameToIndex.count("x"), 0u);
    EXPECT_EQ(net.addVariable("x")->index, 2);
}

TEST(Network, GetByNameOnAnEmptyNetworkThrows) {
    BayesianNetwork net;
    // On an empty network the name lookup throws instead of falling back to variable 0, and it
    // creates no variable.
    EXPECT_THROW(net.get("a"), std::runtime_error);
    EXPECT_EQ(net.size(), 0);
}

// Placeholder values read like the texts they stand for.
TEST(Variable, PlaceholderValuesReadLikeTheirTexts) {
    datastructures::ValueList values;
    // assignPlaceholders(n) gives n entries reading Value_0 to Value_{n-1}. They compare equal to
    // a plain vector of those texts and iterate as strings, push_back appends a real text after
    // them, and assignPlaceholders(0) empties the list.
    values.assignPlaceholders(3);
    EXPECT_EQ(values, (Texts{"Value_0", "Value_1", "Value_2"}));
    EXPECT_NE(values, (Texts{"Value_0", "Value_1", "x"}));
    Texts seen;
    for (const std::string &text : values) {
        seen.push_back(text);
    }
    EXPECT_EQ(seen, (Texts{"Value_0", "Value_1", "Value_2"}));
    values.push_back("x");
    EXPECT_EQ(values, (Texts{"Value_0", "Value_1", "Value_2", "x"}));
    values.assignPlaceholders(0);
    EXPECT_TRUE(values.empty());
}

TEST(Variable, SetValuesKeepsDistinctTextsInFirstOrder) {
    BayesianNetwork net(1);
    Variable *v = net.get(0);
    // Repeated texts are dropped and first occurrences are kept: {"b", "a", "b"} gives values
    // {"b", "a"}, with b mapped to 0 and a to 1.
    v->setValues({"b", "a", "b"});
    EXPECT_EQ(v->values, (Texts{"b", "a"}));
    EXPECT_EQ(v->valueIndex.size(), 2u);
    EXPECT_EQ(v->valueIndex.at("b"), 0);
    EXPECT_EQ(v->valueIndex.at("a"), 1);
    // A second call replaces both the list and the index map, so "a" and "b" are gone and only c
    // remains, mapped to 0.
    v->setValues({"c"});
    EXPECT_EQ(v->values, (Texts{"c"}));
    EXPECT_EQ(v->valueIndex.size(), 1u);
    EXPECT_EQ(v->valueIndex.at("c"), 0);
}

// ------------------------------------------------ ownership of the Variables
// Under AddressSanitizer a Variable deleted twice, or used after its owner
// deleted it, fails these tests.

TEST(NetworkOwnership, CopyDestroyedFirstLeavesTheVariables) {
    BayesianNetwork original(2);
    original.get(1)->setValues({"x", "y"});
    {
        // A copy shares the Variable objects by pointer, so destroying it must leave them to the
        // original.
        BayesianNetwork copy(original);
        EXPECT_EQ(copy.get(1), original.get(1));
        EXPECT_EQ(copy.getVariableIndex("Variable_1"), 1);
    }
    // After the copy's destructor has run, the original's variable still holds its values.
    EXPECT_EQ(original.get(1)->values, (Texts{"x", "y"}));
    {
        BayesianNetwork assigned;
        // Copy assignment and a copy of that copy also share the same pointers. Both are destroyed
        // at the end of this block while the original stays usable.
        assigned = original;
        EXPECT_EQ(assigned.get(0), original.get(0));
        BayesianNetwork chained(assigned);
        EXPECT_EQ(chained.get(1), original.get(1));
    }
    EXPECT_EQ(original.get(1)->name, "Variable_1");
}

TEST(NetworkOwnership, AssignmentReleasesTheTargetsOwnVariables) {
    BayesianNetwork source(1);
    BayesianNetwork target(3);
    // Afterwards target holds only source's single variable, shared by pointer. Its own three are
    // no longer reachable through it.
    target = source;
    EXPECT_EQ(target.size(), 1);
    EXPECT_EQ(target.get(0), source.get(0));
}

TEST(NetworkOwnership, AssigningACopyBackKeepsTheVariablesAlive) {
    BayesianNetwork net;
    net.addVariable("a");
    // copy shares "a" with net. net then adds "b", which copy does not hold.
    BayesianNetwork copy(net);
    net.addVariable("b");
    net = copy;  // the copy holds only "a"; "a" must survive
    ASSERT_EQ(net.size(), 1);
    EXPECT_EQ(net.get(0)->name, "a");
    // The next variable added gets index 1, so indexing follows the assigned contents rather than
    // the old size of 2.
    net.addVariable("c");
    EXPECT_EQ(net.get(1)->name, "c");
}

BayesianNetwork networkByValue() {
    BayesianNetwork net;
    net.addVariable("a")->setValues({"a0", "a1"});
    net.addVariable("b")->setValues({"b0", "b1"});
    if (net.size() == 2) {
        return net;  // returned without copy elision: a move
    }
    return BayesianNetwork(1);
}

TEST(NetworkOwnership, MovedNetworkOwnsItsVariables) {
    BayesianNetwork net = networkByValue();
    ASSERT_EQ(net.size(), 2);
    // A move must point each variable's network back-pointer at the new owner, not at the
    // moved-from local.
    EXPECT_EQ(net.get(1)->network, &net);
    varset none(2), parentA(2);
    // Variable 1 gets variable 0 as its parent. Variable 0's 2-bit set stays empty.
    parentA.set(0);
    std::vector<varset> parents = {none, parentA};
    net.setParents(parents);  // reads each variable's network pointer
    // parentOrder lists the set bits as parent indices in increasing order, here only 0.
    EXPECT_EQ(net.get(1)->parentOrder, (std::vector<int>{0}));

    BayesianNetwork constructed(std::move(net));
    // The moved-from network is left with no variables, so its destructor has nothing of the new
    // owner's to touch.
    EXPECT_EQ(net.size(), 0);
    ASSERT_EQ(constructed.size(), 2);
    EXPECT_EQ(constructed.get(0)->network, &constructed);
    // Moving into the emptied net points the variables back at it.
    net = std::move(constructed);
    EXPECT_EQ(net.get(1)->network, &net);

    BayesianNetwork assigned(3);
    // Move-assigning over a network of 3 variables leaves assigned with exactly the 2 moved ones.
    // Name lookup of "b" still works, and the source is emptied.
    assigned = std::move(net);
    EXPECT_EQ(net.size(), 0);
    ASSERT_EQ(assigned.size(), 2);
    EXPECT_EQ(assigned.get(0)->network, &assigned);
    EXPECT_EQ(assigned.get("b")->values, (Texts{"b0", "b1"}));

    BayesianNetwork kept;
    // The variables must outlive the temporary they were moved out of.
    kept = BayesianNetwork(2);
    EXPECT_EQ(kept.get(1)->name, "Variable_1");
}

// ------------------------------------------------- network from a data file

TEST(NetworkFromData, NamesFromIndexWithoutHeader) {
    RecordFile file = recordsOf({{"x", "1", "p"}, {"y", "1", "q"}});
    BayesianNetwork net;
    // initialize prints the field count of the first record before building the variables.
    const std::string out = captureStdout([&] { net.initialize(file); });
    EXPECT_EQ(out, "recordFile.getRecords()[0].size(): 3\n");
    ASSERT_EQ(net.size(), 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(net.get(i)->name, "Variable_" + std::to_string(i));
        EXPECT_EQ(net.findVariableIndex("Variable_" + std::to_string(i)), i);
        // Without a header, names and parent-set widths follow the counted constructor: Variable_i
        // with i bits.
        EXPECT_EQ(net.get(i)->parents.size(), static_cast<std::size_t>(i));
    }
}

TEST(NetworkFromData, NamesFromHeaderAndValuesInFirstOrder) {
    // Values are listed in order of first appearance down each column. Column a reads x, y, x, z
    // and so gives x, y, z with indices 0, 1, 2.
    RecordFile file = recordsOf({{"x", "1", "p"}, {"y", "1", "q"}, {"x", "2", "p"},
                                 {"z", "1", "p"}},
                                {"a", "b", "c"});
    BayesianNetwork net;
    const std::string out = captureStdout([&] { net.initialize(file); });
    // With a header, one "Assigning variable name" line per column follows the field count.
    EXPECT_EQ(out, "recordFile.getRecords()[0].size(): 3\n"
                   "Assigning variable name: a\n"
                   "Assigning variable name: b\n"
                   "Assigning variable name: c\n");
    EXPECT_EQ(net.get("c")->index, 2);
    Variable *a = net.get(0);
    EXPECT_EQ(a->name, "a");
    EXPECT_EQ(a->values, (Texts{"x", "y", "z"}));
    EXPECT_EQ(a->valueIndex.at("x"), 0);
    EXPECT_EQ(a->valueIndex.at("y"), 1);
    EXPECT_EQ(a->valueIndex.at("z"), 2);
    EXPECT_EQ(net.get(1)->values, (Texts{"1", "2"}));
    EXPECT_EQ(net.get(2)->values, (Texts{"p", "q"}));
}

TEST(NetworkFromData, DuplicateHeaderNameIsAnError) {
    RecordFile file = recordsOf({{"1", "2", "3"}}, {"a", "b", "a"});
    BayesianNetwork net;
    std::string out;
    // captureStdout's second argument collects the printed text, and the error from the repeated
    // "a" still passes through it to errorOf.
    EXPECT_EQ(errorOf([&] { captureStdout([&] { net.initialize(file); }, &out); }),
              "Duplicate variable name: 'a'.");
}

TEST(NetworkFromData, InconsistentRecordFilesAreErrors) {
    BayesianNetwork net;
    RecordFile empty = recordsOf({});
    EXPECT_EQ(errorOf([&] { net.initialize(empty); }),
              "The data file holds no records: 'memory.csv'");
    RecordFile shortRecord = recordsOf({{"1", "2"}, {"3"}}, {"a", "b"});
    EXPECT_EQ(errorOf([&] { net.initialize(shortRecord); }),
              "The data file 'memory.csv' has 1 fields on line 3 but the network has 2 "
              "variables");
    RecordFile shortHeader = recordsOf({{"1", "2"}}, {"a"});
    EXPECT_EQ(errorOf([&] { net.initialize(shortHeader); }),
              "The data file 'memory.csv' has 1 header fields on line 1 but 2 fields in its "
              "first record");
    // None of the three failed initializations leaves variables behind.
    EXPECT_EQ(net.size(), 0);
}

TEST(NetworkFromData, ConsistentRecordsOfASmallColumn) {
    RecordFile file = recordsOf({{"x"}, {"y"}, {"x"}});
    BayesianNetwork net;
    captureStdout([&] { net.initialize(file); });
    // The result holds, for each variable, one record set per value in value order, with bit r set
    // when record r has that value.
    std::vector<std::vector<varset> > sets = net.getConsistentRecords(file);
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(sets[0].size(), 2u);
    EXPECT_EQ(sets[0][0], varset(std::string("101")));  // records 0 and 2
    EXPECT_EQ(sets[0][1], varset(std::string("010")));  // record 1
}

// On real data, every record set holds exactly the records whose field has
// the value's text, and the value lists are each column's distinct texts.
TEST(NetworkFromData, ConsistentRecordsOfARealDataFile) {
    RecordFile file(testsupport::dataFile("zoo.csv"), ',', true);
    file.read();
    BayesianNetwork net;
    captureStdout([&] { net.initialize(file); });
    // The file's 17 columns give 17 variables named by its header.
    ASSERT_EQ(net.size(), 17);
    std::vector<std::vector<varset> > sets = net.getConsistentRecords(file);
    const std::vector<Record> &records = file.getRecords();
    ASSERT_EQ(sets.size(), 17u);
    for (int v = 0; v < 17; v++) {
        EXPECT_EQ(net.get(v)->name, file.header[v]);
        // distinct is rebuilt by a linear scan in first-appearance order, independently of the
        // network's own value map.
        Texts distinct;
        for (const Record &r : records) {
            bool seen = false;
            for (const std::string &t : distinct) {
                seen = seen || t == r[v];
            }
            if (!seen) {
                distinct.push_back(r[v]);
            }
        }
        ASSERT_EQ(net.get(v)->values, distinct);
        ASSERT_EQ(sets[v].size(), distinct.size());
        for (std::size_t k = 0; k < distinct.size(); k++) {
            ASSERT_EQ(sets[v][k].size(), records.size());
            for (std::size_t r = 0; r < records.size(); r++) {
                EXPECT_EQ(sets[v][k][r], records[r][v] == distinct[k])
                    << "variable " << v << " value " << k << " record " << r;
            }
        }
    }
    // legs keeps first-appearance order, not sorted order.
    EXPECT_EQ(net.get("legs")->values, (Texts{"4", "0", "2", "6", "8", "5"}));
}

// A file read as text gives the network and record sets of the same file read
// as records, for any number of threads; a column of more than 16 values is
// looked up by hashing.
TEST(NetworkFromData, RecordsReadAsTextGiveTheSameNetwork) {
    std::string content = "a,b,c\n";
    // Column b takes (r * 7) % 40; since 7 and 40 share no factor, all 40 values appear, and b
    // must go through the hashing path. For example, r = 1 gives w7 and r = 6 gives w2.
    for (int r = 0; r < 3000; r++) {
        content += "v" + std::to_string(r % 3) + ",w" + std::to_string((r * 7) % 40) + "," +
                   std::to_string(r % 2) + "\n";
    }
    TempDir dir;
    // Each path is compared against a reference built with read() on one thread. The text reading
    // runs with 1 and then with 3 threads.
    for (const std::string &path : {testsupport::dataFile("zoo.csv"), dir.write("data.csv", content)}) {
        RecordFile records(path, ',', true);
        records.read();
        BayesianNetwork expected;
        captureStdout([&] { expected.initialize(records); });
        const std::vector<std::vector<varset> > expectedSets = expected.getConsistentRecords(records);
        for (int threads : {1, 3}) {
            RecordFile text(path, ',', true);
            // readText, initialize and getConsistentRecords all take the same thread count and
            // must still match the reference names, value order and record sets.
            text.readText(threads);
            BayesianNetwork net;
            captureStdout([&] { net.initialize(text, threads); });
            ASSERT_EQ(net.size(), expected.size()) << path;
            for (int v = 0; v < net.size(); v++) {
                EXPECT_EQ(net.get(v)->name, expected.get(v)->name);
                EXPECT_EQ(net.get(v)->values, expected.get(v)->values) << path << " variable " << v;
            }
            EXPECT_EQ(net.getConsistentRecords(text, threads), expectedSets) << path;
            // With blocks of a multiple of 64, the value indices per record must equal those
            // implied by the reference record sets.
            EXPECT_EQ(valueIndicesOf(net, text, threads, 64), indicesOfSets(expectedSets, records.getRecords().size()))
                << path;
        }
    }
    // Records of another file: the first unknown value in file order, and a
    // file narrower than the network.
    RecordFile zoo(testsupport::dataFile("zoo.csv"), ',', true);
    // This network has the 17 zoo variables that the foreign files are checked against.
    zoo.readText(1);
    BayesianNetwork net;
    captureStdout([&] { net.initialize(zoo); });
    RecordFile other(dir.write("other.csv", "a\n1\n"), ',', true);
    other.readText(1);
    EXPECT_EQ(errorOf([&] { net.getConsistentRecords(other, 2); }),
              "The data file '" + other.filename + "' has 1 fields on line 2 but the network has 17 variables");
    // Record 0 has an unknown class, record 1 an unknown first field: record 0
    // is reported.
    const std::string known = "TRUE,FALSE,FALSE,TRUE,FALSE,FALSE,TRUE,TRUE,TRUE,TRUE,FALSE,FALSE,4,FALSE,FALSE,TRUE,";
    // known holds 16 fields with a trailing comma, so known + "x" is a 17-field record whose last
    // field, type, is "x". The second record drops the leading "TRUE" for "maybe" and ends with
    // "mammal". With no header, both lines are records.
    RecordFile foreign(dir.write("foreign.csv", known + "x\nmaybe" + known.substr(4) + "mammal\n"), ',', false);
    foreign.readText(1);
    EXPECT_EQ(errorOf([&] { net.getConsistentRecords(foreign, 3); }), "Unknown value 'x' of variable 'type'");
    // ignore discards every block, so only the errors of getValueIndices are compared, and they
    // must equal those of getConsistentRecords.
    auto ignore = [](std::size_t, std::size_t, const std::int32_t *) {};
    EXPECT_EQ(errorOf([&] { net.getValueIndices(other, 2, 1, ignore); }),
              "The data file '" + other.filename + "' has 1 fields on line 2 but the network has 17 variables");
    EXPECT_EQ(errorOf([&] { net.getValueIndices(foreign, 3, 1, ignore); }), "Unknown value 'x' of variable 'type'");
}

// Threads take blocks of records: a value keeps its place in the order of
// first appearance in the file when it first appears in a late block, and
// the record sets are those of one thread. Also run under ThreadSanitizer
// (tools/tsan.sh).
TEST(NetworkFromDataConcurrent, ValuesFirstSeenInLateBlocksKeepTheirPlace) {
    // Column a: a new value every 97 records (more than 16 values, so found
    // by hashing); column b: the values of a late stretch in reverse order of
    // their first appearance; column c: one value, then a second near the end.
    std::string content = "a,b,c\n";
    const int records = 5000;
    for (int r = 0; r < records; r++) {
        // For r below 3000, b cycles through y0 to y2. After that it is 3 + (5000 - r) % 5, so r =
        // 3000, 3001, 3002, 3003, 3004 give y3, y7, y6, y5, y4.
        const int late = r < 3000 ? r % 3 : 3 + (records - r) % 5;
        // Column a takes r / 97, so x0 to x51 appear. Column c is p except at r = 4997, the only
        // q.
        content += "x" + std::to_string(r / 97) + ",y" + std::to_string(late) + "," +
                   (r == records - 3 ? "q" : "p") + "\n";
    }
    TempDir dir;
    const std::string path = dir.write("data.csv", content);
    RecordFile records1(path, ',', true);
    // The single-threaded read() gives the reference values and record sets.
    records1.read();
    BayesianNetwork expected;
    captureStdout([&] { expected.initialize(records1); });
    const std::vector<std::vector<varset> > expectedSets = expected.getConsistentRecords(records1);
    // q appears once near the end, yet it must still come second.
    ASSERT_EQ(expected.get(2)->values, (Texts{"p", "q"}));
    for (int threads : {2, 8}) {
        RecordFile text(path, ',', true);
        text.readText(threads);
        BayesianNetwork net;
        captureStdout([&] { net.initialize(text, threads); });
        for (int v = 0; v < 3; v++) {
            EXPECT_EQ(net.get(v)->values, expected.get(v)->values) << threads << " threads, variable " << v;
        }
        EXPECT_EQ(net.getConsistentRecords(text, threads), expectedSets) << threads << " threads";
        // Block sizes of 1, 64 and 300 records must each deliver every record once, with the
        // reference value indices.
        for (std::size_t multiple : {1, 64, 300}) {
            EXPECT_EQ(valueIndicesOf(net, text, threads, multiple), indicesOfSets(expectedSets, records))
                << threads << " threads, blocks of " << multiple;
        }
    }
}

TEST(NetworkFromData, ForeignRecordsAreRejectedWithoutChangingValueMaps) {
    RecordFile file = recordsOf({{"x", "1"}, {"y", "2"}});
    BayesianNetwork net;
    captureStdout([&] { net.initialize(file); });
    RecordFile unknown = recordsOf({{"x", "1"}, {"w", "2"}});
    EXPECT_EQ(errorOf([&] { net.getConsistentRecords(unknown); }),
              "Unknown value 'w' of variable 'Variable_0'");
    EXPECT_EQ(net.get(0)->valueIndex.count("w"), 0u);
    RecordFile narrow = recordsOf({{"x"}});
    EXPECT_EQ(errorOf([&] { net.getConsistentRecords(narrow); }),
              "The data file 'memory.csv' has 1 fields on line 1 but the network has 2 "
              "variables");
    // addValues checks record widths in the same way and with the same message.
    EXPECT_EQ(errorOf([&] { net.addValues(narrow); }),
              "The data file 'memory.csv' has 1 fields on line 1 but the network has 2 "
              "variables");
}

TEST(NetworkFromData, AddValuesAppendsOnlyNewTexts) {
    RecordFile file = recordsOf({{"x", "1"}, {"y", "2"}});
    BayesianNetwork net;
    captureStdout([&] { net.initialize(file); });
    RecordFile more = recordsOf({{"z", "2"}, {"x", "3"}, {"w", "3"}});
    // Only unseen texts are appended, after the existing values, and existing indices stay put: x
    // stays 0 and w gets 3. Column 1 gains "3" once even though it appears twice.
    net.addValues(more);
    EXPECT_EQ(net.get(0)->values, (Texts{"x", "y", "z", "w"}));
    EXPECT_EQ(net.get(0)->valueIndex.at("w"), 3);
    EXPECT_EQ(net.get(0)->valueIndex.at("x"), 0);
    EXPECT_EQ(net.get(1)->values, (Texts{"1", "2", "3"}));
}

TEST(NetworkFromData, FixCardinalitiesPadsShortValueLists) {
    // Each case pairs a value list with its expected result. An empty list becomes 0, 1; a single
    // value other than "1" gains "1"; a list that is exactly "1", and lists of two or more, are
    // left alone.
    const std::vector<std::pair<Texts, Texts> > cases = {
        {{}, {"0", "1"}},       {{"a"}, {"a", "1"}}, {{"1"}, {"1"}},
        {{"0"}, {"0", "1"}},    {{"a", "b"}, {"a", "b"}}, {{"x", "y", "z"}, {"x", "y", "z"}}};
    BayesianNetwork net(static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); i++) {
        net.get(static_cast<int>(i))->setValues(cases[i].first);
    }
    net.fixCardinalities();
    for (std::size_t i = 0; i < cases.size(); i++) {
        Variable *v = net.get(static_cast<int>(i));
        EXPECT_EQ(v->values, cases[i].second) << "case " << i;
        // After padding, the value map must index every value at its position.
        for (std::size_t k = 0; k < v->values.size(); k++) {
            EXPECT_EQ(v->valueIndex.at(v->values[k]), static_cast<int>(k)) << "case " << i;
        }
    }
}

// ------------------------------------------------------- conditional tables

TEST(NetworkTables, SizesFollowTheParentsCardinalities) {
    BayesianNetwork *net = makeNetwork({{"A", {"a0", "a1"}}, {"B", {"b0", "b1", "b2"}},
                                        {"C", {"c0", "c1"}}});
    // Every parent set is 3 bits wide here. C takes A and B, and A and B stay roots.
    std::vector<varset> parents(3, varset(3));
    parents[2].set(0);
    parents[2].set(1);
    net->setParents(parents);
    EXPECT_EQ(net->get(2)->parentOrder, (std::vector<int>{0, 1}));
    EXPECT_TRUE(net->get(0)->parentOrder.empty());
    // A root keeps a parent set as wide as the network.
    EXPECT_EQ(net->get(0)->parents.size(), 3u);

    // The row count is the product of the parents' cardinalities: C has 2 × 3 = 6 rows of 2
    // entries, and each root has 1 row. All entries start at 0.
    net->updateParameterSizes();
    EXPECT_EQ(net->get(2)->parameters,
              std::vector<std::vector<double> >(6, std::vector<double>(2, 0.0)));
    EXPECT_EQ(net->get(0)->parameters, std::vector<std::vector<double> >(1, {0.0, 0.0}));
    EXPECT_EQ(net->get(1)->parameters, std::vector<std::vector<double> >(1, {0.0, 0.0, 0.0}));

    // Each entry becomes 1 over the variable's cardinality: 0.5 for two values and 1/3 for B.
    net->setUniformProbabilities();
    EXPECT_EQ(net->get(2)->parameters,
              std::vector<std::vector<double> >(6, std::vector<double>(2, 0.5)));
    EXPECT_EQ(net->get(1)->parameters,
              std::vector<std::vector<double> >(1, std::vector<double>(3, 1.0 / 3.0)));

    // Repeating replaces what the previous call built.
    parents[2].reset(1);
    // Without B, C's rows shrink to A's cardinality, 2, and parentOrder is rebuilt.
    net->setParents(parents);
    net->updateParameterSizes();
    EXPECT_EQ(net->get(2)->parameters.size(), 2u);
    EXPECT_EQ(net->get(2)->parentOrder, (std::vector<int>{0}));
    delete net;
}

TEST(NetworkTables, ParentSetsMustHaveBeenSet) {
    BayesianNetwork *net = makeNetwork({{"A", {"a0", "a1"}}, {"B", {"b0", "b1"}}});
    // The first variable without a set parent set, A, is named. setUniformProbabilities, which
    // elsewhere builds tables without a prior updateParameterSizes, fails in the same way.
    EXPECT_EQ(errorOf([&] { net->updateParameterSizes(); }),
              "The parent set of variable 'A' has not been set");
    EXPECT_THROW(net->setUniformProbabilities(), std::runtime_error);
    delete net;
}

TEST(NetworkTables, RowCountOverflowingSixtyFourBitsIsAnError) {
    // 64 binary parents need 2^64 rows.
    const int n = 65;
    // The last variable, Variable_64, takes all 64 others as parents, and the others stay roots.
    BayesianNetwork net(n);
    for (int i = 0; i < n; i++) {
        net.get(i)->setValues({"0", "1"});
    }
    std::vector<varset> parents(n, varset(n));
    for (int j = 0; j < n - 1; j++) {
        parents[n - 1].set(j);
    }
    net.setParents(parents);
    EXPECT_EQ(errorOf([&] { net.updateParameterSizes(); }),
              "The conditional table of variable 'Variable_64' has more rows than 64 bits can "
              "count");
}

} // namespace
