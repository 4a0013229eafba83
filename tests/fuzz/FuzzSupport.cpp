#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

#ifdef BNSL_FUZZ_MEMORY_BUDGET
#include <sanitizer/allocator_interface.h>
#endif

namespace fuzzsupport {

namespace {

// The allowance every input gets, and how many bytes per input byte come on
// top of it.
const std::size_t fixedAllowance = 256 * 1024;
const std::size_t bytesPerInputByte = 64;

#ifdef BNSL_FUZZ_MEMORY_BUDGET
// Bytes in use, relative to an arbitrary start, and the most seen since the
// last reset. The targets are single-threaded.
long long inUse = 0;
long long mostInUse = 0;

void onAllocation(const volatile void *, std::size_t size) {
    inUse += static_cast<long long>(size);
    if (inUse > mostInUse) {
        mostInUse = inUse;
    }
}

void onRelease(const volatile void *pointer) {
    if (pointer != nullptr) {
        inUse -= static_cast<long long>(__sanitizer_get_allocated_size(pointer));
    }
}

bool installHooks() {
    return __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease) != 0;
}
#endif

} // namespace

MemoryBudget::MemoryBudget(std::size_t inputSize)
    : limit(fixedAllowance + bytesPerInputByte * inputSize) {
#ifdef BNSL_FUZZ_MEMORY_BUDGET
    static const bool installed = installHooks();
    if (!installed) {
        std::fprintf(stderr, "Could not install the allocation hooks.\n");
        std::abort();
    }
    inUse = 0;
    mostInUse = 0;
#endif
}

MemoryBudget::~MemoryBudget() {
#ifdef BNSL_FUZZ_MEMORY_BUDGET
    if (mostInUse > static_cast<long long>(limit)) {
        std::fprintf(stderr, "==MEMORY BUDGET== the reader held %lld bytes at once; the input allows %zu.\n",
                     mostInUse, limit);
        std::abort();
    }
#endif
}

} // namespace fuzzsupport
