#ifndef BNSL_SEARCH_PROGRAM_TEXTOUTPUT_H
#define BNSL_SEARCH_PROGRAM_TEXTOUTPUT_H

// Cheap formatting of the search programs' trace lines. Each put* writes its
// text at `out` and returns the position after it (no terminating NUL); the
// texts are exactly those of the printf and stream forms named below, so a
// line built here reads as the printf call it replaces. A Line collects one
// or more lines and writes them to standard output through stdio's buffer,
// so it interleaves correctly with printf and std::cout.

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

// std::ostream << x with the stream's default flags and precision 6 (the
// form of printf("%g", x)).
// May write past its text, within maxNumberText bytes of `out`.
char *putGeneral(char *out, float x);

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
