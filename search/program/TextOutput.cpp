#include "search/program/TextOutput.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <unistd.h>

namespace textout {

namespace {

// Entry b: the eight characters of byte b, its highest bit first.
struct ByteTexts {
    char text[256][8];
    ByteTexts() {
        for (int b = 0; b < 256; b++) {
            for (int k = 0; k < 8; k++) {
                text[b][k] = static_cast<char>('0' + ((b >> (7 - k)) & 1));
            }
        }
    }
};
const ByteTexts byteTexts;

using detail::digitPairs;

typedef unsigned __int128 u128;

// The decimal digits of v (at least one).
char *putUnsigned64(char *out, std::uint64_t v) {
    char digits[20];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v != 0);
    while (k > 0) {
        *out++ = digits[--k];
    }
    return out;
}

// `count` digits of v, with leading zeros.
char *putPadded(char *out, std::uint64_t v, int count) {
    for (int k = count - 1; k >= 0; k--) {
        out[k] = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    }
    return out + count;
}

char *putUnsigned(char *out, u128 v) {
    if (v <= static_cast<u128>(UINT64_MAX)) {
        return putUnsigned64(out, static_cast<std::uint64_t>(v));
    }
    // The digits above the last 19, then those 19.
    const std::uint64_t tenToThe19 = 10000000000000000000ull;
    out = putUnsigned(out, v / tenToThe19);
    return putPadded(out, static_cast<std::uint64_t>(v % tenToThe19), 19);
}

// A finite nonzero float as m x 2^e with m a positive integer below 2^24.
struct Binary {
    std::uint32_t m;
    int e;
};

Binary decompose(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int exponent = static_cast<int>((bits >> 23) & 0xff);
    const std::uint32_t fraction = bits & 0x7fffff;
    if (exponent == 0) {
        return Binary{fraction, -149};
    }
    return Binary{fraction | 0x800000u, exponent - 150};
}

const std::uint64_t powersOfTen[] = {1ull,         10ull,         100ull,         1000ull,
                                     10000ull,     100000ull,     1000000ull,     10000000ull,
                                     100000000ull, 1000000000ull, 10000000000ull, 100000000000ull};

// |value| x 10^digits rounded to an integer, half to even (0 <= digits <= 9,
// value below 2^24 x 2^24): the rounding printf applies to the exact binary
// value.
u128 roundScaled(Binary b, int digits) {
    const u128 scaled = static_cast<u128>(b.m) * powersOfTen[digits];
    if (b.e >= 0) {
        return scaled << b.e;
    }
    const int shift = -b.e;
    if (shift < 64) {
        // scaled < 2^24 x 10^9 < 2^54: the same in 64 bits.
        const std::uint64_t small = static_cast<std::uint64_t>(b.m) * powersOfTen[digits];
        const std::uint64_t q = small >> shift;
        const std::uint64_t remainder = small - (q << shift);
        const std::uint64_t half = std::uint64_t(1) << (shift - 1);
        return remainder > half || (remainder == half && (q & 1) != 0) ? q + 1 : q;
    }
    if (shift >= 100) {
        // scaled < 2^54, far below half a unit.
        return 0;
    }
    const u128 q = scaled >> shift;
    const u128 remainder = scaled - (q << shift);
    const u128 half = static_cast<u128>(1) << (shift - 1);
    if (remainder > half || (remainder == half && (q & 1) != 0)) {
        return q + 1;
    }
    return q;
}

char *putFallback(char *out, const char *format, float x) {
    char text[maxNumberText];
    const int length = std::snprintf(text, sizeof text, format, static_cast<double>(x));
    std::memcpy(out, text, static_cast<std::size_t>(length));
    return out + length;
}

} // namespace

char *putSet(char *out, const std::uint64_t *words, std::size_t n) {
    std::size_t i = n;
    // The highest bits down to a multiple of 8 (the last characters of their
    // byte's text), then whole bytes.
    const std::size_t partial = i % 8;
    if (partial != 0) {
        i -= partial;
        const unsigned byte = static_cast<unsigned>((words[i >> 6] >> (i & 63)) & ((1u << partial) - 1));
        std::memcpy(out, byteTexts.text[byte] + (8 - partial), partial);
        out += partial;
    }
    while (i > 0) {
        i -= 8;
        const unsigned byte = static_cast<unsigned>((words[i >> 6] >> (i & 63)) & 0xff);
        std::memcpy(out, byteTexts.text[byte], 8);
        out += 8;
    }
    return out;
}

char *putSet(char *out, const boost::dynamic_bitset<> &set) {
    const std::size_t n = set.size();
    if (n <= 64 * 4) {
        std::uint64_t words[4] = {0, 0, 0, 0};
        for (boost::dynamic_bitset<>::size_type i = set.find_first(); i != boost::dynamic_bitset<>::npos;
             i = set.find_next(i)) {
            words[i >> 6] |= std::uint64_t(1) << (i & 63);
        }
        return putSet(out, words, n);
    }
    for (std::size_t i = n; i-- > 0;) {
        *out++ = set[i] ? '1' : '0';
    }
    return out;
}

