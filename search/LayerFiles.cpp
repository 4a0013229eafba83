/*
 * Writes, reads and merges the sorted files of node records. A RecordWriter fills a 64 KiB buffer,
 * starting with the header and putting the class information before the first record only, and
 * writes it out whenever the next record might not fit. A TempFile reads a file back through its
 * own buffer, checking the header and every record's block count. getNext takes records from a
 * priority queue of readers in set order, so each set's copies come out together. mergeRuns keeps
 * the lowest g of each set. externalMemoryMerge first merges groups of runs until at most fanIn
 * are left.
 */
#include "search/LayerFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

std::string getLayerFilename(int layer) { return "layer_" + std::to_string(layer); }

std::string getTempFilename(int layer, int index) {
    return "layer_" + std::to_string(layer) + "_temp_" + std::to_string(index);
}

std::string workFilePath(const std::string &directory, const std::string &name) {
    // An empty directory leaves the name relative to the working directory.
    return directory.empty() ? name : directory + "/" + name;
}

namespace {

// The header of every file: what Boost's binary archive writes first (the
// signature's length and text, the archive library version of Boost 1.74,
// the sizes of int, long, float and double, and the int 1).
struct Header {
    // 8 bytes of length, 22 of signature, 2 of version, 4 of sizes and 4 of probe: exactly 40.
    char bytes[40];
    Header() {
        char *at = bytes;
        const char signature[] = "serialization::archive";
        const std::uint64_t length = sizeof signature - 1;
        std::memcpy(at, &length, 8);
        at += 8;
        std::memcpy(at, signature, length);
        at += length;
        const std::uint16_t libraryVersion = 18;
        std::memcpy(at, &libraryVersion, 2);
        at += 2;
        *at++ = static_cast<char>(sizeof(int));
        *at++ = static_cast<char>(sizeof(long));
        *at++ = static_cast<char>(sizeof(float));
        *at++ = static_cast<char>(sizeof(double));
        // Written in the machine's byte order, so a file from a machine of the other byte order
        // fails the whole-header comparison.
        const std::int32_t probe = 1;
        std::memcpy(at, &probe, 4);
    }
};
// Built once; the writer copies it and the reader compares against it.
const Header header;

// Before the first set of a file: the tracking byte and the class version.
const char classInformation[5] = {0, 0, 0, 0, 0};

// The largest record (g, leaf, class information, two counts and four blocks) is 4 + 1 + 5 + 8 + 8
// + 32 = 58 bytes, far below either buffer.
const std::size_t writeBufferSize = 1 << 16;
const std::size_t readBufferSize = 1 << 16;
// g, leaf, class information, bit count, block count and the blocks.
const std::size_t maxRecordSize = 4 + 1 + sizeof classInformation + 8 + 8 + 8 * maxRecordWords;

template <class T>
char *put(char *at, const T &value) {
    std::memcpy(at, &value, sizeof value);
    return at + sizeof value;
}

} // namespace

RecordWriter::RecordWriter(const std::string &path, std::size_t n)
    : filePath(path), fd(-1), bits(n), blocks((n + 63) / 64), buffer(new char[writeBufferSize]) {
    if (blocks > maxRecordWords) {
        throw std::logic_error("RecordWriter: sets of more than 256 variables");
    }
    // Retried while a signal interrupts the open.
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        fail();
    }
    // The header goes into the buffer, so even a file closed with no records holds it.
    std::memcpy(buffer.get(), header.bytes, sizeof header.bytes);
    used = sizeof header.bytes;
}

RecordWriter::~RecordWriter() {
    if (fd >= 0) {
        ::close(fd);
    }
}

void RecordWriter::fail() {
    throw std::runtime_error("Could not write the work file: '" + filePath + "'");
}

