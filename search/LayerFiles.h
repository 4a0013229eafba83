#ifndef BNSL_SEARCH_LAYERFILES_H
#define BNSL_SEARCH_LAYERFILES_H

// Layer files and temp files of the layered searches: sorted files of node
// records, the reader of one such file and the k-way merge that turns the
// runs of a layer into its layer file.
//
// A file is a 40-byte header (the one Boost's binary archive writes: its
// signature, library version, the sizes of int, long, float and double and
// a byte-order probe) followed by node records, with no count and no end
// marker, all numbers in the machine's own byte order, as the archive writes
// them (little-endian on the targets; a file is only ever read back by the
// run that wrote it, and the header's probe is compared whole). A node
// record is the node's g (4 bytes), its leaf (1 byte) and its set as Boost's
// dynamic_bitset serialization lays it out: the bit count and the block count
// (8 bytes each) and the 64-bit blocks; the first set of a file is preceded by
// the class information (a tracking byte and a 4-byte class version, both 0).
// Every file holds its records in ascending set order, each set once.
//
// The files are written and read through large buffers, a record at a time.
// A file that cannot be created, written or read is a runtime error naming
// it.
//
// All files live in one directory (the search's private work directory),
// passed to every routine that makes or reads a file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "datastructures/FixedSet.h"
#include "datastructures/FlatMap.h"
#include "datastructures/Memory.h"

// "layer_" + layer, the layer file of a layer.
std::string getLayerFilename(int layer);

// "layer_" + layer + "_temp_" + index, run `index` of a layer.
std::string getTempFilename(int layer, int index);

// `name` inside `directory`.
std::string workFilePath(const std::string &directory, const std::string &name);

// The most 64-bit blocks a record's set may have (sets of up to 256
// variables; the searches serve at most 255).
const std::size_t maxRecordWords = 4;

// What a file holds of a node: its g, its leaf and its set (bit i of word
// i / 64 is variable i; words past the set's blocks are 0).
struct NodeRecord {
    float g = 0;
    std::uint8_t leaf = 0;
    std::uint64_t words[maxRecordWords] = {0, 0, 0, 0};
};

// Set order of two records' sets (of the same variables).
inline bool setLess(const NodeRecord &a, const NodeRecord &b) {
    for (std::size_t k = maxRecordWords; k-- > 0;) {
        if (a.words[k] != b.words[k]) {
            return a.words[k] < b.words[k];
        }
    }
    return false;
}
inline bool sameSet(const NodeRecord &a, const NodeRecord &b) {
    return std::equal(a.words, a.words + maxRecordWords, b.words);
}

// Writes one file of node records over sets of n variables: the constructor
// creates (or truncates) the file and writes the header; write() appends one
// record (the class information before the first set); close() writes what
// is buffered and closes the file. A failure of any of these is a runtime
// error naming the file. Dropping an open writer closes its file without
// further checks (after an error).
class RecordWriter {
public:
    RecordWriter(const std::string &path, std::size_t n);
    ~RecordWriter();
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    // `words` holds the set's blocks (at least (n + 63) / 64 words).
    void write(float g, std::uint8_t leaf, const std::uint64_t *words);
    void write(const NodeRecord &record) { write(record.g, record.leaf, record.words); }
    void close();

    const std::string &path() const { return filePath; }

private:
    std::string filePath;
    int fd;
    std::uint64_t bits;
    std::size_t blocks;
    bool first = true;
    std::unique_ptr<char[]> buffer;
    std::size_t used = 0;

    void flush();
    [[noreturn]] void fail();
};

// Writes a file of node records that holds the one node (the start of a
// search) at `path`.
void writeSingleNode(float g, std::uint8_t leaf, const std::uint64_t *words, std::size_t n,
                     const std::string &path);

