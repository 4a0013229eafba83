#include "datastructures/WordArrays.h"

// On x86-64 each operation is built three times (AVX-512, AVX2, the base
// instruction set) and the loader picks the version the processor runs. Not
// under ThreadSanitizer: the loader calls the picking function before the
// sanitizer's runtime is ready for its instrumented code.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define BNSL_WIDEST_VECTORS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define BNSL_WIDEST_VECTORS
#endif

namespace datastructures {

namespace {

BNSL_WIDEST_VECTORS
void andDistinct(std::uint64_t *__restrict dst, const std::uint64_t *__restrict a, const std::uint64_t *__restrict b,
                 std::size_t count) {
    for (std::size_t k = 0; k < count; k++) {
        dst[k] = a[k] & b[k];
    }
}

BNSL_WIDEST_VECTORS
void andInPlace(std::uint64_t *__restrict dst, const std::uint64_t *__restrict b, std::size_t count) {
    for (std::size_t k = 0; k < count; k++) {
        dst[k] &= b[k];
    }
}

} // namespace

void andWords(std::uint64_t *dst, const std::uint64_t *a, const std::uint64_t *b, std::size_t count) {
    if (dst == a) {
        andInPlace(dst, b, count);
    } else if (dst == b) {
        andInPlace(dst, a, count);
    } else {
        andDistinct(dst, a, b, count);
    }
}

} // namespace datastructures
