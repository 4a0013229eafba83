#include "search/program/SignalCleanup.h"

#include <csignal>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace conventions {

namespace {

const int SLOTS = 32;
const std::size_t PATH_SIZE = 4096;

struct Entry {
    char path[PATH_SIZE];
    volatile sig_atomic_t isDirectory;
    volatile sig_atomic_t used;
};

Entry entries[SLOTS];
bool handlersInstalled = false;
const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: open, getdents64, unlinkat, rmdir, unlink,
// close, sigaction, raise.
void removeDirectory(const char *path) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) {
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
                    unlinkat(fd, name, 0);
                }
                offset += length;
            }
        }
        close(fd);
    }
    rmdir(path);
}

void onSignal(int signal) {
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
    raise(signal);
}

void installHandlers() {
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

} // namespace

int registerPathForCleanup(const std::string &path, bool isDirectory) {
    if (path.size() >= PATH_SIZE) {
        return -1;
    }
    CleanupSignalsBlocked block;
    if (!handlersInstalled) {
        installHandlers();
    }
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