// The reader of one file of node records (a run during a merge, or a layer
// file during a search). The constructor opens the file and reads its header;
// next() reads the records one by one. A file that is missing, has another
// header, ends before `size` records or holds a malformed record is a runtime
// error naming it.
class TempFile {
public:
    // `order` breaks ties between readers whose current sets are equal: the
    // lower order is taken first, so the merge's output never depends on the
    // heap's internal order.
    TempFile(const std::string &name, int size, int order = 0);
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    // Advances by one record: `current` holds record `index`, or is null once
    // all `size` records have been read.
    void next();

    // 1 when this reader's current set comes before the other's in set order,
    // -1 when it comes after, 0 when they are equal.
    int compareTo(TempFile *other);

    std::string name;
    int size;
    int index;
    NodeRecord *current;
    int order;

private:
    int fd;
    bool first = true;
    NodeRecord record;
    std::unique_ptr<char[]> buffer;
    std::size_t at = 0;
    std::size_t end = 0;

    // Reads exactly `count` bytes into `out`.
    void read(void *out, std::size_t count);
    bool refill();
    [[noreturn]] void fail();
};

// Heap order on readers: the top is the reader whose current set is smallest
// (equal sets: the lower order first).
struct TempFileComparison {
    bool operator()(TempFile *a, TempFile *b) const;
};

typedef std::priority_queue<TempFile *, std::vector<TempFile *>, TempFileComparison> TempFileQueue;

// Takes the record with the smallest set out of the queue into `record` and
// advances its reader; an exhausted reader, or one whose read fails, is
// destroyed. The queue must not be empty.
void getNext(NodeRecord &record, TempFileQueue &queue);

// The largest number of runs the merge reads at once.
const std::size_t maxMergeFanIn = 64;

// Merges the runs of a layer (sizes[k] records in run k) into the layer file
// of layerNumber + 1, keeping for every set the copy with the lowest g (the
// first run's among equal ones), and returns the number of records written.
// At most `fanIn` runs are open at once: more runs are first merged group by
// group into larger runs, in as many passes as needed; the result is the
// same. Every run of the layer is removed afterwards. The sets have n
// variables.
int externalMemoryMerge(const std::string &directory, int layerNumber, const std::vector<int> &sizes,
                        std::size_t n, std::size_t fanIn = maxMergeFanIn);

// What a layer map keeps of a node besides its set.
struct NodeValue {
    float g;
    std::uint8_t leaf;
    // The layer map's own byte (0 in a value handed to it).
    std::uint8_t tag;
};

// The layer being built: variable set to node, held inline (a set of one
// word and its node take 16 bytes).
template <std::size_t W>
using LayerMap =
    datastructures::FlatMap<datastructures::FixedSet<W>, NodeValue, datastructures::FixedSetHash<W>, true>;

// Sorts entries of a layer map by set (keys are distinct).
template <class Entry>
void sortBySet(Entry *entries, std::size_t count) {
    std::sort(entries, entries + count, [](const Entry &a, const Entry &b) { return a.key < b.key; });
}

// Sets of one word: a radix sort, byte by byte from the lowest, over the
// bytes in which the keys differ (the order of two sets is that of their
// words read as numbers).
template <>
inline void sortBySet(LayerMap<1>::Entry *entries, std::size_t count) {
    typedef LayerMap<1>::Entry Entry;
    if (count < 256) {
        std::sort(entries, entries + count, [](const Entry &a, const Entry &b) { return a.key < b.key; });
        return;
    }
    std::uint64_t any = 0;
    std::uint64_t every = ~std::uint64_t(0);
    for (std::size_t k = 0; k < count; k++) {
        any |= entries[k].key.words[0];
        every &= entries[k].key.words[0];
    }
    const std::uint64_t differ = any ^ every;
    // Reused from call to call: a layer map is written many times.
    static thread_local datastructures::BlockArray<Entry> scratch;
    if (scratch.capacity() < count) {
        scratch.reserve(count + count / 2);
    }
    Entry *from = entries;
    Entry *to = scratch.data();
    for (int shift = 0; shift < 64; shift += 8) {
        if (((differ >> shift) & 0xff) == 0) {
            continue;
        }
        std::size_t starts[256] = {0};
        for (std::size_t k = 0; k < count; k++) {
            starts[(from[k].key.words[0] >> shift) & 0xff]++;
        }
        std::size_t total = 0;
        for (std::size_t &start : starts) {
            const std::size_t c = start;
            start = total;
            total += c;
        }
        for (std::size_t k = 0; k < count; k++) {
            to[starts[(from[k].key.words[0] >> shift) & 0xff]++] = from[k];
        }
        std::swap(from, to);
    }
    if (from != entries) {
        std::copy(from, from + count, entries);
    }
}

