#ifndef BNSL_SEARCH_PROGRAM_TEXTOUTPUT_H
#define BNSL_SEARCH_PROGRAM_TEXTOUTPUT_H

// Cheap formatting of the search programs' trace lines. Each put* writes its
// text at `out` and returns the position after it (no terminating NUL); the
// texts are exactly those of the printf and stream forms named below, so a
// line built here reads as the printf call it replaces. A Line collects one
// or more lines and writes them to standard output through stdio's buffer,
// so it interleaves correctly with printf and std::cout.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <boost/dynamic_bitset.hpp>

#include "datastructures/FixedSet.h"

namespace textout {

// The n variables of a set as '0'/'1' characters, highest index first (the
// form of boost::to_string); `words` holds bit i as bit i % 64 of word i / 64.
char *putSet(char *out, const std::uint64_t *words, std::size_t n);
char *putSet(char *out, const boost::dynamic_bitset<> &set);
template <std::size_t W>
char *putSet(char *out, const datastructures::FixedSet<W> &set, std::size_t n) {
    return putSet(out, set.words, n);
}

// printf("%f", x): six decimals, exactly rounded.
char *putFixed(char *out, float x);

namespace detail {

// Entry k: the two digits of k (0 to 99).
struct DigitPairs {
    char text[100][2];
};
constexpr DigitPairs makeDigitPairs() {
    DigitPairs pairs{};
    for (int k = 0; k < 100; k++) {
        pairs.text[k][0] = static_cast<char>('0' + k / 10);
        pairs.text[k][1] = static_cast<char>('0' + k % 10);
    }
    return pairs;
}
inline constexpr DigitPairs digitPairs = makeDigitPairs();

// printf("%g", x), by snprintf.
char *putGeneralFallback(char *out, float x);
// putGeneral for x outside 1 <= |x| < 1e6 (NaN included).
char *putGeneralOther(char *out, float x);

// putSixDigits builds its text in a 64-bit word whose byte k is character k
// of the text: its shifts and masks count characters from the low end.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the number text is assembled in words on a little-endian machine");

// The six digits of q (100000 to 999999) as d.ddddd x 10^exponent in the
// fixed form, trailing zeros of the fraction dropped (0 <= exponent <= 5).
// Writes eight bytes at out, returns the end of the text.
inline char *putSixDigits(char *out, std::uint32_t q, int exponent) {
    // The text is put together in a word and stored at once.
    const std::uint32_t high = q / 10000;
    const std::uint32_t rest = q - high * 10000;
    std::uint16_t pairs[3];
    std::memcpy(&pairs[0], digitPairs.text[high], 2);
    std::memcpy(&pairs[1], digitPairs.text[rest / 100], 2);
    std::memcpy(&pairs[2], digitPairs.text[rest % 100], 2);
    const std::uint64_t digits = std::uint64_t(pairs[0]) | std::uint64_t(pairs[1]) << 16 |
                                 std::uint64_t(pairs[2]) << 32;
    // The bytes past the last digit that is not '0' are 0 here (the first
    // digit is not '0'): last is the number of digits kept.
    const int last = 8 - __builtin_clzll(digits ^ 0x303030303030ull) / 8;
    const int whole = exponent + 1;
    const int wholeBits = 8 * whole;
    const std::uint64_t wholeMask = (std::uint64_t(1) << wholeBits) - 1;
    const std::uint64_t text =
        (digits & wholeMask) | std::uint64_t('.') << wholeBits | (digits & ~wholeMask) << 8;
    std::memcpy(out, &text, 8);
    return out + (last > whole ? last + 1 : whole);
}

// putGeneral for 1 <= |x| < 1e6 (magnitude = |x|). The decimal exponent X
// of |x| is found by comparison with exact powers of ten; |x| x 10^(5 - X)
// is exact in double precision (a mantissa below 2^24 times at most 10^5,
// scaled by a power of two), so rounding it to an integer, half to even, is
// printf's rounding of the exact value.
inline char *putGeneralWhole(char *out, float x, double magnitude) {
    static const double scales[] = {1e5, 1e4, 1e3, 1e2, 1e1, 1e0};
    // Counted without branches: the exponent varies from number to number.
    int exponent = static_cast<int>(magnitude >= 1e1) + static_cast<int>(magnitude >= 1e2) +
                   static_cast<int>(magnitude >= 1e3) + static_cast<int>(magnitude >= 1e4) +
                   static_cast<int>(magnitude >= 1e5);
    // Rounds half to even (the default rounding mode) below 2^52.
    const double shifter = 4503599627370496.0;
    const double scaled = magnitude * scales[exponent];
    std::uint32_t q = static_cast<std::uint32_t>((scaled + shifter) - shifter);
    if (q >= 1000000u) {
        // Rounded up to the next power of ten.
        if (exponent == 5) {
            return putGeneralFallback(out, x);
        }
        exponent++;
        q = 100000u;
    }
    if (x < 0) {
        *out++ = '-';
    }
    return putSixDigits(out, q, exponent);
}

} // namespace detail

// std::ostream << x with the stream's default flags and precision 6 (the
// form of printf("%g", x)). The numbers from 1 to 1e6 (most of what the
// searches print) are formatted inline.
// May write past its text, within maxNumberText bytes of `out`.
inline char *putGeneral(char *out, float x) {
    const double magnitude = std::fabs(static_cast<double>(x));
    if (magnitude >= 1.0 && magnitude < 1e6) {
        return detail::putGeneralWhole(out, x, magnitude);
    }
    return detail::putGeneralOther(out, x);
}

// printf("%d", v) / printf("%u", v).
char *putInt(char *out, long long v);

// The characters of a C string, without its NUL.
inline char *putText(char *out, const char *text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}
template <std::size_t N>
inline char *putLiteral(char *out, const char (&text)[N]) {
    std::memcpy(out, text, N - 1);
    return out + N - 1;
}

// Longest texts of the forms above: a set of 255 variables, a float with
// "%f" (FLT_MAX has 39 digits before the point) or "%g", a long long.
const std::size_t maxSetText = 256;
const std::size_t maxNumberText = 64;
// Room for putGeneral's longest text ("-1.17549e-38", twelve characters).
const std::size_t maxGeneralText = 16;

// A buffer for one or a few lines, written to standard output by write()
// (or the destructor). `at` is where the next text goes; room() says what is
// left. Large enough for any line of the search programs.
class Line {
public:
    Line() : at(buffer) {}
    ~Line() { write(); }
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    char *at;
    std::size_t room() const { return static_cast<std::size_t>(buffer + sizeof buffer - at); }
    // Writes the collected text, if any, and starts again.
    void write() {
        if (at != buffer) {
            fwrite_unlocked(buffer, 1, static_cast<std::size_t>(at - buffer), stdout);
            at = buffer;
        }
    }

private:
    char buffer[4096];
};

// A large buffer for long runs of lines: write() (or the destructor) hands
// what stdio holds for standard output to the system, then the collected
// text straight to standard output's file descriptor, so the text is not
// copied into stdio's buffer first (a little text, less than a sixteenth of
// the buffer, goes through stdio's buffer instead). Interleaves correctly
// with printf and std::cout, as Line does. A failed write is dropped, as
// stdio drops it.
class BulkOutput {
public:
    explicit BulkOutput(std::size_t size);
    ~BulkOutput() { write(); }
    BulkOutput(const BulkOutput &) = delete;
    BulkOutput &operator=(const BulkOutput &) = delete;

    char *at;
    std::size_t room() const { return static_cast<std::size_t>(buffer.get() + size - at); }
    void write();

private:
    std::unique_ptr<char[]> buffer;
    std::size_t size;
};

// Gives standard output a large buffer when it is not a terminal (a terminal
// keeps line buffering). Call before anything is written to it.
void useLargeOutputBuffer();

} // namespace textout

#endif
