#include "datastructures/ParallelFor.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace datastructures {

namespace {

// Whether this thread is taking items of a call: a call made from an item
// runs in this thread alone.
thread_local bool taking = false;

void take(ParallelJob &job, std::size_t t) {
    const bool outer = taking;
    taking = true;
    job.take(t);
    taking = outer;
}

// The helper threads, started when a call first needs them and then kept:
// a run of the score calculator has a few dozen parallel steps, and
// starting threads for each cost more than most of the steps themselves.
class HelperThreads {
public:
    HelperThreads() = default;
    HelperThreads(const HelperThreads &) = delete;
    HelperThreads &operator=(const HelperThreads &) = delete;

    ~HelperThreads() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread &thread : threads) {
            thread.join();
        }
    }

    // False when the threads serve another call.
    bool run(ParallelJob &job) {
        std::unique_lock<std::mutex> serve(serving, std::try_to_lock);
        if (!serve.owns_lock()) {
            return false;
        }
        if (!start(job.helpers)) {
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            current = &job;
            open = true;
            generation++;
        }
        wake.notify_all();
        take(job, 0);
        // Helpers that have not joined by now find nothing left to take;
        // they are not waited for, and no longer let in.
        std::unique_lock<std::mutex> lock(mutex);
        open = false;
        left.wait(lock, [this]() { return inside == 0; });
        current = nullptr;
        return true;
    }

private:
    // Starts threads up to `helpers`; false when none could be started for
    // the job.
    bool start(std::size_t helpers) {
        while (threads.size() < helpers) {
            std::uint64_t seen;
            {
                std::lock_guard<std::mutex> lock(mutex);
                seen = generation;
            }
            const std::size_t id = threads.size() + 1;
            try {
                threads.emplace_back([this, id, seen]() { help(id, seen); });
            } catch (...) {
                if (threads.empty()) {
                    return false;
                }
                break;
            }
        }
        return true;
    }

    // Thread `id` joins every call that wants it, until the process ends.
    void help(std::size_t id, std::uint64_t seen) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&]() { return stopping || generation != seen; });
            if (stopping) {
                return;
            }
            seen = generation;
            if (current == nullptr || !open || id > current->helpers) {
                continue;
            }
            ParallelJob &job = *current;
            inside++;
            lock.unlock();
            take(job, id);
            lock.lock();
            if (--inside == 0 && !open) {
                left.notify_all();
            }
        }
    }

    // Held by the call the threads serve.
    std::mutex serving;
    // Guards what follows.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable left;
    ParallelJob *current = nullptr;
    // Whether helpers may still join the current call.
    bool open = false;
    // Counts the calls posted; a helper joins each at most once.
    std::uint64_t generation = 0;
    // The helpers inside the current call.
    std::size_t inside = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
};

HelperThreads &helperThreads() {
    static HelperThreads threads;
    return threads;
}

} // namespace

void runParallelJob(ParallelJob &job) {
    if (taking || !helperThreads().run(job)) {
        take(job, 0);
    }
}

} // namespace datastructures
