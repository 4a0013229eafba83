#ifndef BNSL_SEARCH_PROGRAM_FILEPATHS_H
#define BNSL_SEARCH_PROGRAM_FILEPATHS_H

// How the programs read the file names the user gives: a path's directory
// and last component, the path with its directory resolved, and where a name
// leads once its symbolic links are followed, also before the file they lead
// to exists, and when it stands for a descriptor the process holds open
// (/dev/stdout and its kin).

#include <string>
#include <utility>

namespace conventions {

// Decimal digits without a leading 0 (or 0 itself), at most ten of them:
// the form of the numbers in names, a descriptor's or a snapshot's.
bool isPlainNumber(const std::string &text);

// A path split into its directory ("." when it names none) and its last
// component.
std::pair<std::string, std::string> splitPath(const std::string &path);

// The canonical path of an existing file (links, "." and ".." resolved);
// empty when it does not resolve.
std::string realPath(const std::string &path);

// The path with its directory resolved (links, "." and ".."), its last
// component as given; the path itself when the directory does not resolve.
std::string resolvedPath(const std::string &path);

// Where a name leads.
struct NameTarget {
    // The path a file is created at or replaced: the name with the symbolic
    // links of its last component followed one by one, as the system follows
    // them when it creates a file through a link (the shell's `>`), also when
    // the file they lead to does not exist yet. The name itself when it is no
    // link.
    std::string path;
    // The descriptor the name stands for (/dev/stdout, /dev/stderr,
    // /dev/fd/N, /proc/self/fd/N, or a link to one of them), else -1. Such a
    // name is no file of its own: what goes to it is written through the
    // descriptor.
    int descriptor = -1;
    // Why the name leads nowhere a file can be written: a loop of links
    // (ELOOP), a name too long (ENAMETOOLONG), a name in the descriptor
    // directory that is no descriptor's number (EBADF); else 0.
    int error = 0;
};

NameTarget followLinks(const std::string &name);

} // namespace conventions

#endif
