#ifndef BNSL_SEARCH_PROGRAM_NUMBERTEXT_H
#define BNSL_SEARCH_PROGRAM_NUMBERTEXT_H

// Numbers given as text, on the command line or in small input files: the
// whole text must be the number (white space around it aside), so that a
// typo such as "5x" or "abc" is reported instead of read as 5 or 0.

#include <string>

namespace conventions {

// How a text reads as an int.
enum class IntegerText { Valid, NotInteger, BeyondRange };

// Reads an optional sign and decimal digits, with white space around them,
// into `value` (left as it is unless the text is Valid).
IntegerText readInteger(const std::string &text, int &value);

// Reads the whole text, white space around it aside, as a floating-point
// number in the C library's forms (decimal or hexadecimal digits with an
// optional exponent, "inf", "nan"); a magnitude beyond the double range reads
// as an infinity, one below it as 0. Returns false when the text holds
// anything else.
bool readFloatingPoint(const std::string &text, double &value);

} // namespace conventions

#endif
