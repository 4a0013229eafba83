/*
 * Reads a whole text, trimmed of surrounding white space, as an int or a double, rejecting
 * anything else. readInteger checks the form first, then accumulates the magnitude in a long long
 * and range-checks it before narrowing.
 */
#include "search/program/NumberText.h"

#include <cstdlib>
#include <limits>

#include <boost/algorithm/string.hpp>

namespace conventions {

IntegerText readInteger(const std::string &text, int &value) {
    const std::string digits = boost::algorithm::trim_copy(text);
    const bool negative = !digits.empty() && digits[0] == '-';
    const std::size_t first = !digits.empty() && (negative || digits[0] == '+') ? 1 : 0;
    // first == digits.size() catches an empty text and a lone sign.
    if (first == digits.size() || digits.find_first_not_of("0123456789", first) != std::string::npos) {
        return IntegerText::NotInteger;
    }
    // The magnitude, read until it is past the int range.
    const long long beyond = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long magnitude = 0;
    // Stopping once past beyond keeps the long long from overflowing on long digit strings.
    for (std::size_t k = first; k < digits.size() && magnitude <= beyond; k++) {
        magnitude = magnitude * 10 + (digits[k] - '0');
    }
    // A negative text may reach 2147483648, which is INT_MIN; a positive one only 2147483647.
    if (magnitude > (negative ? beyond : beyond - 1)) {
        return IntegerText::BeyondRange;
    }
    // Negating in long long keeps -2147483648 representable before the cast.
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return IntegerText::Valid;
}

bool readFloatingPoint(const std::string &text, double &value) {
    const std::string number = boost::algorithm::trim_copy(text);
    const char *begin = number.c_str();
    char *end = nullptr;
    // Out of range, strtod gives an infinity or 0 with ERANGE: the value
    // the caller's clamping expects.
    const double read = std::strtod(begin, &end);
    // end == begin means nothing was read; an end short of the size means characters follow the
    // number.
    if (end == begin || end != begin + number.size()) {
        return false;
    }
    value = read;
    return true;
}

} // namespace conventions
