#ifndef BNSL_DATASTRUCTURES_WORDARRAYS_H
#define BNSL_DATASTRUCTURES_WORDARRAYS_H

// Word-wide operations on arrays of 64-bit words, built for the widest vector
// instructions of the processor that runs them (chosen when the program
// starts, where the compiler and the platform allow it).

#include <cstddef>
#include <cstdint>

namespace datastructures {

// dst[k] = a[k] & b[k] for k < count. dst may be a or b, or not overlap them.
void andWords(std::uint64_t *dst, const std::uint64_t *a, const std::uint64_t *b, std::size_t count);

} // namespace datastructures

#endif
