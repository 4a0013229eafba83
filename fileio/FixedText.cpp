#include "fileio/FixedText.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

namespace fileio {

void appendFixed6(std::string &out, double value) {
    // The largest finite double has 309 digits before the point; with the
    // sign, the point and six decimals it takes 317 characters.
    char buffer[320];
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (written.ec == std::errc()) {
        out.append(buffer, written.ptr);
        return;
    }
    const int length = std::snprintf(buffer, sizeof buffer, "%f", value);
    if (length > 0) {
        out.append(buffer, std::min(static_cast<std::size_t>(length), sizeof buffer - 1));
    }
}

} // namespace fileio
