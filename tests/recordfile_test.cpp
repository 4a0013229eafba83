// The data file reader: how a line becomes fields, how a file becomes
// records, and the errors for files that cannot give a consistent table.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "datastructures/Record.h"
#include "datastructures/RecordFile.h"
#include "support/TestSupport.h"

using datastructures::Record;
using datastructures::RecordFile;
using testsupport::TempDir;

namespace {

// Each record's fields in file order, as strings; a vector of these stands for the records of a
// whole file.
typedef std::vector<std::string> Fields;

// One line, the delimiter to split it at, and the fields the Record constructor must give; `name`
// becomes the test name's suffix.
struct LineCase {
    std::string name;
    std::string line;
    char delimiter;
    Fields fields;
};

// Only the name is printed, so a failing case is reported by its name rather than by its fields.
std::ostream &operator<<(std::ostream &os, const LineCase &c) { return os << c.name; }

class RecordLine : public ::testing::TestWithParam<LineCase> {};

// The same fields are checked three ways: the whole `fields` vector, `size()`, and each
// `operator[]`.
TEST_P(RecordLine, SplitsTheTrimmedLineAtEveryDelimiter) {
    const LineCase &c = GetParam();
    // A copy is made because the Record constructor trims the string it is handed in place, as the
    // TrimsTheCallersLineInPlace test shows.
    std::string line = c.line;
    Record record(line, c.delimiter);
    EXPECT_EQ(record.fields, c.fields);
    // ASSERT rather than EXPECT, so that the loop below never indexes past the end of a shorter
    // record.
    ASSERT_EQ(record.size(), c.fields.size());
    for (std::size_t i = 0; i < c.fields.size(); i++) {
        EXPECT_EQ(record[i], c.fields[i]);
    }
}

// A line with n delimiters gives n + 1 fields, so ",," gives three empty fields, and an empty or
// blank line gives one empty field rather than none.
INSTANTIATE_TEST_SUITE_P(
    Lines, RecordLine,
    ::testing::Values(
        LineCase{"Plain", "a,b,c", ',', {"a", "b", "c"}},
        LineCase{"AdjacentDelimiters", "a,,b", ',', {"a", "", "b"}},
        LineCase{"TrailingDelimiter", "a,", ',', {"a", ""}},
        LineCase{"LeadingDelimiter", ",a", ',', {"", "a"}},
        LineCase{"OnlyDelimiters", ",,", ',', {"", "", ""}},
        // Only the ends of the line are trimmed, never the fields.
        LineCase{"InnerBlanksKept", " x , y ", ',', {"x ", " y"}},
        LineCase{"OuterWhiteSpace", "\t\va,b \f", ',', {"a", "b"}},
        LineCase{"CarriageReturn", "a,b\r", ',', {"a", "b"}},
        LineCase{"NoDelimiter", "abc", ',', {"abc"}},
        LineCase{"Empty", "", ',', {""}},
        LineCase{"Blank", "  \t ", ',', {""}},
        // No quoting: the delimiter splits a quoted field, the quotes stay.
        LineCase{"QuotedDelimiter", "\"p,q\",r", ',', {"\"p", "q\"", "r"}},
        LineCase{"OtherCharacters", "a;b,c", ',', {"a;b", "c"}},
        LineCase{"SemicolonDelimiter", "a;b,c", ';', {"a", "b,c"}}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return info.param.name; });

// Trimming removes the two leading blanks, the trailing blank and the carriage return, and the
// caller's own string is left as "a,b".
TEST(Record, TrimsTheCallersLineInPlace) {
    std::string line = "  a,b \r";
    char delimiter = ',';
    Record record(line, delimiter);
    EXPECT_EQ(line, "a,b");
}

// A default Record has no fields; push_back appends even an empty string as a field, and
// `operator[]` gives a writable field.
TEST(Record, DefaultIsEmptyAndGrowsByPushBack) {
    Record record;
    EXPECT_EQ(record.size(), 0u);
    record.push_back("x");
    record.push_back("");
    EXPECT_EQ(record.fields, (Fields{"x", ""}));
    record[1] = "y";
    EXPECT_EQ(record[1], "y");
}

// Only `read()` fills `getRecords()`; after `readText` that list stays empty, so text reads go
// through textFieldsOf instead.
std::vector<Fields> fieldsOf(RecordFile &file) {
    std::vector<Fields> all;
    for (const Record &r : file.getRecords()) {
        all.push_back(r.fields);
    }
    return all;
}

// The records of a file read as text, field by field.
std::vector<Fields> textFieldsOf(const RecordFile &file) {
    // `file.size()` is an int count of records, cast here to size the vector.
    std::vector<Fields> all(static_cast<std::size_t>(file.size()));
    for (std::size_t r = 0; r < all.size(); r++) {
        // The callback gets the field index and a view of the field's text, and returns true after
        // every field.
        file.forFields(r, [&](std::size_t, std::string_view text) {
            // emplace_back builds an owned std::string from the view.
            all[r].emplace_back(text);
            return true;
        });
        // `fieldCount` must agree with the number of fields the callback was given.
        EXPECT_EQ(file.fieldCount(r), all[r].size());
    }
    return all;
}

// One data file's content, whether its first line is a header, the header fields expected (empty
// without a header) and the records expected.
struct FileCase {
    std::string name;
    std::string content;
    bool hasHeader;
    Fields header;
    std::vector<Fields> records;
};

std::ostream &operator<<(std::ostream &os, const FileCase &c) { return os << c.name; }

class RecordFileRead : public ::testing::TestWithParam<FileCase> {};

// Each file is read twice: by `read()` into Record objects, and by `readText(1)` into text reached
// through `forFields`; both must give the same header and records.
TEST_P(RecordFileRead, GivesTheHeaderAndOneRecordPerLine) {
    const FileCase &c = GetParam();
    TempDir dir;
    // `dir.write` returns the path of the file it wrote; the constructor takes the path, the
    // delimiter and the header flag.
    RecordFile file(dir.write("data.csv", c.content), ',', c.hasHeader);
    file.read();
    EXPECT_EQ(file.header.fields, c.header);
    EXPECT_EQ(fieldsOf(file), c.records);
    EXPECT_EQ(file.size(), static_cast<int>(c.records.size()));

    // The second reader opens the same path, taken from the first reader's `filename`.
    RecordFile text(file.filename, ',', c.hasHeader);
    // `readText` builds no Record list, as the next line checks, yet it still fills `header`.
    text.readText(1);
    EXPECT_TRUE(text.getRecords().empty());
    EXPECT_EQ(text.header.fields, c.header);
    EXPECT_EQ(textFieldsOf(text), c.records);
}

// Blank lines at the end of a file are dropped, but blank lines inside it are records of one empty
// field; after a header, "h\n\nx\n" gives the records {""} and {"x"}.
INSTANTIATE_TEST_SUITE_P(
    Files, RecordFileRead,
    ::testing::Values(
        FileCase{"HeaderAndRecords", "a,b\nx,1\ny,2\n", true, {"a", "b"},
                 {{"x", "1"}, {"y", "2"}}},
        FileCase{"NoHeaderFirstLineIsARecord", "a,b\nx,1\n", false, {},
                 {{"a", "b"}, {"x", "1"}}},
        FileCase{"HeaderOnlyWithoutFlagIsOneRecord", "a,b\n", false, {}, {{"a", "b"}}},
        FileCase{"LastLineWithoutLineEnd", "x,1\ny,2", false, {}, {{"x", "1"}, {"y", "2"}}},
        FileCase{"CrLfLineEnds", "a,b\r\nx,1\r\ny,2\r\n", true, {"a", "b"},
                 {{"x", "1"}, {"y", "2"}}},
        FileCase{"InteriorBlankLinesAreRecords", "x\n\n  \ny\n", false, {},
                 {{"x"}, {""}, {""}, {"y"}}},
        FileCase{"TrailingBlankLinesAreNotRecords", "x\ny\n\n \r\n\n", false, {},
                 {{"x"}, {"y"}}},
        FileCase{"BlankLinesBeforeTheFirstRecord", "h\n\nx\n", true, {"h"}, {{""}, {"x"}}},
        FileCase{"QuotedDelimiterSplits", "\"p,q\"\nr,s\n", false, {},
                 {{"\"p", "q\""}, {"r", "s"}}},
        // A byte-order mark at the very start of the file is no part of the
        // first line; anywhere else it is data.
        FileCase{"ByteOrderMarkBeforeTheHeader", "\xEF\xBB\xBF" "a,b\nx,1\n", true, {"a", "b"}, {{"x", "1"}}},
        FileCase{"ByteOrderMarkBeforeTheFirstRecord", "\xEF\xBB\xBF" "x,1\nx,2\n", false, {},
                 {{"x", "1"}, {"x", "2"}}},
        FileCase{"ByteOrderMarkOnALineOfItsOwn", "\xEF\xBB\xBF\nx\n", false, {}, {{""}, {"x"}}},
        FileCase{"ByteOrderMarkElsewhereIsData", "x,\xEF\xBB\xBF\n\xEF\xBB\xBF" "x,1\n", false, {},
                 {{"x", "\xEF\xBB\xBF"}, {"\xEF\xBB\xBF" "x", "1"}}},
        FileCase{"SecondByteOrderMarkIsData", "\xEF\xBB\xBF\xEF\xBB\xBF" "x\n", false, {},
                 {{"\xEF\xBB\xBF" "x"}}}),
    [](const ::testing::TestParamInfo<FileCase> &info) { return info.param.name; });

// With ';' as the delimiter, the comma stays inside the field "x,1".
TEST(RecordFile, OtherDelimiter) {
    TempDir dir;
    RecordFile file(dir.write("data.txt", "a;b\nx,1;2\n"), ';', true);
    file.read();
    EXPECT_EQ(file.header.fields, (Fields{"a", "b"}));
    EXPECT_EQ(fieldsOf(file), (std::vector<Fields>{{"x,1", "2"}}));
}

// A data file from the test data: a header of 17 names and 101 records of 17 fields, the last with
// "bird" in its last field.
TEST(RecordFile, RealDataFile) {
    RecordFile file(testsupport::dataFile("zoo.csv"), ',', true);
    file.read();
    EXPECT_EQ(file.size(), 101);
    ASSERT_EQ(file.header.size(), 17u);
    EXPECT_EQ(file.header[0], "hair");
    EXPECT_EQ(file.header[16], "type");
    EXPECT_EQ(file.getRecords()[100][16], "bird");
    for (const Record &r : file.getRecords()) {
        EXPECT_EQ(r.size(), 17u);
    }
}

// One file that must be refused, whether it has a header, and the exact message expected.
struct ErrorCase {
    std::string name;
    std::string content;
    bool hasHeader;
    // The message with FILE standing for the file's path.
    std::string message;
};

std::ostream &operator<<(std::ostream &os, const ErrorCase &c) { return os << c.name; }

class RecordFileError : public ::testing::TestWithParam<ErrorCase> {};

// Both readers, `read()` and `readText(1)`, must throw std::runtime_error with the same message
// for the same file.
TEST_P(RecordFileError, NamesTheFileAndTheLine) {
    const ErrorCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.write("data.csv", c.content);
    std::string expected = c.message;
    // Every message below holds FILE exactly once; it is replaced by the real path of the
    // temporary file.
    expected.replace(expected.find("FILE"), 4, path);
    for (bool asText : {false, true}) {
        RecordFile file(path, ',', c.hasHeader);
        try {
            // Reaching FAIL means the reader returned without throwing.
            asText ? file.readText(1) : file.read();
            FAIL() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()), expected) << (asText ? "as text" : "as records");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RecordFileError,
    ::testing::Values(
        ErrorCase{"EmptyFile", "", false, "The data file holds no records: 'FILE'"},
        ErrorCase{"EmptyFileWithHeader", "", true, "The data file holds no records: 'FILE'"},
        ErrorCase{"OnlyBlankLines", "\n \n\r\n", false, "The data file holds no records: 'FILE'"},
        ErrorCase{"OnlyAByteOrderMark", "\xEF\xBB\xBF", false, "The data file holds no records: 'FILE'"},
        ErrorCase{"HeaderOnly", "a,b,c\n", true, "The data file holds no records: 'FILE'"},
        ErrorCase{"HeaderThenBlankLines", "a,b,c\n\n\n", true,
                  "The data file holds no records: 'FILE'"},
        ErrorCase{"ShortRecord", "a,b,c\n1,2,3\n4,5\n", true,
                  "The data file 'FILE' has 2 fields on line 3 but 3 fields in its first "
                  "record"},
        ErrorCase{"LongRecordWithoutHeader", "1,2\n3,4\n5,6\n7,8,9\n", false,
                  "The data file 'FILE' has 3 fields on line 4 but 2 fields in its first "
                  "record"},
        // An interior blank line is a record of one empty field, so in a file
        // of two columns it is a short record.
        ErrorCase{"InteriorBlankLine", "a,b\n1,2\n\n3,4\n", true,
                  "The data file 'FILE' has 1 fields on line 3 but 2 fields in its first "
                  "record"},
        ErrorCase{"ShortHeader", "a,b\n1,2,3\n", true,
                  "The data file 'FILE' has 2 header fields on line 1 but 3 fields in its "
                  "first record"},
        ErrorCase{"LongHeader", "a,b,c,d\n1,2,3\n", true,
                  "The data file 'FILE' has 4 header fields on line 1 but 3 fields in its "
                  "first record"}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return info.param.name; });

// The message quotes the path exactly as it was given.
TEST(RecordFile, MissingFileIsAnError) {
    TempDir dir;
    const std::string path = dir.file("missing.csv");
    RecordFile file(path, ',', true);
    try {
        file.read();
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "Could not open the data file: '" + path + "'");
    }
}

