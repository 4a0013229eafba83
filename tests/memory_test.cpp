#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include <sys/resource.h>
#include <unistd.h>

#include "datastructures/LargeVector.h"
#include "datastructures/Memory.h"

using datastructures::hugePageBytes;
using datastructures::hugePageSize;
using datastructures::pageSize;

namespace {

bool alignedTo(const void *at, std::size_t unit) { return reinterpret_cast<std::uintptr_t>(at) % unit == 0; }

bool allZero(const char *begin, std::size_t bytes) {
    return std::all_of(begin, begin + bytes, [](char c) { return c == 0; });
}

// Sets the process's soft address limit for its lifetime.
class AddressLimit {
public:
    explicit AddressLimit(rlim_t bytes) {
        getrlimit(RLIMIT_AS, &saved);
        struct rlimit limit = saved;
        limit.rlim_cur = bytes;
        set = setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressLimit() { setrlimit(RLIMIT_AS, &saved); }
    AddressLimit(const AddressLimit &) = delete;
    AddressLimit &operator=(const AddressLimit &) = delete;

    bool set;

private:
    struct rlimit saved;
};

} // namespace

// The sizes are the system's: the page size it reports, a huge page a whole
// number of pages, sizes rounded up to whole huge pages, and the physical
// memory.
TEST(Memory, PageSizesAreTheSystems) {
    EXPECT_EQ(pageSize(), static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    ASSERT_GT(hugePageSize(), 0u);
    EXPECT_EQ(hugePageSize() % pageSize(), 0u);
    const std::size_t huge = hugePageSize();
    const struct {
        std::size_t bytes;
        std::size_t rounded;
    } cases[] = {{0, 0}, {1, huge}, {huge - 1, huge}, {huge, huge}, {huge + 1, 2 * huge}, {5 * huge, 5 * huge}};
    for (const auto &c : cases) {
        EXPECT_EQ(hugePageBytes(c.bytes), c.rounded) << c.bytes;
    }
    // The physical memory is the system's page count in pages.
    EXPECT_EQ(datastructures::physicalMemory(), static_cast<std::size_t>(sysconf(_SC_PHYS_PAGES)) * pageSize());
}

// A mapped block starts on a huge page, is zero throughout and writable to
// its last byte, with or without swap space set aside, advised for huge pages
// or not yet.
TEST(Memory, MappedBlocksAreAlignedZeroAndWritable) {
    const std::size_t huge = hugePageSize();
    for (auto map : {datastructures::mapHugePages, datastructures::mapHugePagesLater}) {
        for (auto swap : {datastructures::SwapSpace::reserved, datastructures::SwapSpace::notReserved}) {
            for (std::size_t bytes : {std::size_t(1), pageSize() + 3, huge, 2 * huge + 1}) {
                char *block = static_cast<char *>(map(bytes, swap));
                EXPECT_TRUE(alignedTo(block, huge)) << bytes;
                EXPECT_TRUE(allZero(block, hugePageBytes(bytes))) << bytes;
                block[0] = 1;
                block[hugePageBytes(bytes) - 1] = 2;
                EXPECT_EQ(block[0] + block[hugePageBytes(bytes) - 1], 3);
                datastructures::unmapHugePages(block, bytes);
            }
        }
    }
}

// Collapsing a block's huge pages into huge pages after base pages were
// written keeps what they hold, and the untouched rest stays zero and
// writable, whether or not the system collapses.
TEST(Memory, CollapsingKeepsWhatIsWritten) {
    const std::size_t huge = hugePageSize();
    const std::size_t bytes = 4 * huge;
    char *block = static_cast<char *>(
        datastructures::mapHugePagesLater(bytes, datastructures::SwapSpace::notReserved));
    block[3] = 7;
    block[2 * huge + pageSize() + 5] = 9;
    EXPECT_EQ(0, block[huge + 1]); // read only: the zero page
    datastructures::adviseAndCollapseHugePages(block, bytes);
    EXPECT_EQ(7, block[3]);
    EXPECT_EQ(9, block[2 * huge + pageSize() + 5]);
    block[3] = 0;
    block[2 * huge + pageSize() + 5] = 0;
    EXPECT_TRUE(allZero(block, bytes));
    block[bytes - 1] = 1;
    EXPECT_EQ(1, block[bytes - 1]);
    datastructures::unmapHugePages(block, bytes);
}

// Reserved addresses are committed in steps: each step is zero and
// writable, and what earlier steps hold stays.
TEST(Memory, CommittingInStepsKeepsWhatIsWritten) {
    const std::size_t page = pageSize();
    const std::size_t bytes = 3 * hugePageSize();
    char *block = static_cast<char *>(datastructures::reserveHugePages(bytes));
    ASSERT_TRUE(alignedTo(block, hugePageSize()));
    const std::size_t steps[] = {page, 5 * page, hugePageSize(), bytes};
    std::size_t committed = 0;
    for (std::size_t to : steps) {
        datastructures::commitPages(block + committed, to - committed);
        EXPECT_TRUE(allZero(block + committed, to - committed)) << to;
        for (std::size_t at = 0; at < committed; at += page) {
            ASSERT_EQ(block[at], static_cast<char>(at / page % 100 + 1)) << "byte " << at << " after " << to;
        }
        for (std::size_t at = committed; at < to; at += page) {
            block[at] = static_cast<char>(at / page % 100 + 1);
        }
        committed = to;
    }
    datastructures::unmapHugePages(block, bytes);
}

// The address limit is the soft limit the process has, or none; under it,
// the system refuses a reservation larger than the limit, as bad_alloc, and
// grants a small one.
TEST(Memory, AddressLimitIsReadAndRefusalsAreBadAlloc) {
    {
        struct rlimit current;
        ASSERT_EQ(0, getrlimit(RLIMIT_AS, &current));
        if (current.rlim_cur == RLIM_INFINITY) {
            EXPECT_EQ(datastructures::addressLimit(), datastructures::noAddressLimit);
        }
    }
    // Far above any address the process can have: it constrains nothing.
    const rlim_t vast = rlim_t(1) << 50;
    {
        AddressLimit limit(vast);
        ASSERT_TRUE(limit.set);
        EXPECT_EQ(datastructures::addressLimit(), static_cast<std::size_t>(vast));
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address limit";
#else
    const std::size_t limited = std::size_t(16) << 30;
    AddressLimit limit(limited);
    ASSERT_TRUE(limit.set);
    EXPECT_THROW(datastructures::reserveHugePages(2 * limited), std::bad_alloc);
    EXPECT_THROW(datastructures::mapHugePages(2 * limited), std::bad_alloc);
    void *small = datastructures::reserveHugePages(hugePageSize());
    datastructures::unmapHugePages(small, hugePageSize());
#endif
}

// A large vector made with a size holds the value given, small (from the
// heap) or large (in huge pages); growth by resizeUnset keeps the items
// there were across the move from the heap to huge pages; a size alone
// makes none (it would leave the items unset silently).
TEST(LargeVector, ValuesGivenStayAndGrowthKeepsThem) {
    static_assert(!std::is_constructible<datastructures::LargeVector<int>, std::size_t>::value,
                  "items left unset are asked for by name");
    for (std::size_t size : {std::size_t(10), std::size_t(1) << 20}) {
        datastructures::LargeVector<std::uint32_t> items(size, 7u);
        EXPECT_TRUE(std::all_of(items.begin(), items.end(), [](std::uint32_t x) { return x == 7u; })) << size;
    }
    datastructures::LargeVector<std::uint32_t> items;
    std::size_t filled = 0;
    for (std::size_t size : {std::size_t(3), std::size_t(60000), std::size_t(70000), std::size_t(1) << 21}) {
        items.resizeUnset(size);
        ASSERT_EQ(items.size(), size);
        for (std::size_t i = 0; i < filled; i++) {
            ASSERT_EQ(items[i], static_cast<std::uint32_t>(i * 2654435761u)) << "item " << i << " at size " << size;
        }
        for (std::size_t i = filled; i < size; i++) {
            items[i] = static_cast<std::uint32_t>(i * 2654435761u);
        }
        filled = size;
    }
}
