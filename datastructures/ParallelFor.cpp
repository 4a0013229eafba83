#include "datastructures/ParallelFor.h"


#include <condition_variable>
#include <cstdint>
#include <cstdlib>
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

// Waits a little, without giving up the processor.
inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The helper threads, started when a call first needs them and then kept:
// a run of the score calculator has a few dozen parallel steps, and
// starting threads for each cost more than most of the steps themselves.
// A call is posted in one word that the helpers watch: they join it while
// it is open, and the caller, once it has taken its share, closes it and
// waits only for those that joined. Helpers watch the word for a short
// while after a call (the next step usually follows at once) and then sleep.
// They end with the process: waking and joining them at its end would cost
// more than a millisecond of every run.
class HelperThreads {
public:
    HelperThreads() = default;
    HelperThreads(const HelperThreads &) = delete;
    HelperThreads &operator=(const HelperThreads &) = delete;

    // Sees that there are (or soon will be) `helpers` threads.
    void prepare(std::size_t helpers) { start(helpers); }

    // False when the threads serve another call.
    bool run(ParallelJob &job) {
        std::unique_lock<std::mutex> serve(serving, std::try_to_lock);
        if (!serve.owns_lock()) {
            return false;
        }
        start(job.helpers);
        current.store(&job);
        left.store(0);
        const std::uint64_t generation = (word.load() >> 32) + 1;
        word.store(generation << 32);
        if (sleepers.load() > 0) {
            std::lock_guard<std::mutex> lock(mutex);
            wake.notify_all();
        }
        take(job, 0);
        const std::uint64_t joined = word.fetch_or(closed) & countMask;
        for (int spin = 0; spin < 4096 && left.load() != joined; spin++) {
            pause();
        }
        if (left.load() != joined) {
            std::unique_lock<std::mutex> lock(mutex);
            callerWaits.store(true);
            settled.wait(lock, [&]() { return left.load() == joined; });
            callerWaits.store(false);
        }
        current.store(nullptr);
        return true;
    }

private:
    static constexpr std::uint64_t closed = std::uint64_t(1) << 31;
    static constexpr std::uint64_t countMask = closed - 1;

    // Sees that there are (or soon will be) `helpers` threads: one thread
    // is started here and starts the others, so that the caller need not
    // wait for them.
    void start(std::size_t helpers) {
        std::size_t from;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (planned >= helpers) {
                return;
            }
            from = planned + 1;
            planned = helpers;
        }
        try {
            std::thread([this, from, helpers]() { startFrom(from, helpers); }).detach();
        } catch (...) {
            // Those there are serve the call, or none, and the caller alone
            // (unless a later call has planned more meanwhile).
            std::lock_guard<std::mutex> lock(mutex);
            if (planned == helpers) {
                planned = from - 1;
            }
        }
    }

    // Thread `from` starts threads from + 1 to `to`, then helps.
    void startFrom(std::size_t from, std::size_t to) {
        for (std::size_t id = from + 1; id <= to; id++) {
            try {
                std::thread([this, id]() { help(id); }).detach();
            } catch (...) {
                break;
            }
        }
        help(from);
    }

    // Thread `id` joins every call posted while it watches, until the
    // process ends.
    void help(std::size_t id) {
        // The C library gives each thread its own pool of memory at its
        // first allocation: made here, while the thread has nothing else to
        // do, instead of in its first item.
        std::free(std::malloc(1));
        std::uint64_t seen = 0;
        for (;;) {
            std::uint64_t now = word.load();
            const std::uint64_t generation = now >> 32;
            if (generation != seen) {
                if ((now & closed) != 0) {
                    seen = generation;
                } else if (word.compare_exchange_weak(now, now + 1)) {
                    seen = generation;
                    ParallelJob *job = current.load();
                    if (id <= job->helpers) {
                        take(*job, id);
                    }
                    left.fetch_add(1);
                    if (callerWaits.load()) {
                        std::lock_guard<std::mutex> lock(mutex);
                        settled.notify_all();
                    }
                }
                continue;
            }
            watch(seen);
        }
    }

    // Waits until a call after `seen` is posted.
    void watch(std::uint64_t seen) {
        auto posted = [&]() { return (word.load() >> 32) != seen; };
        for (int spin = 0; spin < 2048; spin++) {
            if (posted()) {
                return;
            }
            pause();
        }
        for (int round = 0; round < 64; round++) {
            if (posted()) {
                return;
            }
            std::this_thread::yield();
        }
        std::unique_lock<std::mutex> lock(mutex);
        sleepers.fetch_add(1);
        wake.wait(lock, posted);
        sleepers.fetch_sub(1);
    }

    // Held by the call the threads serve.
    std::mutex serving;
    // The posted call: its number (upper half), whether it is closed, and
    // how many helpers joined it.
    std::atomic<std::uint64_t> word{closed};
    std::atomic<ParallelJob *> current{nullptr};
    // The helpers that joined the current call and left it again.
    std::atomic<std::uint64_t> left{0};
    std::atomic<bool> callerWaits{false};
    std::atomic<int> sleepers{0};
    // Guards what follows and the sleeping of helpers and caller.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable settled;
    // Thread ids given out so far.
    std::size_t planned = 0;
};

// Made once and never destroyed (see above).
HelperThreads &helperThreads() {
    static HelperThreads *threads = new HelperThreads;
    return *threads;
}

} // namespace

void startHelperThreads(int threads) {
    if (threads > 1) {
        helperThreads().prepare(static_cast<std::size_t>(threads) - 1);
    }
}

void runParallelJob(ParallelJob &job) {
    if (taking || !helperThreads().run(job)) {
        take(job, 0);
    }
}

} // namespace datastructures
