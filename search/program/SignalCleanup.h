#ifndef BNSL_SEARCH_PROGRAM_SIGNALCLEANUP_H
#define BNSL_SEARCH_PROGRAM_SIGNALCLEANUP_H

// Work files and unfinished output files are removed when a run ends, also
// on an error. This removes them when the run is interrupted too: paths
// registered here are deleted by a handler of every signal whose default
// action ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE when
// standard output is read by a program that stopped reading, SIGXCPU, timers,
// SIGUSR1, the real-time signals, faults sent by kill, ...), which then lets
// the signal end the process as it would have: by the same signal, with a
// core dump where that is its default.
//
// The handler does its work in one thread only, the thread that installed it
// (the program's main thread): a signal taken by any other thread is passed on
// to that thread. Such a thread carries on, except after a fault of its own or
// a signal it sent itself (abort()): it then waits for the process to end.
// Paths are registered and unregistered by the cleanup thread, with
// the signals held back meanwhile, so the handler never sees a half-written
// entry. Other threads may go on creating files in a registered directory
// while the handler runs; it empties the directory until it can remove it,
// and once it is gone nothing can be created in it.

#include <csignal>
#include <string>

namespace conventions {

// Installs the handler in the calling thread (the thread that will do the
// cleanup). Done by runMain before a program's body runs, else by the first
// registration. An ignored signal (nohup, trap '' QUIT), a handler of the
// caller's own or of a sanitizer is left in place, and so is a signal mask
// the process started with.
void installCleanupHandlers();

// Registers a path for removal on interruption: a directory is emptied (one
// level) and removed, a file is removed. Returns a slot for unregisterPath,
// or -1 when every slot is taken (the path is then only removed normally).
int registerPathForCleanup(const std::string &path, bool isDirectory);
void unregisterPath(int slot);

// Empties a directory (one level) and removes it; when other threads create
// files in it meanwhile, it empties it again until it is gone. Safe to call
// from a signal handler.
void removeDirectory(const char *path);

// Holds those signals back in this thread while it exists, so
// that a path can be created and registered (or removed and unregistered)
// with no signal in between.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked();
    ~CleanupSignalsBlocked();
    CleanupSignalsBlocked(const CleanupSignalsBlocked &) = delete;
    CleanupSignalsBlocked &operator=(const CleanupSignalsBlocked &) = delete;

private:
    sigset_t previous;
};

} // namespace conventions

#endif
