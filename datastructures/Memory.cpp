#include "datastructures/Memory.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

// Linux's number where the C library's headers predate it (the generic one,
// which x86-64 and 64-bit ARM use).
#if !defined(MADV_COLLAPSE) && defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
#define MADV_COLLAPSE 25
#endif

namespace datastructures {

namespace {

constexpr std::size_t usualHugePage = std::size_t(2) << 20;

std::size_t askPageSize() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

std::size_t askHugePageSize() {
    std::FILE *file = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "r");
    if (file == nullptr) {
        return usualHugePage;
    }
    unsigned long long size = 0;
    const bool read = std::fscanf(file, "%llu", &size) == 1;
    std::fclose(file);
    // A size that is no multiple of the page size would not be one.
    if (!read || size == 0 || size % pageSize() != 0) {
        return usualHugePage;
    }
    return static_cast<std::size_t>(size);
}

std::size_t askPhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    if (pages <= 0 || static_cast<unsigned long>(pages) > ~std::size_t(0) / pageSize()) {
        return 0;
    }
    return static_cast<std::size_t>(pages) * pageSize();
}

// Whether the system is set to give no transparent huge pages at all.
bool hugePagesSwitchedOff() {
    std::FILE *file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (file == nullptr) {
        return true;
    }
    char setting[128] = {};
    const bool read = std::fgets(setting, sizeof setting, file) != nullptr;
    std::fclose(file);
    return !read || std::strstr(setting, "[never]") != nullptr;
}

// Addresses for `bytes` bytes (a multiple of the huge-page size) starting at
// a multiple of it: a mapping one huge page longer, trimmed at both ends.
void *mapAligned(std::size_t bytes, int protection, int flags) {
    const std::size_t huge = hugePageSize();
    void *raw = mmap(nullptr, bytes + huge, protection, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
    if (raw == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + huge - 1) / huge * huge;
    if (aligned > start) {
        munmap(raw, aligned - start);
    }
    const std::uintptr_t end = start + bytes + huge;
    if (end > aligned + bytes) {
        munmap(reinterpret_cast<void *>(aligned + bytes), end - (aligned + bytes));
    }
    return reinterpret_cast<void *>(aligned);
}

void *mapReadWrite(std::size_t bytes, SwapSpace swap) {
    return mapAligned(bytes, PROT_READ | PROT_WRITE, swap == SwapSpace::notReserved ? MAP_NORESERVE : 0);
}

} // namespace

std::size_t pageSize() {
    static const std::size_t size = askPageSize();
    return size;
}

std::size_t hugePageSize() {
    static const std::size_t size = askHugePageSize();
    return size;
}

std::size_t hugePageBytes(std::size_t bytes) {
    const std::size_t huge = hugePageSize();
    return (bytes + huge - 1) / huge * huge;
}

std::size_t physicalMemory() {
    static const std::size_t bytes = askPhysicalMemory();
    return bytes;
}

std::size_t addressLimit() {
    struct rlimit addresses;
    if (getrlimit(RLIMIT_AS, &addresses) != 0 || addresses.rlim_cur == RLIM_INFINITY ||
        addresses.rlim_cur >= noAddressLimit) {
        return noAddressLimit;
    }
    return static_cast<std::size_t>(addresses.rlim_cur);
}

void *mapHugePages(std::size_t bytes, SwapSpace swap) {
    void *block = mapReadWrite(hugePageBytes(bytes), swap);
    adviseHugePages(block, hugePageBytes(bytes));
    return block;
}

void *mapHugePagesLater(std::size_t bytes, SwapSpace swap) {
    void *block = mapReadWrite(hugePageBytes(bytes), swap);
    // Base pages even where the system gives huge pages unasked; the advice
    // for huge pages lifts this.
    madvise(block, hugePageBytes(bytes), MADV_NOHUGEPAGE);
    return block;
}

void unmapHugePages(void *block, std::size_t bytes) noexcept { munmap(block, hugePageBytes(bytes)); }

void *reserveHugePages(std::size_t bytes) { return mapAligned(hugePageBytes(bytes), PROT_NONE, MAP_NORESERVE); }

void commitPages(void *begin, std::size_t bytes) {
    if (mprotect(begin, bytes, PROT_READ | PROT_WRITE) != 0) {
        throw std::bad_alloc();
    }
}

void adviseHugePages(void *begin, std::size_t bytes) noexcept {
    // Only advice: its failure leaves the memory working the same.
    madvise(begin, bytes, MADV_HUGEPAGE);
}

bool hugePagesCollapse() {
#ifdef MADV_COLLAPSE
    static const bool collapses = [] {
        // A system set to no huge pages gets none from us either (collapsing
        // would ignore that setting).
        if (hugePagesSwitchedOff()) {
            return false;
        }
        const std::size_t huge = hugePageSize();
        char *block;
        try {
            block = static_cast<char *>(mapHugePagesLater(huge, SwapSpace::notReserved));
        } catch (const std::bad_alloc &) {
            return false; // no room to try: as if it did not
        }
        block[0] = 1;
        adviseHugePages(block, huge);
        // Only a system that does not know the advice refuses it as invalid;
        // one short of huge pages right now may have them later.
        const bool known = madvise(block, huge, MADV_COLLAPSE) == 0 || errno != EINVAL;
        unmapHugePages(block, huge);
        return known;
    }();
    return collapses;
#else
    return false;
#endif
}

void adviseAndCollapseHugePages(void *begin, std::size_t bytes) {
    adviseHugePages(begin, bytes);
#ifdef MADV_COLLAPSE
    const std::size_t huge = hugePageSize();
    std::vector<unsigned char> mapped(huge / pageSize());
    char *const start = static_cast<char *>(begin);
    for (std::size_t at = 0; at + huge <= bytes; at += huge) {
        // A huge page with no page mapped (written, or read as zero) has
        // none to put together: it takes a huge page when first written.
        if (mincore(start + at, huge, mapped.data()) != 0) {
            continue;
        }
        for (unsigned char page : mapped) {
            if (page & 1) {
                madvise(start + at, huge, MADV_COLLAPSE);
                break;
            }
        }
    }
#endif
}

} // namespace datastructures