// Writes every node of the map, sorted by set, as a file of sets of n
// variables at `path`, empties the map and returns the number of records.
template <std::size_t W>
int writeSorted(LayerMap<W> &layer, std::size_t n, const std::string &path) {
    typedef typename LayerMap<W>::Entry Entry;
    const std::pair<Entry *, std::size_t> entries = layer.takeEntries();
    sortBySet(entries.first, entries.second);
    RecordWriter writer(path, n);
    for (std::size_t k = 0; k < entries.second; k++) {
        const Entry &e = entries.first[k];
        writer.write(e.value.g, e.value.leaf, e.key.words);
    }
    writer.close();
    return static_cast<int>(entries.second);
}

// A layer whose sets are a fixed set of variables (at or above m) plus k of
// the variables below m, each set's node held at the set's position among
// all such sets in ascending set order (its colex rank: the sum of
// C(c_i, i) over its variables c_1 < ... < c_k below m), in 8 bytes. For the
// layers whose sets are mostly reached: a node is found without hashing,
// the successors of sets read in order lie close together, and the nodes
// come out in set order with no sort.
class RankedLayer {
public:
    // The most nodes a ranked layer is given: as many as fill a sixteenth of
    // the machine's physical memory, and no fewer than 2^23. The slots of
    // one layer and the path map's byte per set of every layer then stay
    // far below what the machine holds.
    static std::uint64_t maxSlots() {
        static const std::uint64_t slots = slotsForMemory();
        return slots;
    }

    // C(v, j) (0 when j > v), for v and j up to 64.
    static std::uint64_t choose(std::size_t v, std::size_t j) { return binomials().c[v][j]; }

    // Makes it the empty layer of the sets `fixed` plus k of the variables
    // below m (m < 64, no member of `fixed` below m, C(m, k) <= maxSlots()).
    // The memory of the largest layer so far is kept for the next.
    void reset(std::uint64_t fixed, std::size_t m, std::size_t k) {
        fixedWords = fixed;
        members = k;
        slotCount = choose(m, k);
        count = 0;
        if (slotCount > room) {
            // Freed first: the old block holds nothing.
            block.release();
            block = datastructures::TableBlock(slotCount * sizeof(NodeValue));
            room = slotCount;
        }
        slots = static_cast<NodeValue *>(block.get());
    }

    std::size_t size() const { return count; }
    std::uint64_t slotsInUse() const { return slotCount; }

    // The rank of a set among the sets of as many variables.
    static std::uint64_t rankOf(std::uint64_t members) {
        const Binomials &b = binomials();
        std::uint64_t rank = 0;
        std::size_t position = 0;
        for (std::uint64_t rest = members; rest != 0; rest &= rest - 1) {
            position++;
            rank += b.c[__builtin_ctzll(rest)][position];
        }
        return rank;
    }

