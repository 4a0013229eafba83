#ifndef BNSL_SEARCH_PROGRAM_SIGNALCLEANUP_H
#define BNSL_SEARCH_PROGRAM_SIGNALCLEANUP_H

// Work files and unfinished output files are removed when a run ends, also
// on an error. This removes them when the run is interrupted too: paths
// registered here are deleted by a handler of SIGINT, SIGTERM and SIGHUP,
// which then lets the signal end the process as it would have.

#include <csignal>
#include <string>

namespace conventions {

// Registers a path for removal on interruption: a directory is emptied (one
// level) and removed, a file is removed. Returns a slot for unregisterPath,
// or -1 when every slot is taken (the path is then only removed normally).
int registerPathForCleanup(const std::string &path, bool isDirectory);
void unregisterPath(int slot);

// Holds SIGINT, SIGTERM and SIGHUP back in this thread while it exists, so
// that a path can be created and registered with no signal in between.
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
