#include "fileio/WholeFile.h"

#include "datastructures/ParallelFor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <stdexcept>

namespace fileio {

using datastructures::LargeVector;

namespace {

// Files are read in runs of this many bytes.
const std::size_t textRun = std::size_t(1) << 16;

std::runtime_error readError(const std::string &fileName, const std::string &role) {
    return std::runtime_error("Could not read the " + role + ": '" + fileName + "'");
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    const int fd;
};

// The `size` bytes of a regular file, read by up to `threads` threads side by
// side. False when a read fails or the file is no longer `size` bytes long.
bool readSideBySide(int fd, std::size_t size, int threads, LargeVector<char> &text) {
    // Each thread writes its own runs.
    LargeVector<char> buffer;
    buffer.resizeUnset(size);
    std::atomic<bool> whole(true);
    datastructures::parallelFor((size + textRun - 1) / textRun, threads, [&](std::size_t run, std::size_t) {
        std::size_t at = run * textRun;
        const std::size_t end = std::min(size, at + textRun);
        while (at < end && whole) {
            const ssize_t got = ::pread(fd, buffer.data() + at, end - at, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                whole = false;
                return;
            }
            at += static_cast<std::size_t>(got);
        }
    });
    // A file that grew meanwhile is not whole either.
    char more;
    if (whole && ::pread(fd, &more, 1, static_cast<off_t>(size)) != 0) {
        whole = false;
    }
    if (whole) {
        text = std::move(buffer);
    }
    return whole;
}

// The text that `read(buffer, room)` gives, call after call, until it gives
// 0 (the end) or less than 0 (a read error: false).
template <class Read> bool readToEnd(LargeVector<char> &text, Read &&read) {
    text.clear();
    std::size_t used = 0;
    for (;;) {
        if (used == text.size()) {
            // The reads fill it.
            text.resizeUnset(std::max<std::size_t>(4096, text.size() * 2));
        }
        const std::ptrdiff_t got = read(text.data() + used, text.size() - used);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    // The room beyond stays unused: memory that was never written.
    text.truncate(used);
    return true;
}

// The descriptor's text from where it stands to its end, read in turn.
bool readInTurn(int fd, LargeVector<char> &text) {
    return readToEnd(text, [fd](char *buffer, std::size_t room) -> std::ptrdiff_t {
        for (;;) {
            const ssize_t got = ::read(fd, buffer, room);
            if (got >= 0 || errno != EINTR) {
                return got;
            }
        }
    });
}

} // namespace

LargeVector<char> readWholeFile(const std::string &fileName, const std::string &role, int threads) {
    Descriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        throw std::runtime_error("Could not open the " + role + ": '" + fileName + "'");
    }
    LargeVector<char> text;
    struct stat info;
    const bool regular = ::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    if (regular && readSideBySide(file.fd, static_cast<std::size_t>(info.st_size), threads, text)) {
        return text;
    }
    // A regular file that changed while it was read side by side is read
    // again from its start, in turn, as every other file is read.
    if ((regular && ::lseek(file.fd, 0, SEEK_SET) != 0) || !readInTurn(file.fd, text)) {
        throw readError(fileName, role);
    }
    return text;
}

LargeVector<char> readWholeStream(std::istream &in, const std::string &fileName, const std::string &role) {
    LargeVector<char> text;
    readToEnd(text, [&in](char *buffer, std::size_t room) -> std::ptrdiff_t {
        in.read(buffer, static_cast<std::streamsize>(room));
        return in.gcount();
    });
    // A read error (not the end of the stream) would otherwise pass for a
    // shorter text.
    if (in.bad()) {
        throw readError(fileName, role);
    }
    return text;
}

} // namespace fileio
