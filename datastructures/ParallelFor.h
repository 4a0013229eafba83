#ifndef BNSL_DATASTRUCTURES_PARALLELFOR_H
#define BNSL_DATASTRUCTURES_PARALLELFOR_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <utility>
#include <vector>

namespace datastructures {

// The number of threads parallelFor uses for `count` items.
inline std::size_t parallelThreads(std::size_t count, int threads) {
    return std::max<std::size_t>(1, std::min<std::size_t>(count, threads > 1 ? static_cast<std::size_t>(threads) : 1));
}

// One call of parallelFor as the threads that help with it see it.
class ParallelJob {
public:
    ParallelJob(std::size_t count, std::size_t helpers)
        : count(count), helpers(helpers), next(0), failed(false), failures(helpers + 1) {}
    virtual ~ParallelJob() = default;

    // Takes items until none is left or a call failed; thread t's first
    // exception is kept for the caller.
    void take(std::size_t t) {
        try {
            for (std::size_t i = next++; i < count && !failed; i = next++) {
                call(i, t);
            }
        } catch (...) {
            failures[t] = std::current_exception();
            failed = true;
        }
    }

    // Stops the items not yet begun.
    void fail() { failed = true; }

    // Rethrows the exception of the lowest thread that had one.
    void rethrow() const {
        for (const std::exception_ptr &failure : failures) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
    }

    const std::size_t count;
    // Threads 1 to helpers help; the calling thread is thread 0.
    const std::size_t helpers;

private:
    virtual void call(std::size_t i, std::size_t t) = 0;

    std::atomic<std::size_t> next;
    std::atomic<bool> failed;
    std::vector<std::exception_ptr> failures;
};

// Runs the job with the calling thread and job.helpers threads that are kept
// for the whole process and serve every call in turn; returns once none of
// them is inside the job any more. A call made while the threads serve
// another (from one of its items, or from another thread) runs its items in
// the calling thread alone.
void runParallelJob(ParallelJob &job);

// Starts, without waiting for them, the threads that calls of up to
// `threads` threads (the calling one among them) are served by, so that
// their start overlaps the caller's work up to its first such call.
void startHelperThreads(int threads);

// Calls work(i, t) for every i in [0, count), spread over up to `threads`
// threads (the calling one among them, t = 0; the others t = 1, 2, ...) that
// take the next i as they become free. The first exception of any call is
// rethrown here once all threads have left the work; the calls not yet begun
// are then skipped.
template <class Work> void parallelFor(std::size_t count, int threads, Work &&work) {
    const std::size_t helpers = parallelThreads(count, threads) - 1;
    if (helpers == 0) {
        for (std::size_t i = 0; i < count; i++) {
            work(i, std::size_t(0));
        }
        return;
    }
    class Job : public ParallelJob {
    public:
        Job(std::size_t count, std::size_t helpers, Work &work) : ParallelJob(count, helpers), work(work) {}

    private:
        void call(std::size_t i, std::size_t t) override { work(i, t); }
        Work &work;
    };
    Job job(count, helpers, work);
    runParallelJob(job);
    job.rethrow();
}

} // namespace datastructures

#endif
