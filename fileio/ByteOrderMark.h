#ifndef BNSL_FILEIO_BYTEORDERMARK_H
#define BNSL_FILEIO_BYTEORDERMARK_H

#include <cstddef>
#include <string_view>

namespace fileio {

// The UTF-8 byte-order mark, U+FEFF as the bytes EF BB BF, which spreadsheet
// programs put at the start of the text files they export ("CSV UTF-8"). At
// the very start of a text file it marks the encoding and is no part of the
// text; anywhere else it is the file's content.
//
// Its length at the start of `text`: 3 when `text` begins with it, else 0.
std::size_t byteOrderMarkLength(std::string_view text);

} // namespace fileio

#endif
