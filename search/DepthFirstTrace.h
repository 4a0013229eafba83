#ifndef BNSL_SEARCH_DEPTHFIRSTTRACE_H
#define BNSL_SEARCH_DEPTHFIRSTTRACE_H

// The trace lines of a depth-first search, formatted straight into the
// search's own output buffer (a textout::BulkOutput, small enough to stay in
// the cache) and handed to the system when less than a line's room is left.
// Invariants:
//   - a buffer is attached only while a search runs; whoever prints anything
//     else during the search first writes the buffer out (write());
//   - per depth d of the search stack, the text of the set of the node there
//     is kept (n characters, in a slot of whole words): a child's is
//     its parent's with one character changed, so a line that carries the
//     expanded set copies it in whole words rather than writing it again.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "search/program/TextOutput.h"

namespace depthfirst {

class DepthFirstTrace {
public:
    // The size of a search's output buffer.
    static constexpr std::size_t BUFFER_BYTES = std::size_t(1) << 16;

    // For sets of n variables.
    explicit DepthFirstTrace(int n)
        : n(n), textStride((static_cast<std::size_t>(n) + 7) / 8 * 8),
          setTexts((static_cast<std::size_t>(n) + 1) * textStride, '0') {}

    // The lines go to `output` while the object lives.
    class Attached {
    public:
        Attached(DepthFirstTrace &trace, textout::BulkOutput &output) : trace(trace) { trace.output = &output; }
        ~Attached() { trace.output = nullptr; }
        Attached(const Attached &) = delete;
        Attached &operator=(const Attached &) = delete;

    private:
        DepthFirstTrace &trace;
    };

    // Hands the lines so far to the system.
    void write() { output->write(); }

    // The text of the set of the node at depth d becomes `set`'s.
    template <class Set>
    void setNodeText(int d, const Set &set) {
        textout::putSet(setText(d), set, static_cast<std::size_t>(n));
    }
    // The text at depth d + 1 becomes that at depth d without `leaf`.
    void setChildText(int d, std::uint8_t leaf) {
        char *childText = setText(d + 1);
        copyText(childText, setText(d));
        childText[n - 1 - leaf] = '0';
    }

    // "layer: <layer>"
    void printLayer(int layer) {
        char *at = lineStart();
        at = textout::putLiteral(at, "layer: ");
        at = textout::putInt(at, layer);
        *at++ = '\n';
        output->at = at;
    }

    // "<label><set>"
    template <class Set>
    void printSetLine(const char *label, const Set &set) {
        char *at = lineStart();
        at = textout::putText(at, label);
        at = textout::putSet(at, set, static_cast<std::size_t>(n));
        *at++ = '\n';
        output->at = at;
    }

    // A whole line, newline included.
    void printTraceLine(const char *text) { output->at = textout::putText(lineStart(), text); }

    // "<label><U>", U the set at depth d.
    template <std::size_t N>
    void printExpandedLine(const char (&label)[N], int d) {
        char *at = lineStart();
        at = textout::putLiteral(at, label);
        at = putExpandedSet(at, d);
        *at++ = '\n';
        output->at = at;
    }

    // "<label><U - p> leaf: <p>", U the set at depth d.
    template <std::size_t N>
    void printLeafTrace(const char (&label)[N], int d, std::uint8_t p) {
        char *at = lineStart();
        at = textout::putLiteral(at, label);
        at = putExpandedSet(at, d);
        at[-1 - p] = '0';
        at = textout::putLiteral(at, " leaf: ");
        at = textout::putInt(at, p);
        *at++ = '\n';
        output->at = at;
    }

    // "U.getHExact: <hExact> U->getG(): <g>". Printed once per expansion, in
    // the engine's hot loop: kept inline there (out of line, the call adds
    // about half a percent to a search's instructions).
    __attribute__((always_inline)) void printHExact(float hExact, float g) {
        char *at = lineStart();
        at = textout::putLiteral(at, "U.getHExact: ");
        at = textout::putGeneral(at, hExact);
        at = textout::putLiteral(at, " U->getG(): ");
        at = textout::putGeneral(at, g);
        *at++ = '\n';
        output->at = at;
    }

private:
    // The room any trace line needs.
    static constexpr std::size_t MAX_LINE = 32 + textout::maxSetText + 2 * textout::maxNumberText;

    // Where the next line goes, with room for any of them.
    char *lineStart() {
        if (output->room() < MAX_LINE) {
            output->write();
        }
        return output->at;
    }

    char *setText(int d) { return setTexts.data() + static_cast<std::size_t>(d) * textStride; }

    // Copies a set's text in whole words; the characters after the set's
    // are the next text's to overwrite (a trace line has room for them).
    void copyText(char *to, const char *from) const {
        for (std::size_t k = 0; k < textStride; k += sizeof(std::uint64_t)) {
            std::uint64_t w;
            std::memcpy(&w, from + k, sizeof w);
            std::memcpy(to + k, &w, sizeof w);
        }
    }

    // The text of the set at depth d.
    char *putExpandedSet(char *at, int d) {
        copyText(at, setText(d));
        return at + n;
    }

    const int n;
    textout::BulkOutput *output = nullptr;
    const std::size_t textStride;
    std::vector<char> setTexts;
};

} // namespace depthfirst

#endif
