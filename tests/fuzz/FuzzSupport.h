#ifndef BNSL_TESTS_FUZZ_FUZZSUPPORT_H
#define BNSL_TESTS_FUZZ_FUZZSUPPORT_H

// Shared by the fuzz targets: the input as text, what counts as an expected
// parse error, and the memory a reader may take for an input.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace fuzzsupport {

inline std::string text(const std::uint8_t *data, std::size_t size) {
    return std::string(reinterpret_cast<const char *>(data), size);
}

// Runs a reader on one input. A runtime error is the reader refusing the
// input, which is what it should do with bad input; any other exception
// escapes and ends the run as a finding.
template <typename Body>
void refusalsOnly(Body body) {
    try {
        body();
    } catch (const std::runtime_error &) {
    }
}

// While it lives, watches the heap memory in use (in the fuzzing build, where
// the sanitizer reports every allocation and release): when the most memory
// in use at once beyond what was in use at the start exceeds a fixed
// allowance plus a few times the input's size, the destructor reports it and
// aborts. Elsewhere it does nothing.
class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t inputSize);
    ~MemoryBudget();
    MemoryBudget(const MemoryBudget &) = delete;
    MemoryBudget &operator=(const MemoryBudget &) = delete;

    // Raises the allowance by what the input legitimately asks for beyond
    // its size.
    void allow(std::size_t bytes) { limit += bytes; }

private:
    std::size_t limit;
};

} // namespace fuzzsupport

#endif