// The wording for a directory is not fixed here; only the quoted path must appear somewhere in the
// message.
TEST(RecordFile, DirectoryIsAnErrorNamingIt) {
    TempDir dir;
    RecordFile file(dir.path(), ',', false);
    try {
        file.read();
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("'" + dir.path() + "'"), std::string::npos)
            << e.what();
    }
}

// A long file is parsed by several threads, each taking a run of lines; the
// records, blank lines and error lines are those of one thread. Also run
// under ThreadSanitizer (tools/tsan.sh).
TEST(RecordFileConcurrent, ThreadsReadTheRecordsOfOneThread) {
    // One column; blank lines inside, CR LF line ends, white space to trim,
    // and blank lines at the end.
    std::string content = "a\n";
    // Each i gives one line, and record i is line i + 2. When i % 997 == 5 the line is blank, so
    // record 5 is {""}. Other lines get a leading blank that trimming removes, and every third
    // line, where i % 3 == 0, ends in CR LF.
    for (int i = 0; i < 20000; i++) {
        content += i % 997 == 5 ? "\n" : " x" + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
    }
    // The last two lines are blank and not records, so the count stays at 20000.
    content += "\n \n";
    TempDir dir;
    const std::string path = dir.write("data.csv", content);
    RecordFile one(path, ',', true);
    // The one-thread read is the reference the multi-threaded reads are compared with.
    one.read(1);
    ASSERT_EQ(one.size(), 20000);
    EXPECT_EQ(one.getRecords()[5].fields, Fields{""});
    EXPECT_EQ(one.getRecords()[19999].fields, Fields{"x19999"});
    // A byte-order mark before the header shifts every run of the text by
    // its three bytes: the same records.
    const std::string marked = dir.write("marked.csv", "\xEF\xBB\xBF" + content);
    // The plain file and the marked copy are each read with 2 and 8 threads by both readers, and
    // every result must equal the one-thread records.
    for (const std::string &file : {path, marked}) {
        for (int threads : {2, 8}) {
            RecordFile many(file, ',', true);
            many.read(threads);
            EXPECT_EQ(many.header.fields, one.header.fields);
            EXPECT_EQ(fieldsOf(many), fieldsOf(one)) << file << ", " << threads << " threads";
            RecordFile text(file, ',', true);
            text.readText(threads);
            EXPECT_EQ(textFieldsOf(text), fieldsOf(one)) << file << ", " << threads << " threads, as text";
        }
    }

    // A long record near the end: its line (after the header and the
    // records before it) is named whatever the number of threads.
    content.insert(content.find("x19990"), "y,z\n");
    const std::string broken = dir.write("broken.csv", content);
    // The line reported must not depend on how many threads split the file, nor on which reader is
    // used.
    for (int threads : {1, 8}) {
        for (bool asText : {false, true}) {
            RecordFile file(broken, ',', true);
            try {
                asText ? file.readText(threads) : file.read(threads);
                FAIL() << "no error";
            } catch (const std::runtime_error &e) {
                // Only the part naming the field count and the line is checked; the trailing blank
                // in the search text keeps a line such as 199920 from matching.
                EXPECT_NE(std::string(e.what()).find("2 fields on line 19992 "), std::string::npos) << e.what();
            }
        }
    }
}

} // namespace
