#include "search/program/FilePaths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace conventions {

namespace {

// The system's limit on the links followed in one name.
const int MAX_LINKS = 40;

} // namespace

bool isPlainNumber(const std::string &text) {
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::pair<std::string, std::string> splitPath(const std::string &path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string realPath(const std::string &path) {
    char *resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return "";
    }
    std::string result = resolved;
    std::free(resolved);
    return result;
}

std::string resolvedPath(const std::string &path) {
    const std::pair<std::string, std::string> parts = splitPath(path);
    const std::string directory = realPath(parts.first);
    if (directory.empty()) {
        return path;
    }
    return (directory == "/" ? "" : directory) + "/" + parts.second;
}

NameTarget followLinks(const std::string &name) {
    NameTarget target;
    target.path = name;
    // The process's descriptor directory (/proc/<pid>/fd), which /dev/fd and
    // /proc/self/fd lead to. Its entries look like links to the open files,
    // but they stand for the descriptors: a file opened through one has an
    // offset of its own, and a pipe or a socket may not open at all.
    const std::string descriptors = realPath("/proc/self/fd");
    for (int links = 0;; links++) {
        const std::pair<std::string, std::string> parts = splitPath(target.path);
        if (!descriptors.empty() && realPath(parts.first) == descriptors) {
            // Nothing can be made there: a name that is no open descriptor's
            // is refused when the descriptor is looked at.
            const long number = isPlainNumber(parts.second) ? std::strtol(parts.second.c_str(), nullptr, 10) : -1;
            if (number < 0 || number > INT_MAX) {
                target.error = EBADF;
            } else {
                target.descriptor = static_cast<int>(number);
            }
            return target;
        }
        if (links == MAX_LINKS) {
            target.error = ELOOP;
            return target;
        }
        std::vector<char> buffer(PATH_MAX);
        const ssize_t length = readlink(target.path.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            // EINVAL: no link; ENOENT: nothing there yet (or a missing
            // directory, which the caller finds when it looks there).
            if (errno != EINVAL && errno != ENOENT) {
                target.error = errno;
            }
            return target;
        }
        const std::string link(buffer.data(), static_cast<std::size_t>(length));
        if (!link.empty() && link[0] == '/') {
            target.path = link;
        } else {
            // Relative to the directory that holds the link.
            target.path = (parts.first == "/" ? "" : parts.first) + "/" + link;
        }
    }
}

} // namespace conventions
