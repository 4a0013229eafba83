// What an error message shows of a file's text: every byte that would not
// print as itself as an escape, valid UTF-8 text as it is.

#include <string>

#include <gtest/gtest.h>

#include "fileio/PrintableText.h"

namespace {

struct TextCase {
    const char *name;
    std::string text;
    std::string shown;
};

void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class PrintableText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PrintableText, EscapesWhatWouldNotPrintAsItself) {
    EXPECT_EQ(GetParam().shown, fileio::printableText(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableText,
    ::testing::Values(
        TextCase{"empty", "", ""},
        TextCase{"plainText", "Variable_0 -12.5 a,b;c", "Variable_0 -12.5 a,b;c"},
        // A backslash prints as itself.
        TextCase{"backslash", "C:\\data\\x41", "C:\\data\\x41"},
        TextCase{"japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        TextCase{"accentsAndFourByteCharacters", "caf\xC3\xA9 \xF0\x9F\x90\x88 \xE2\x82\xAC",
                 "caf\xC3\xA9 \xF0\x9F\x90\x88 \xE2\x82\xAC"},
        TextCase{"tabLineFeedCarriageReturn", "a\tb\nc\r", "a\\tb\\nc\\r"},
        TextCase{"otherControlBytes", std::string("\x00\x01\x1B[31m\x7F", 8), "\\x00\\x01\\x1B[31m\\x7F"},
        // U+0085 and U+009B, control characters encoded as valid UTF-8.
        TextCase{"c1Controls", "a\xC2\x85" "b\xC2\x9B", "a\\xC2\\x85b\\xC2\\x9B"},
        TextCase{"byteOrderMark", "\xEF\xBB\xBFname", "\\xEF\\xBB\\xBFname"},
        TextCase{"byteOrderMarkInside", "na\xEF\xBB\xBFme", "na\\xEF\\xBB\\xBFme"},
        // Not U+FEFF: the neighbours print.
        TextCase{"neighboursOfTheMark", "\xEF\xBB\xBE\xEF\xBB\xBC", "\xEF\xBB\xBE\xEF\xBB\xBC"},
        // Latin-1 text is no valid UTF-8: each such byte alone.
        TextCase{"latin1", "caf\xE9!", "caf\\xE9!"},
        TextCase{"loneContinuationByte", "a\x80z", "a\\x80z"},
        TextCase{"sequenceCutShort", "a\xE6\x97", "a\\xE6\\x97"},
        TextCase{"sequenceCutByAnAsciiByte", "\xE6\x97z", "\\xE6\\x97z"},
        TextCase{"overlongForms", "\xC0\xAF\xE0\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF"},
        TextCase{"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        TextCase{"beyondTheLastCodePoint", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        TextCase{"lastCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        TextCase{"bytesNeverInUtf8", "\xF5\xFF", "\\xF5\\xFF"}),
    ::testing::PrintToStringParamName());

} // namespace
