#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "datastructures/Memory.h"
#include "datastructures/ParallelFor.h"

using datastructures::parallelFor;

namespace {

// Runs parallelFor and checks that every item ran exactly once, on a thread
// numbered below the threads asked for.
void expectEveryItemOnce(std::size_t count, int threads) {
    std::vector<std::atomic<int> > runs(count);
    std::atomic<bool> badThread(false);
    parallelFor(count, threads, [&](std::size_t i, std::size_t t) {
        runs[i]++;
        if (t >= datastructures::parallelThreads(count, threads)) {
            badThread = true;
        }
    });
    for (std::size_t i = 0; i < count; i++) {
        EXPECT_EQ(runs[i].load(), 1) << "item " << i << " of " << count << " with " << threads << " threads";
    }
    EXPECT_FALSE(badThread) << count << " items with " << threads << " threads";
}

} // namespace

// The kept threads serve calls of every size in turn, growing in number and
// serving fewer again.
TEST(ParallelForConcurrent, RunsEveryItemOnceOnAKnownThread) {
    const struct {
        std::size_t count;
        int threads;
    } cases[] = {{0, 4}, {1, 8}, {3, 8}, {1000, 2}, {1000, 8}, {37, 5}, {5000, 3}, {64, 1}, {200, 8}};
    for (int round = 0; round < 3; round++) {
        for (const auto &c : cases) {
            expectEveryItemOnce(c.count, c.threads);
        }
    }
}

// An item's exception reaches the caller once every thread has left the
// work, and the threads serve the next call as before.
TEST(ParallelForConcurrent, RethrowsAnItemsExceptionAndServesTheNextCall) {
    for (int round = 0; round < 20; round++) {
        std::atomic<int> inside(0);
        try {
            parallelFor(100, 6, [&](std::size_t i, std::size_t) {
                inside++;
                if (i == 7) {
                    inside--;
                    throw std::runtime_error("item 7");
                }
                std::this_thread::yield();
                inside--;
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "item 7");
        }
        // No item of the failed call is still running.
        EXPECT_EQ(inside.load(), 0);
        expectEveryItemOnce(50, 6);
    }
}

// A call from an item, or from another thread while the threads serve a
// call, runs in its own thread, whole; an item that waits for all items
// before it (as the appending of the score calculator's parts does) still
// finishes there.
TEST(ParallelForConcurrent, CallsMadeWhileServingAnotherRunWhole) {
    std::atomic<int> innerItems(0);
    std::atomic<int> waitedFor(0);
    parallelFor(8, 8, [&](std::size_t, std::size_t) {
        const std::size_t count = 5;
        std::mutex mutex;
        std::condition_variable done;
        std::size_t finished = 0;
        parallelFor(count + 1, 4, [&](std::size_t j, std::size_t) {
            std::unique_lock<std::mutex> lock(mutex);
            if (j < count) {
                finished++;
                innerItems++;
                done.notify_all();
            } else {
                done.wait(lock, [&]() { return finished == count; });
                waitedFor++;
            }
        });
    });
    EXPECT_EQ(innerItems.load(), 8 * 5);
    EXPECT_EQ(waitedFor.load(), 8);

    std::vector<std::thread> callers;
    for (int c = 0; c < 4; c++) {
        callers.emplace_back([]() {
            for (int round = 0; round < 20; round++) {
                expectEveryItemOnce(300, 8);
            }
        });
    }
    for (std::thread &caller : callers) {
        caller.join();
    }
}

// Threads started ahead of the calls, while another thread makes calls,
// serve calls of fewer and of more threads than were started; the threads
// beyond a call's number take none of its items.
TEST(ParallelForConcurrent, ThreadsStartedAheadServeCallsOfAnySize) {
    std::thread caller([]() {
        for (int round = 0; round < 20; round++) {
            expectEveryItemOnce(100, 4);
        }
    });
    datastructures::startHelperThreads(10);
    datastructures::startHelperThreads(3);
    caller.join();
    const struct {
        std::size_t count;
        int threads;
    } cases[] = {{500, 2}, {500, 10}, {7, 10}, {1000, 14}, {300, 1}};
    for (int round = 0; round < 3; round++) {
        for (const auto &c : cases) {
            expectEveryItemOnce(c.count, c.threads);
        }
    }
}

