#include "fileio/PrintableText.h"

#include <cstddef>

namespace fileio {

namespace {

// The length of the valid UTF-8 sequence that starts at `at` (RFC 3629: no
// overlong form, no surrogate, nothing above U+10FFFF), or 0 when none does.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() - at < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; k++) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Whether the valid sequence of `length` bytes at `at` prints as itself.
bool printsAsItself(std::string_view text, std::size_t at, std::size_t length) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (length == 1) {
        return lead >= 0x20 && lead != 0x7F;
    }
    if (length == 2) {
        // U+0080 to U+009F: the C1 control characters.
        return !(lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0);
    }
    return text.substr(at, length) != "\xEF\xBB\xBF";
}

void appendEscape(std::string &out, unsigned char byte) {
    switch (byte) {
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    const char *const digits = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

} // namespace

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = sequenceLength(text, at);
        if (length == 0) {
            // Not part of a valid sequence: this byte alone is escaped, the
            // next one starts afresh.
            appendEscape(out, static_cast<unsigned char>(text[at]));
            at++;
            continue;
        }
        if (printsAsItself(text, at, length)) {
            out.append(text, at, length);
        } else {
            for (std::size_t k = 0; k < length; k++) {
                appendEscape(out, static_cast<unsigned char>(text[at + k]));
            }
        }
        at += length;
    }
    return out;
}

} // namespace fileio
