#include "search/program/SignalCleanup.h"

#include <cerrno>
#include <csignal>
#include <cstring>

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
// SIGPIPE too: a run whose standard output goes to a reader that stopped
// (`| head`) ends by it, quietly as before, but without leaving its files.
const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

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

void onSignal(int signal) {
    const int savedErrno = errno;
    if (!pthread_equal(pthread_self(), cleanupThread)) {
        // The cleanup thread takes the signal as soon as it does not hold it
        // back; this thread carries on until the process ends.
        pthread_kill(cleanupThread, signal);
        errno = savedErrno;
        return;
    }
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
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // Held back until the handler returns; then it ends the process.
    raise(signal);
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
    for (int signal : SIGNALS) {
        struct sigaction current;
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
            continue; // keep an ignored signal ignored (nohup) and a caller's own handler
        }
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        for (int other : SIGNALS) {
            sigaddset(&action.sa_mask, other);
        }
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
    sigset_t set;
    sigemptyset(&set);
    for (int signal : SIGNALS) {
        sigaddset(&set, signal);
    }
    pthread_sigmask(SIG_BLOCK, &set, &previous);
}

CleanupSignalsBlocked::~CleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

} // namespace conventions
