#ifndef BNSL_FILEIO_PRINTABLETEXT_H
#define BNSL_FILEIO_PRINTABLETEXT_H

#include <string>
#include <string_view>

namespace fileio {

// `text` as an error message quotes it: what a file holds, shown so that
// every byte can be seen. Bytes that would not print as themselves become
// escapes: a tab, a line feed and a carriage return "\t", "\n" and "\r"; every
// other byte as "\x" and two upper-case hexadecimal digits. Escaped are the
// control characters (C0, DEL, and the C1 characters U+0080 to U+009F, byte
// by byte), the byte-order mark U+FEFF (invisible, and in a name or a value
// almost always a stray mark of a file joined to another; its bytes are
// "\xEF\xBB\xBF"), and every byte that is not part of a valid UTF-8
// sequence. Everything else, valid UTF-8 text in any script, stays as it is;
// a backslash too.
std::string printableText(std::string_view text);

} // namespace fileio

#endif
