#ifndef BNSL_SEARCH_LAYEREDTRACE_H
#define BNSL_SEARCH_LAYEREDTRACE_H

// The trace lines of the layered search, built in one large buffer that is
// written straight to standard output, with the texts the search reuses: the
// set being expanded (its successors' texts differ from it in one character)
// and the "%f" texts of recent costs (a successor's cost is mostly one seen
// before).
//
// Every text is exactly what the printf or stream form of the line gives
// (search/program/TextOutput.h). The buffer is written out before anything
// else reaches standard output (a filter that prints, stdio's own lines), so
// the lines keep their order; a writer makes room for a line before it puts
// it, successorRoom being enough for any line but the set filter's.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "datastructures/FixedSet.h"
#include "search/LayeredSearch.h"
#include "search/program/TextOutput.h"

namespace layered {

// Room a successor's lines may take in the output buffer: the longest line
// names a set of 255 variables and three numbers.
const std::size_t successorRoom = 1024;

// Copies `length` bytes (a multiple of 16) from `from` to `to`, sixteen at a
// time.
inline void copyBlocks(char *to, const char *from, std::size_t length) {
    for (std::size_t k = 0; k < length; k += 16) {
        std::memcpy(to + k, from + k, 16);
    }
}

class LayeredTrace {
public:
    // The trace of a search over n variables.
    explicit LayeredTrace(std::size_t n) : n(n) {}

    // The lines not yet written; a line copied whole from a text made
    // before (the set filter's) is put here directly.
    textout::BulkOutput output{std::size_t(1) << 20};
    // The text of the set being expanded (in the greedy phase, of the set
    // the step starts from).
    char setText[textout::maxSetText];

    // The "%f" text of a number; good until the next call.
    struct FixedText {
        std::uint32_t bits;
        std::uint8_t length;
        char text[59];
    };
    const FixedText &fixedText(float x) {
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        FixedText &entry = fixedTexts[(bits * 0x9E3779B1u) >> 24];
        if (entry.length == 0 || entry.bits != bits) {
            entry.bits = bits;
            entry.length = static_cast<std::uint8_t>(textout::putFixed(entry.text, x) - entry.text);
        }
        return entry;
    }

    // Writes the buffer out unless `bytes` are left in it.
    void makeRoom(std::size_t bytes) {
        if (output.room() < bytes) {
            output.write();
        }
    }
    void write() { output.write(); }

    // Copies the whole text field (room for it is always there) and keeps
    // its length.
    void putNumber(const FixedText &number) {
        std::memcpy(output.at, number.text, sizeof number.text);
        output.at += number.length;
    }
    // "%g".
    void putGeneral(float x) { output.at = textout::putGeneral(output.at, x); }
    void putInt(int x) { output.at = textout::putInt(output.at, x); }
    void putChar(char c) { *output.at++ = c; }
    void putBytes(const char *text, std::size_t length) {
        std::memcpy(output.at, text, length);
        output.at += length;
    }
    template <std::size_t N>
    void putText(const char (&text)[N]) {
        output.at = textout::putLiteral(output.at, text);
    }
    void putString(const char *text) { output.at = textout::putText(output.at, text); }
    template <std::size_t W>
    void putSet(const datastructures::FixedSet<W> &S) {
        output.at = textout::putSet(output.at, S.words, n);
    }
    void putSet(const varset &S) { output.at = textout::putSet(output.at, S); }
    // The set being expanded plus v, from the set's text.
    void putSuccessorSet(std::uint8_t v) {
        std::memcpy(output.at, setText, n);
        output.at[n - 1 - v] = '1';
        output.at += n;
    }
    // "<prefix><S plus v> g = <g>": a successor's line.
    template <std::size_t N>
    void putSuccessorLine(const char (&prefix)[N], std::uint8_t v, const FixedText &g) {
        putText(prefix);
        putSuccessorSet(v);
        putText(" g = ");
        putNumber(g);
        putChar('\n');
    }
    // Makes setText the text of S.
    template <std::size_t W>
    void setSet(const datastructures::FixedSet<W> &S) {
        textout::putSet(setText, S.words, n);
    }

    // The set filter's line, before each v outside S is tried.
    void putAnswer(const SetFilter::Answer &a) {
        // A line too long for the buffer goes through stdio's.
        makeRoom(a.length + successorRoom);
        if (output.room() >= a.length + successorRoom) {
            putBytes(a.text, a.length);
        } else {
            fwrite_unlocked(a.text, 1, a.length, stdout);
        }
    }

private:
    std::size_t n;
    FixedText fixedTexts[256] = {};
};

} // namespace layered

#endif
