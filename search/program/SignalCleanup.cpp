#include "search/program/SignalCleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace conventions {

namespace {

const int SLOTS = 32;
const std::size_t PATH_SIZE = 4096;
// Passes over a directory whose files keep coming back; each pass removes
// what others created since the last, so a few suffice in practice.
const int MAX_PASSES = 10000;

struct Entry {
    char path[PATH_SIZE];
    volatile sig_atomic_t isDirectory;
    volatile sig_atomic_t used;
};

Entry entries[SLOTS];
bool handlersInstalled = false;
// The thread that does the cleanup.
pthread_t cleanupThread;
// Set by the cleanup thread when it begins the cleanup, after which it ends
// the process itself; read by other threads from their handlers.
std::atomic<int> cleanupBegun(0);
static_assert(ATOMIC_INT_LOCK_FREE == 2, "a lock-free flag, safe in a signal handler");
// How long a thread that cannot go on waits for the cleanup thread to begin,
// in milliseconds. It takes the forwarded signal at once unless it holds the
// signals back for a moment; but it may wait for a lock the stopped thread
// holds (a fault inside the memory allocator), and then the process ends
// without the cleanup rather than hang.
const int BEGIN_WAIT_MS = 10000;

// Every signal whose default action ends the process and that can be caught:
// the asynchronous ones (a terminal, kill, a resource limit, a timer, a
// reader that stopped reading standard output), the real-time ones the C
// library leaves to programs, and the faults, which a run can also get from
// kill. SIGXFSZ is the exception: runMain ignores it, so that a write beyond
// the file-size limit fails with an error that removes the files as every
// error does.
const int FIXED_SIGNALS[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1,
    SIGUSR2, SIGXCPU, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
    SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,  SIGABRT, SIGTRAP, SIGSYS,
};
const int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};

sigset_t cleanupSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : FIXED_SIGNALS) {
        sigaddset(&set, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; signal++) {
        sigaddset(&set, signal);
    }
    return set;
}

// Removes the entries of a directory (one level). Returns false when it found
// entries but could remove none of them. Only async-signal-safe calls.
bool emptyDirectory(const char *path) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool found = false;
    bool removed = false;
    char buffer[8192];
    for (;;) {
        long read = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (read <= 0) {
            break;
        }
        for (long offset = 0; offset < read;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
            unsigned short length;
            std::memcpy(&length, buffer + offset + 16, sizeof length);
            const char *name = buffer + offset + 19;
            if (!(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))) {
                found = true;
                if (unlinkat(fd, name, 0) == 0) {
                    removed = true;
                }
            }
            offset += length;
        }
    }
    close(fd);
    return removed || !found;
}

// Lets the signal end the process as it would have without the handler (with
// a core dump where that is its default): it is held back until the handler
// returns.
void endBySignal(int signal) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

// Whether the thread that took the signal cannot carry on: a fault of its own
// (returning would run the faulting instruction again), or a signal it sent
// itself (abort(), raise()), after which it must not go on as if nothing
// happened.
bool cannotCarryOn(int signal, const siginfo_t *info) {
    if (info->si_code == SI_TKILL && info->si_pid == getpid()) {
        return true;
    }
    for (int fault : FAULT_SIGNALS) {
        if (signal == fault) {
            return info->si_code > 0; // raised by the system, not sent by kill
        }
    }
    return false;
}

void onSignal(int signal, siginfo_t *info, void *) {
    const int savedErrno = errno;
    if (!pthread_equal(pthread_self(), cleanupThread)) {
        // The cleanup thread takes the signal as soon as it does not hold it
        // back; this thread carries on until the process ends, unless it
        // cannot.
        pthread_kill(cleanupThread, signal);
        if (cannotCarryOn(signal, info)) {
            // Once the cleanup has begun, the cleanup thread ends the process.
            const struct timespec millisecond = {0, 1000000};
            int waited = 0;
            while (cleanupBegun.load() != 0 || waited < BEGIN_WAIT_MS) {
                nanosleep(&millisecond, nullptr);
                if (waited < BEGIN_WAIT_MS) {
                    waited++;
                }
            }
            endBySignal(signal);
        }
        errno = savedErrno;
        return;
    }
    cleanupBegun.store(1);
    for (int i = 0; i < SLOTS; i++) {
        if (entries[i].used) {
            if (entries[i].isDirectory) {
                removeDirectory(entries[i].path);
            } else {
                unlink(entries[i].path);
            }
            entries[i].used = 0;
        }
    }
    endBySignal(signal);
    errno = savedErrno;
}

} // namespace

void removeDirectory(const char *path) {
    for (int pass = 0; pass < MAX_PASSES; pass++) {
        const bool progress = emptyDirectory(path);
        if (rmdir(path) == 0) {
            return;
        }
        // Not empty: another thread created a file after the pass; once the
        // directory is gone nothing more can be created in it.
        if ((errno != ENOTEMPTY && errno != EEXIST) || !progress) {
            return;
        }
    }
}

void installCleanupHandlers() {
    CleanupSignalsBlocked block;
    if (handlersInstalled) {
        return;
    }
    cleanupThread = pthread_self();
    const sigset_t signals = cleanupSignalSet();
    for (int signal = 1; signal < NSIG; signal++) {
        if (sigismember(&signals, signal) != 1) {
            continue;
        }
        struct sigaction current;
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
            // Keep an ignored signal ignored (nohup, trap '' QUIT) and a
            // handler of someone else's: the caller's, or a sanitizer's,
            // which reports a fault itself.
            continue;
        }
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = onSignal;
        action.sa_flags = SA_SIGINFO;
        action.sa_mask = signals;
        sigaction(signal, &action, nullptr);
    }
    handlersInstalled = true;
}

int registerPathForCleanup(const std::string &path, bool isDirectory) {
    if (path.size() >= PATH_SIZE) {
        return -1;
    }
    CleanupSignalsBlocked block;
    installCleanupHandlers();
    for (int i = 0; i < SLOTS; i++) {
        if (!entries[i].used) {
            std::memcpy(entries[i].path, path.c_str(), path.size() + 1);
            entries[i].isDirectory = isDirectory ? 1 : 0;
            entries[i].used = 1;
            return i;
        }
    }
    return -1;
}

void unregisterPath(int slot) {
    if (slot < 0 || slot >= SLOTS) {
        return;
    }
    CleanupSignalsBlocked block;
    entries[slot].used = 0;
}

CleanupSignalsBlocked::CleanupSignalsBlocked() {
    const sigset_t set = cleanupSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, &previous);
}

CleanupSignalsBlocked::~CleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

} // namespace conventions
