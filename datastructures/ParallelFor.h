#ifndef BNSL_DATASTRUCTURES_PARALLELFOR_H
#define BNSL_DATASTRUCTURES_PARALLELFOR_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace datastructures {

// The number of threads parallelFor starts for `count` items.
inline std::size_t parallelThreads(std::size_t count, int threads) {
    return std::max<std::size_t>(1, std::min<std::size_t>(count, threads > 1 ? static_cast<std::size_t>(threads) : 1));
}

// Calls work(i, t) for every i in [0, count), spread over up to `threads`
// threads (the calling one among them, t = 0; the others t = 1, 2, ...) that
// take the next i as they become free. The first exception of any call is
// rethrown here once all threads have stopped; the calls not yet begun are
// then skipped.
template <class Work> void parallelFor(std::size_t count, int threads, Work &&work) {
    const std::size_t helpers = parallelThreads(count, threads) - 1;
    if (helpers == 0) {
        for (std::size_t i = 0; i < count; i++) {
            work(i, std::size_t(0));
        }
        return;
    }
    std::atomic<std::size_t> next(0);
    std::atomic<bool> failed(false);
    std::vector<std::exception_ptr> failures(helpers + 1);
    auto run = [&](std::size_t t) {
        try {
            for (std::size_t i = next++; i < count && !failed; i = next++) {
                work(i, t);
            }
        } catch (...) {
            failures[t] = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> started;
    try {
        for (std::size_t t = 1; t <= helpers; t++) {
            started.emplace_back(run, t);
        }
    } catch (...) {
        failed = true;
        for (std::thread &thread : started) {
            thread.join();
        }
        throw;
    }
    run(0);
    for (std::thread &thread : started) {
        thread.join();
    }
    for (const std::exception_ptr &failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

} // namespace datastructures

#endif
