#ifndef BNSL_DATASTRUCTURES_MEMORY_H
#define BNSL_DATASTRUCTURES_MEMORY_H

// Where every large array, table, chunk and claimed block gets its memory:
// straight from the system, in page-aligned mappings, instead of from the C
// library's heap. The terms used here and by the callers:
//
// - Page size: the system's base page (sysconf(_SC_PAGESIZE)), asked of the
//   system at run time: 4 KiB on most x86-64 kernels, 16 or 64 KiB on some
//   ARM and POWER ones. Committing works in whole pages.
// - Huge pages: transparent huge pages (THP). A mapping aligned to the
//   huge-page size (hpage_pmd_size, 2 MiB on x86-64) and advised with
//   MADV_HUGEPAGE is backed by huge pages where the system has them: one
//   page fault per huge page instead of one per page, and far fewer misses
//   in the address-translation caches on random access. Only advice: without
//   huge pages the memory works the same.
// - Reserve: take a range of addresses without memory behind it (PROT_NONE,
//   MAP_NORESERVE), so that an array can grow in place. Reserved addresses
//   count against an address limit (ulimit -v) but not against memory.
// - Commit: make reserved addresses readable and writable; the pages are
//   zero until written and count as memory once touched.
// - Address limit: the process's limit on its addresses (RLIMIT_AS, set by
//   ulimit -v), which reservations and the C library's per-thread memory
//   pools share.

#include <cstddef>

namespace datastructures {

// The system's base page size in bytes.
std::size_t pageSize();

// The transparent huge-page size in bytes, where the system says; 2 MiB
// otherwise.
std::size_t hugePageSize();

// `bytes` rounded up to whole huge pages.
std::size_t hugePageBytes(std::size_t bytes);

// The machine's physical memory in bytes (its page count times the page
// size), asked of the system once; 0 when the system does not say.
std::size_t physicalMemory();

// The process's address limit in bytes; noAddressLimit when it has none.
constexpr std::size_t noAddressLimit = ~std::size_t(0);
std::size_t addressLimit();

// Whether the swap space of a mapping is set aside when it is made: a
// mapping of more addresses than it will ever touch (a table indexed
// directly by a key) is made without, so that the system does not refuse it
// under strict overcommit accounting.
enum class SwapSpace { reserved, notReserved };

// Committed, zero-filled memory for `bytes` bytes in whole huge pages, aligned
// to and advised for huge pages; throws std::bad_alloc when the system
// refuses it. Freed by unmapHugePages with the same `bytes`.
void *mapHugePages(std::size_t bytes, SwapSpace swap = SwapSpace::reserved);
void unmapHugePages(void *block, std::size_t bytes) noexcept;

// The same, in base pages until adviseHugePages (or adviseAndCollapseHugePages)
// is called for it, even where the system gives huge pages unasked: for a
// block that may see only a few scattered writes.
void *mapHugePagesLater(std::size_t bytes, SwapSpace swap = SwapSpace::reserved);

// Reserved addresses for `bytes` bytes in whole huge pages, aligned to huge
// pages; throws std::bad_alloc when the system refuses them. Parts are made
// usable by commitPages; the whole is freed by unmapHugePages with the same
// `bytes`.
void *reserveHugePages(std::size_t bytes);

// Commits the reserved pages [begin, begin + bytes), both ends on page
// boundaries; throws std::bad_alloc when the system refuses them.
void commitPages(void *begin, std::size_t bytes);

// Advises huge pages for [begin, begin + bytes).
void adviseHugePages(void *begin, std::size_t bytes) noexcept;

// Whether the system puts a huge page's base pages together into one huge page
// when asked (collapsing: MADV_COLLAPSE, Linux 6.1 on), and gives huge pages
// at all; asked once, by trying.
bool hugePagesCollapse();

// Advises huge pages for [begin, begin + bytes), where begin is on a huge-page
// boundary and bytes whole huge pages, and collapses each huge page of it that
// has pages mapped already (only advice: what the memory holds stays). Without
// collapsing those keep their base pages.
void adviseAndCollapseHugePages(void *begin, std::size_t bytes);

} // namespace datastructures

#endif