    // The rank of each set `lower` + v (lower: k - 1 variables below m) for
    // every v below m outside `lower`, at ranks[v] (ranks[v] of a member v of
    // `lower` is overwritten with no meaning).
    void successorRanks(std::uint64_t lower, std::size_t m, std::uint64_t *ranks) const {
        const Binomials &b = binomials();
        // Members of `lower` below v add C(c, i) (their own position i), those
        // above it C(c, i + 1).
        std::uint64_t below = 0;
        std::uint64_t above = 0;
        std::size_t position = 0;
        for (std::uint64_t rest = lower; rest != 0; rest &= rest - 1) {
            position++;
            above += b.c[__builtin_ctzll(rest)][position + 1];
        }
        // Without branches (the members follow no pattern): a member's
        // terms are masked in, and its entry of `ranks` is written too, with
        // a value of no meaning.
        position = 0;
        for (std::size_t v = 0; v < m; v++) {
            const std::uint64_t member = (lower >> v) & 1;
            const std::uint64_t mask = std::uint64_t(0) - member;
            position += member;
            below += b.c[v][position] & mask;
            above -= b.c[v][position + 1] & mask;
            ranks[v] = below + b.c[v][position + 1] + above;
        }
    }

    // The node at `rank`, or null.
    NodeValue *find(std::uint64_t rank) {
        NodeValue *slot = slots + rank;
        return slot->tag != 0 ? slot : nullptr;
    }
    void insert(std::uint64_t rank, const NodeValue &value) {
        slots[rank] = NodeValue{value.g, value.leaf, 1};
        count++;
    }
    void prefetch(std::uint64_t rank) const { datastructures::prefetchLine(slots + rank); }

    // Writes every node, in set order, as a file of sets of n variables at
    // `path`, empties the layer and returns the number of records.
    int write(std::size_t n, const std::string &path) {
        RecordWriter writer(path, n);
        // The sets of k variables below m in ascending order, one per rank.
        std::uint64_t set = members == 0 ? 0 : (std::uint64_t(1) << members) - 1;
        std::size_t left = count;
        for (std::uint64_t rank = 0; left > 0; rank++) {
            NodeValue &slot = slots[rank];
            if (slot.tag != 0) {
                const std::uint64_t words[1] = {fixedWords | set};
                writer.write(slot.g, slot.leaf, words);
                slot.tag = 0;
                left--;
            }
            if (set != 0) {
                const std::uint64_t low = set & (~set + 1);
                const std::uint64_t carried = set + low;
                set = carried | (((set ^ carried) >> 2) / low);
            }
        }
        writer.close();
        const int written = static_cast<int>(count);
        count = 0;
        return written;
    }

private:
    struct Binomials {
        std::uint64_t c[65][66];
        Binomials() {
            for (std::size_t v = 0; v <= 64; v++) {
                c[v][0] = 1;
                for (std::size_t j = 1; j <= 65; j++) {
                    c[v][j] = v == 0 ? 0 : c[v - 1][j - 1] + c[v - 1][j];
                }
            }
        }
    };
    // (A machine that does not say its memory gets the floor.)
    static std::uint64_t slotsForMemory() {
        const std::uint64_t slots = datastructures::physicalMemory() / 16 / sizeof(NodeValue);
        return std::max(slots, std::uint64_t(1) << 23);
    }
    static const Binomials &binomials() {
        static const Binomials table;
        return table;
    }

    datastructures::TableBlock block;
    NodeValue *slots = nullptr;
    std::uint64_t room = 0;
    std::uint64_t slotCount = 0;
    std::uint64_t fixedWords = 0;
    std::size_t members = 0;
    std::size_t count = 0;
};

// Writes the map as run `index` of the layer (see writeSorted).
template <std::size_t W>
int createTempFile(LayerMap<W> &layer, std::size_t n, const std::string &directory, int layerNumber, int index) {
    return writeSorted(layer, n, workFilePath(directory, getTempFilename(layerNumber, index)));
}

// Writes the map as the layer file of layerNumber + 1 (see writeSorted).
template <std::size_t W>
int writeEntireLayer(LayerMap<W> &layer, std::size_t n, const std::string &directory, int layerNumber) {
    return writeSorted(layer, n, workFilePath(directory, getLayerFilename(layerNumber + 1)));
}

#endif