void RecordWriter::flush() {
    const char *at = buffer.get();
    std::size_t left = used;
    // A short write leaves the rest for the next turn; a return of 0 counts as failure so the loop
    // cannot spin.
    while (left > 0) {
        const ssize_t written = ::write(fd, at, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            fail();
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    used = 0;
}

void RecordWriter::write(float g, std::uint8_t leaf, const std::uint64_t *words) {
    // Checked against the largest record, not this one, so the copy below never passes the
    // buffer's end.
    if (used + maxRecordSize > writeBufferSize) {
        flush();
    }
    char *at = buffer.get() + used;
    at = put(at, g);
    at = put(at, leaf);
    if (first) {
        std::memcpy(at, classInformation, sizeof classInformation);
        at += sizeof classInformation;
        first = false;
    }
    // For n = 70 this writes bits 70 and blocks 2, then 16 bytes of set.
    at = put(at, bits);
    at = put(at, static_cast<std::uint64_t>(blocks));
    std::memcpy(at, words, 8 * blocks);
    at += 8 * blocks;
    used = static_cast<std::size_t>(at - buffer.get());
}

void RecordWriter::close() {
    flush();
    // Cleared before closing, so the destructor cannot close the descriptor a second time even if
    // fail() throws.
    const int descriptor = fd;
    fd = -1;
    if (::close(descriptor) != 0 && errno != EINTR) {
        fail();
    }
}

void writeSingleNode(float g, std::uint8_t leaf, const std::uint64_t *words, std::size_t n,
                     const std::string &path) {
    RecordWriter writer(path, n);
    writer.write(g, leaf, words);
    writer.close();
}

// current points at a record not yet read; next() must be called before current is used.
TempFile::TempFile(const std::string &name, int size, int order)
    : name(name), size(size), index(-1), current(&record), order(order), fd(-1),
      buffer(new char[readBufferSize]) {
    do {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        fail();
    }
    char bytes[sizeof header.bytes];
    // A throwing constructor runs no destructor, so the descriptor is closed here before the error
    // leaves.
    try {
        read(bytes, sizeof bytes);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (std::memcmp(bytes, header.bytes, sizeof bytes) != 0) {
        ::close(fd);
        fail();
    }
}

TempFile::~TempFile() {
    if (fd >= 0) {
        ::close(fd);
    }
}

void TempFile::fail() { throw std::runtime_error("Could not read the work file: '" + name + "'"); }

bool TempFile::refill() {
    // What is left moves to the front.
    std::memmove(buffer.get(), buffer.get() + at, end - at);
    end -= at;
    at = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get() + end, readBufferSize - end);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fail();
        }
        end += static_cast<std::size_t>(got);
        // A read of 0 bytes is end of file, which the caller turns into a failure.
        return got > 0;
    }
}

void TempFile::read(void *out, std::size_t count) {
    while (end - at < count) {
        if (!refill()) {
            fail();
        }
    }
    std::memcpy(out, buffer.get() + at, count);
    at += count;
}

// index starts at -1, so the first call reads record 0; once size records are read, current is
// null and nothing more is read.
void TempFile::next() {
    index++;
    if (index >= size) {
        current = nullptr;
        return;
    }
    read(&record.g, sizeof record.g);
    read(&record.leaf, sizeof record.leaf);
    if (first) {
        char information[sizeof classInformation];
        read(information, sizeof information);
        if (std::memcmp(information, classInformation, sizeof information) != 0) {
            fail();
        }
        first = false;
    }
    std::uint64_t bits;
    std::uint64_t blocks;
    read(&bits, sizeof bits);
    read(&blocks, sizeof blocks);
    // Rejects a block count beyond the cap or not matching the bit count, before reading into the
    // fixed array.
    if (blocks > maxRecordWords || blocks != (bits + 63) / 64) {
        fail();
    }
    read(record.words, 8 * blocks);
    // setLess and sameSet compare all four words, so the unused ones must be 0.
    for (std::size_t k = blocks; k < maxRecordWords; k++) {
        record.words[k] = 0;
    }
    current = &record;
}

int TempFile::compareTo(TempFile *other) {
    if (setLess(*current, *other->current)) {
        return 1;
    }
    if (setLess(*other->current, *current)) {
        return -1;
    }
    return 0;
}

// The queue's top is its greatest element, so the smaller set is ranked greater. With equal sets
// the higher order ranks lower. Readers of order 0 and 3 at the same set yield order 0 first.
bool TempFileComparison::operator()(TempFile *a, TempFile *b) const {
    int c = a->compareTo(b);
    if (c != 0) {
        return c < 0;
    }
    return a->order > b->order;
}

