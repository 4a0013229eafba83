/*
 * Measures a UTF-8 byte-order mark at a text's start: 3 bytes or 0.
 */
#include "fileio/ByteOrderMark.h"

namespace fileio {

std::size_t byteOrderMarkLength(std::string_view text) {
    const std::string_view mark = "\xEF\xBB\xBF";
    return text.substr(0, mark.size()) == mark ? mark.size() : 0;
}

} // namespace fileio