char *putFixed(char *out, float x) {
    if (!std::isfinite(x)) {
        return putFallback(out, "%f", x);
    }
    if (std::signbit(x)) {
        *out++ = '-';
    }
    if (x == 0.0f) {
        return putLiteral(out, "0.000000");
    }
    const Binary b = decompose(x);
    if (b.e >= 0) {
        out = putUnsigned(out, static_cast<u128>(b.m) << b.e);
        return putLiteral(out, ".000000");
    }
    if (b.e > -24 && (b.m & ((std::uint32_t(1) << -b.e) - 1)) == 0) {
        // A whole number.
        out = putUnsigned64(out, b.m >> -b.e);
        return putLiteral(out, ".000000");
    }
    if (b.e > -64) {
        // |x| x 10^6 < 2^24 x 2^20: divided in 64 bits.
        const std::uint64_t q = static_cast<std::uint64_t>(roundScaled(b, 6));
        out = putUnsigned64(out, q / 1000000u);
        *out++ = '.';
        return putPadded(out, q % 1000000u, 6);
    }
    const u128 q = roundScaled(b, 6);
    out = putUnsigned(out, q / 1000000u);
    *out++ = '.';
    return putPadded(out, static_cast<std::uint64_t>(q % 1000000u), 6);
}

namespace detail {

char *putGeneralFallback(char *out, float x) { return putFallback(out, "%g", x); }

char *putGeneralOther(char *out, float x) {
    if (!std::isfinite(x)) {
        return putFallback(out, "%g", x);
    }
    if (x == 0.0f) {
        if (std::signbit(x)) {
            *out++ = '-';
        }
        *out++ = '0';
        return out;
    }
    // Six significant digits: find the exponent X of the rounded value
    // (d.ddddd x 10^X); the fixed form is used for -4 <= X < 6.
    // A first guess from the binary exponent: with 2^k <= |x| < 2^(k+1),
    // floor(k log10 2) is X or up to two below it (the rounding may add
    // one); the loop below corrects it.
    const Binary b = decompose(x);
    // b.m is not zero: x is not.
    const int k = b.e + 31 - __builtin_clz(b.m);
    // floor(k x 78913 / 2^18) is floor(k log10 2) for every float's k.
    int exponent = k >= 0 ? (k * 78913) >> 18 : -((-k * 78913 + (1 << 18) - 1) >> 18);
    u128 q = 0;
    for (int attempt = 0; attempt < 3; attempt++) {
        if (exponent < -4 || exponent > 5) {
            return putFallback(out, "%g", x);
        }
        q = roundScaled(b, 5 - exponent);
        if (q >= 1000000u) {
            exponent++;
        } else if (q < 100000u) {
            exponent--;
        } else {
            break;
        }
        q = 0;
    }
    if (q == 0 || exponent < -4 || exponent > 5) {
        return putFallback(out, "%g", x);
    }
    if (x < 0) {
        *out++ = '-';
    }
    // q has six digits: d.ddddd x 10^exponent, trailing zeros of the
    // fraction dropped.
    char digits[6];
    const std::uint32_t q6 = static_cast<std::uint32_t>(q);
    std::memcpy(digits, digitPairs.text[q6 / 10000], 2);
    std::memcpy(digits + 2, digitPairs.text[q6 / 100 % 100], 2);
    std::memcpy(digits + 4, digitPairs.text[q6 % 100], 2);
    int last = 6;
    while (digits[last - 1] == '0') {
        last--;
    }
    if (exponent >= 0) {
        const int whole = exponent + 1;
        std::memcpy(out, digits, static_cast<std::size_t>(whole));
        out += whole;
        if (last > whole) {
            *out++ = '.';
            std::memcpy(out, digits + whole, static_cast<std::size_t>(last - whole));
            out += last - whole;
        }
        return out;
    }
    *out++ = '0';
    *out++ = '.';
    for (int k = -1; k > exponent; k--) {
        *out++ = '0';
    }
    std::memcpy(out, digits, static_cast<std::size_t>(last));
    return out + last;
}

} // namespace detail

char *putInt(char *out, long long v) {
    // Variable numbers, mostly.
    if (v >= 0 && v < 100) {
        if (v < 10) {
            *out++ = static_cast<char>('0' + v);
            return out;
        }
        std::memcpy(out, digitPairs.text[v], 2);
        return out + 2;
    }
    if (v < 0) {
        *out++ = '-';
        return putUnsigned(out, static_cast<u128>(-(static_cast<__int128>(v))));
    }
    return putUnsigned(out, static_cast<u128>(v));
}

BulkOutput::BulkOutput(std::size_t size) : buffer(new char[size]), size(size) { at = buffer.get(); }

void BulkOutput::write() {
    const char *from = buffer.get();
    std::size_t left = static_cast<std::size_t>(at - from);
    at = buffer.get();
    if (left == 0) {
        return;
    }
    if (left < size / 16) {
        // A little text between other writers' lines: through stdio's
        // buffer, without a system call.
        fwrite_unlocked(from, 1, left, stdout);
        return;
    }
    fflush(stdout);
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, from, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        from += written;
        left -= static_cast<std::size_t>(written);
    }
}

void useLargeOutputBuffer() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    if (!isatty(fileno(stdout))) {
        static char buffer[1 << 20];
        setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    }
}

} // namespace textout