void getNext(NodeRecord &record, TempFileQueue &queue) {
    // Owned here while it is out of the queue, so that a failing read does
    // not lose it.
    std::unique_ptr<TempFile> top(queue.top());
    queue.pop();
    // Copied before next(), which overwrites the reader's record.
    record = *top->current;
    top->next();
    // An exhausted reader is not pushed back; top deletes it on return.
    if (top->index < top->size) {
        queue.push(top.get());
        top.release();
    }
}

namespace {

struct Run {
    std::string path;
    int size;
};

// Deletes the readers still in the queue (after an error).
struct QueueGuard {
    TempFileQueue &queue;
    // Runs when mergeRuns throws, and deleting readers closes their files.
    ~QueueGuard() {
        while (!queue.empty()) {
            delete queue.top();
            queue.pop();
        }
    }
};

// One k-way merge of the runs into `path` (sets of n variables); returns the
// number of records.
int mergeRuns(const std::vector<Run> &runs, std::size_t n, const std::string &path) {
    RecordWriter writer(path, n);
    TempFileQueue queue;
    QueueGuard guard{queue};
    for (std::size_t k = 0; k < runs.size(); k++) {
        if (runs[k].size <= 0) {
            continue;
        }
        // A run's position is its order, so on equal sets the earlier run is taken first.
        std::unique_ptr<TempFile> reader(new TempFile(runs[k].path, runs[k].size, static_cast<int>(k)));
        reader->next();
        queue.push(reader.get());
        reader.release();
    }
    int count = 0;
    // w holds the set being gathered. Copies of one set arrive one after another because the queue
    // yields sets in ascending order. Only a strictly lower g replaces w, so for two copies with g
    // 5.0 from runs 0 and 2 the run 0 copy is kept.
    if (!queue.empty()) {
        NodeRecord w;
        getNext(w, queue);
        NodeRecord o;
        while (!queue.empty()) {
            getNext(o, queue);
            if (sameSet(o, w)) {
                if (w.g > o.g) {
                    w = o;
                }
            } else {
                writer.write(w);
                count++;
                w = o;
            }
        }
        writer.write(w);
        count++;
    }
    writer.close();
    return count;
}

void removeRuns(const std::vector<Run> &runs) {
    for (const Run &run : runs) {
        std::remove(run.path.c_str());
    }
}

} // namespace

int externalMemoryMerge(const std::string &directory, int layerNumber, const std::vector<int> &sizes,
                        std::size_t n, std::size_t fanIn) {
    // Groups of one would never reduce the number of runs.
    if (fanIn < 2) {
        fanIn = 2;
    }
    std::vector<Run> runs;
    for (std::size_t k = 0; k < sizes.size(); k++) {
        runs.push_back(Run{workFilePath(directory, getTempFilename(layerNumber, static_cast<int>(k))),
                           sizes[k]});
    }
    // Too many runs to read at once: merge them in groups into fewer, larger
    // runs. Groups are consecutive, so the lower run still wins every tie.
    for (int pass = 1; runs.size() > fanIn; pass++) {
        std::vector<Run> merged;
        for (std::size_t start = 0; start < runs.size(); start += fanIn) {
            std::vector<Run> group(runs.begin() + static_cast<long>(start),
                                   runs.begin() + static_cast<long>(std::min(runs.size(), start + fanIn)));
            std::string name = getTempFilename(layerNumber, static_cast<int>(merged.size())) + "_pass_" +
                               std::to_string(pass);
            Run run{workFilePath(directory, name), 0};
            run.size = mergeRuns(group, n, run.path);
            // A group's runs are removed as soon as they are merged, so at most one extra copy of
            // the data is on disk at a time.
            removeRuns(group);
            merged.push_back(run);
        }
        runs.swap(merged);
    }
    // The last merge writes the next layer's file directly.
    const int count = mergeRuns(runs, n, workFilePath(directory, getLayerFilename(layerNumber + 1)));
    removeRuns(runs);
    return count;
}
