// Layer and temp files: the record layout byte for byte, the sorted writers,
// the reader and the merge (also when it must merge in passes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "datastructures/BayesianNetwork.h"
#include "search/LayerFiles.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// The expected file content, assembled from the documented layout (not from
// the Boost writer): the 40-byte archive header, then per record g, leaf,
// (first record only) tracking byte and class version, bit count, block
// count and the 64-bit blocks, all in the machine's byte order (as Boost's
// archive writes them; little-endian on the targets).
struct Bytes {
    std::string data;
    void raw(const void *p, std::size_t k) { data.append(static_cast<const char *>(p), k); }
    void u8(std::uint8_t v) { raw(&v, 1); }
    void u16(std::uint16_t v) { raw(&v, 2); }
    void u32(std::uint32_t v) { raw(&v, 4); }
    void u64(std::uint64_t v) { raw(&v, 8); }
    void f32(float f) { raw(&f, 4); }
};

std::string header() {
    Bytes b;
    const std::string signature = "serialization::archive";
    b.u64(signature.size());
    b.raw(signature.data(), signature.size());
    b.u16(18); // archive library version of Boost 1.74
    b.u8(4); // sizeof(int)
    b.u8(8); // sizeof(long)
    b.u8(4); // sizeof(float)
    b.u8(8); // sizeof(double)
    b.u32(1); // byte-order probe
    return b.data;
}

std::string record(float g, std::uint8_t leaf, const std::vector<int> &members, int n, bool first) {
    Bytes b;
    b.f32(g);
    b.u8(leaf);
    if (first) {
        b.u8(0);
        b.u32(0);
    }
    const int blocks = (n + 63) / 64;
    b.u64(static_cast<std::uint64_t>(n));
    b.u64(static_cast<std::uint64_t>(blocks));
    std::vector<std::uint64_t> words(blocks, 0);
    for (int m : members) {
        words[m / 64] |= std::uint64_t(1) << (m % 64);
    }
    for (std::uint64_t w : words) {
        b.u64(w);
    }
    return b.data;
}

varset setOf(int n, const std::vector<int> &members) {
    varset s(n);
    for (int m : members) {
        s.set(m);
    }
    return s;
}

// Puts a node of a new set into a layer map of sets of at most 64 x W
// variables.
template <std::size_t W>
void put(LayerMap<W> &map, float g, std::uint8_t leaf, const varset &set) {
    ASSERT_TRUE(map.tryEmplace(datastructures::FixedSet<W>::of(set), NodeValue{g, leaf, 0}).second);
}

struct Entry {
    std::vector<int> members;
    float g;
    std::uint8_t leaf;
};

// Writes one run of a layer from a list of entries (distinct sets).
int writeRun(const std::string &dir, int layer, int index, int n, const std::vector<Entry> &entries) {
    LayerMap<1> map;
    for (const Entry &e : entries) {
        put(map, e.g, e.leaf, setOf(n, e.members));
    }
    return createTempFile(map, n, dir, layer, index);
}

struct Read {
    float g;
    int leaf;
    varset set;
};

std::vector<Read> readAll(const std::string &path, int size, int n) {
    std::vector<Read> out;
    TempFile reader(path, size);
    for (int i = 0; i < size; i++) {
        reader.next();
        EXPECT_NE(reader.current, nullptr);
        varset set(n);
        boost::from_block_range(reader.current->words, reader.current->words + set.num_blocks(), set);
        out.push_back(Read{reader.current->g, reader.current->leaf, set});
    }
    reader.next();
    EXPECT_EQ(reader.current, nullptr);
    return out;
}

} // namespace

TEST(LayerFiles, NamesAndWhereWritersPutTheirFiles) {
    EXPECT_EQ(getTempFilename(3, 0), "layer_3_temp_0");
    EXPECT_EQ(getTempFilename(12, 41), "layer_12_temp_41");
    EXPECT_EQ(getLayerFilename(0), "layer_0");
    TempDir dir;
    LayerMap<1> map;
    EXPECT_EQ(writeEntireLayer(map, 3, dir.path(), 12), 0);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"layer_13"});
    // An empty layer is a header and nothing else.
    EXPECT_EQ(readFile(dir.file("layer_13")), header());
}

TEST(LayerFiles, GoldenBytesOfOneAndTwoRecords) {
    TempDir dir;
    {
        LayerMap<1> map;
        put(map, 1.5f, 2, setOf(3, {1, 2}));
        EXPECT_EQ(writeEntireLayer(map, 3, dir.path(), 0), 1);
        // Writing empties the map.
        EXPECT_EQ(map.size(), 0u);
        std::string expected = header() + record(1.5f, 2, {1, 2}, 3, true);
        EXPECT_EQ(expected.size(), 40u + 34u);
        EXPECT_EQ(readFile(dir.file("layer_1")), expected);
    }
    {
        // Written in set order, whatever the map's order; only the first set
        // carries the class information.
        LayerMap<1> map;
        put(map, 1.5f, 2, setOf(3, {1, 2}));
        put(map, -2.25f, 0, setOf(3, {0}));
        EXPECT_EQ(writeEntireLayer(map, 3, dir.path(), 1), 2);
        std::string expected = header() + record(-2.25f, 0, {0}, 3, true) + record(1.5f, 2, {1, 2}, 3, false);
        EXPECT_EQ(expected.size(), 40u + 34u + 29u);
        EXPECT_EQ(readFile(dir.file("layer_2")), expected);
    }
    {
        // 70 variables take two blocks.
        LayerMap<2> map;
        put(map, 7.0f, 69, setOf(70, {0, 63, 64, 69}));
        EXPECT_EQ(createTempFile(map, 70, dir.path(), 4, 0), 1);
        EXPECT_EQ(readFile(dir.file("layer_4_temp_0")), header() + record(7.0f, 69, {0, 63, 64, 69}, 70, true));
    }
}

TEST(LayerFiles, WritersSortBySetAndReaderReadsBack) {
    TempDir dir;
    // n = 3: {1} before {0, 1} before {0, 2}.
    LayerMap<1> map;
    const std::vector<std::vector<int> > sets = {{0, 2}, {1}, {0, 1}};
    for (std::size_t i = 0; i < sets.size(); i++) {
        put(map, static_cast<float>(i) + 0.5f, static_cast<std::uint8_t>(i), setOf(3, sets[i]));
    }
    EXPECT_EQ(createTempFile(map, 3, dir.path(), 3, 0), 3);
    EXPECT_EQ(map.size(), 0u);
    std::vector<Read> got = readAll(dir.file("layer_3_temp_0"), 3, 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].set, setOf(3, {1}));
    EXPECT_EQ(got[0].g, 1.5f);
    EXPECT_EQ(got[0].leaf, 1);
    EXPECT_EQ(got[1].set, setOf(3, {0, 1}));
    EXPECT_EQ(got[1].g, 2.5f);
    EXPECT_EQ(got[2].set, setOf(3, {0, 2}));
    EXPECT_EQ(got[2].g, 0.5f);
    EXPECT_EQ(got[2].leaf, 0);
}

// The error names the file.
void expectReadError(const std::function<void()> &read, const std::string &path) {
    try {
        read();
        ADD_FAILURE() << "no error for " << path;
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "Could not read the work file: '" + path + "'");
    }
}

TEST(LayerFiles, ReaderRejectsForeignShortOrMalformedFiles) {
    TempDir dir;
    std::string wrongSignature = header();
    wrongSignature[10] = 'X';
    std::string foreign = dir.write("foreign", wrongSignature + record(1.0f, 0, {0}, 3, true));
    expectReadError([&]() { TempFile reader(foreign, 1); }, foreign);
    expectReadError([&]() { TempFile reader(dir.file("missing"), 1); }, dir.file("missing"));
    std::string headerOnly = dir.write("header", header().substr(0, 39));
    expectReadError([&]() { TempFile reader(headerOnly, 0); }, headerOnly);
    // Files that end before their recorded size, inside a record, or hold a
    // block count that does not fit the bit count: the records before the
    // fault are read, then the reader fails.
    const std::string two = record(1.0f, 0, {0}, 3, true) + record(2.0f, 1, {1}, 3, false);
    std::string badBlocks = two;
    badBlocks[4 + 1 + 5 + 8] = 2;
    const std::vector<std::pair<std::string, int> > cases = {
        {two.substr(0, 34), 1}, {two.substr(0, 50), 1}, {two.substr(0, 20), 0}, {badBlocks, 0}};
    for (const auto &c : cases) {
        std::string path = dir.write("bad", header() + c.first);
        TempFile reader(path, 2);
        for (int k = 0; k < c.second; k++) {
            reader.next();
        }
        expectReadError([&]() { reader.next(); }, path);
    }
}

// The files this process has open.
int openFileCount() {
    int count = 0;
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (readdir(fds) != nullptr) {
            count++;
        }
        closedir(fds);
    }
    return count;
}

TEST(LayerFiles, AShortRunEndsTheMergeAndClosesEveryReader) {
    TempDir dir;
    // Run 0 is one record short of its recorded size: the merge fails while
    // it advances that reader, with the other reader still in the queue.
    std::vector<int> sizes = {writeRun(dir.path(), 2, 0, 3, {{{0}, 1, 0}, {{1}, 1, 1}}) + 1,
                              writeRun(dir.path(), 2, 1, 3, {{{2}, 1, 2}})};
    const int before = openFileCount();
    EXPECT_THROW(externalMemoryMerge(dir.path(), 2, sizes, 3), std::runtime_error);
    EXPECT_EQ(openFileCount(), before);
}

TEST(LayerFiles, MergeTable) {
    struct Case {
        const char *name;
        std::vector<std::vector<Entry> > runs;
        std::vector<Read> expected;
    };
    const int n = 3;
    const std::vector<Case> cases = {
        {"lower g wins",
         {{{{0}, 5, 0}, {{1}, 2, 1}}, {{{0}, 3, 2}, {{2}, 1, 2}}},
         {{3, 2, setOf(n, {0})}, {2, 1, setOf(n, {1})}, {1, 2, setOf(n, {2})}}},
        {"equal g in two runs gives one record, from the earlier run",
         {{{{0, 1}, 4, 0}}, {{{0, 1}, 4, 1}}},
         {{4, 0, setOf(n, {0, 1})}}},
        {"empty runs are skipped, a run of one is read once",
         {{}, {{{2}, 9, 2}}, {}, {{{0}, 1, 0}, {{2}, 8, 0}}},
         {{1, 0, setOf(n, {0})}, {8, 0, setOf(n, {2})}}},
        {"only empty runs give a header-only layer", {{}, {}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<int> sizes;
        for (std::size_t k = 0; k < c.runs.size(); k++) {
            sizes.push_back(writeRun(dir.path(), 5, static_cast<int>(k), n, c.runs[k]));
        }
        const int count = externalMemoryMerge(dir.path(), 5, sizes, n);
        EXPECT_EQ(count, static_cast<int>(c.expected.size()));
        // Every run is gone; only the layer file is left.
        EXPECT_EQ(dir.list(), std::vector<std::string>{"layer_6"});
        std::vector<Read> got = readAll(dir.file("layer_6"), count, n);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].set, c.expected[i].set) << i;
            EXPECT_EQ(got[i].g, c.expected[i].g) << i;
            EXPECT_EQ(got[i].leaf, c.expected[i].leaf) << i;
        }
    }
}

namespace {

// Many random runs over a small universe of sets, with repeated sets and
// equal costs, so ties decide the leaf of many records.
std::vector<int> writeRandomRuns(const std::string &dir, int layer, int runs, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const int n = 9;
    std::vector<int> sizes;
    for (int k = 0; k < runs; k++) {
        LayerMap<1> map;
        int records = static_cast<int>(rng() % 6); // some runs are empty
        for (int r = 0; r < records; r++) {
            varset s(n);
            for (int b = 0; b < n; b++) {
                if (rng() % 3 == 0) {
                    s.set(b);
                }
            }
            if (map.find(datastructures::FixedSet<1>::of(s)) != nullptr) {
                continue;
            }
            put(map, static_cast<float>(rng() % 4), static_cast<std::uint8_t>(rng() % 9), s);
        }
        sizes.push_back(createTempFile(map, n, dir, layer, k));
    }
    return sizes;
}

} // namespace

TEST(LayerFiles, MergeInPassesGivesTheSameFile) {
    std::string reference;
    int referenceCount = -1;
    for (std::size_t fanIn : {std::size_t(1000), std::size_t(64), std::size_t(7), std::size_t(2)}) {
        SCOPED_TRACE(fanIn);
        TempDir dir;
        std::vector<int> sizes = writeRandomRuns(dir.path(), 2, 300, 11);
        const int count = externalMemoryMerge(dir.path(), 2, sizes, 9, fanIn);
        EXPECT_EQ(dir.list(), std::vector<std::string>{"layer_3"});
        std::string bytes = readFile(dir.file("layer_3"));
        if (reference.empty()) {
            reference = bytes;
            referenceCount = count;
            EXPECT_GT(count, 50);
        } else {
            EXPECT_EQ(count, referenceCount);
            EXPECT_TRUE(bytes == reference);
        }
    }
}

TEST(LayerFiles, ThousandsOfRunsMergeUnderASmallOpenFileLimit) {
    TempDir dir;
    std::vector<int> sizes = writeRandomRuns(dir.path(), 0, 2000, 5);
    // In a child process with at most 100 open files, the default merge must
    // still succeed: it never opens more than its fan-in at once.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rlimit limit;
        limit.rlim_cur = 100;
        limit.rlim_max = 100;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            _exit(3);
        }
        try {
            const int count = externalMemoryMerge(dir.path(), 0, sizes, 9);
            _exit(count > 0 ? 0 : 2);
        } catch (...) {
            _exit(1);
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"layer_1"});
}

// A ranked layer: every successor's rank is its set's position among the
// sets of its size in ascending order, and a layer filled with some of them
// writes the same file as a layer map holding the same nodes; the same layer
// object serves layers of other sizes afterwards.
TEST(LayerFiles, RankedLayerRanksAndWritesAsTheLayerMap) {
    struct Case {
        int m;
        int k;
        std::uint64_t fixed;
        int n;
    };
    const std::vector<Case> cases = {
        {1, 1, 1u << 1, 2},   {6, 3, 1u << 6, 7},    {10, 1, 0, 10},
        {10, 10, 0, 10},      {12, 5, (1u << 12) | (1u << 20), 21}, {20, 9, 1u << 20, 21},
        {6, 2, 1u << 6, 7},
    };
    TempDir dir;
    RankedLayer layer;
    std::mt19937 random(19);
    for (const Case &c : cases) {
        SCOPED_TRACE("m " + std::to_string(c.m) + " k " + std::to_string(c.k));
        // Every set of k of the m variables, ascending.
        std::vector<std::uint64_t> sets;
        for (std::uint64_t s = 0; s < (std::uint64_t(1) << c.m); s++) {
            if (__builtin_popcountll(s) == c.k) {
                sets.push_back(s);
            }
        }
        ASSERT_EQ(RankedLayer::choose(static_cast<std::size_t>(c.m), static_cast<std::size_t>(c.k)), sets.size());
        layer.reset(c.fixed, static_cast<std::size_t>(c.m), static_cast<std::size_t>(c.k));
        EXPECT_EQ(layer.slotsInUse(), sets.size());
        for (std::uint64_t lower = 0; lower < (std::uint64_t(1) << c.m); lower++) {
            if (__builtin_popcountll(lower) != c.k - 1) {
                continue;
            }
            std::vector<std::uint64_t> ranks(static_cast<std::size_t>(c.m), ~std::uint64_t(0));
            layer.successorRanks(lower, static_cast<std::size_t>(c.m), ranks.data());
            for (int v = 0; v < c.m; v++) {
                if (!((lower >> v) & 1)) {
                    const std::uint64_t set = lower | (std::uint64_t(1) << v);
                    const auto at = std::lower_bound(sets.begin(), sets.end(), set);
                    ASSERT_EQ(ranks[static_cast<std::size_t>(v)], static_cast<std::uint64_t>(at - sets.begin()))
                        << "lower " << lower << " v " << v;
                }
            }
        }
        // Some of the sets, in a random order, in both containers.
        std::vector<std::size_t> order(sets.size());
        for (std::size_t r = 0; r < order.size(); r++) {
            order[r] = r;
        }
        std::shuffle(order.begin(), order.end(), random);
        order.resize(order.size() / 2 + 1);
        LayerMap<1> map;
        for (std::size_t r : order) {
            const float g = static_cast<float>(random() % 1000) / 8.0f;
            const std::uint8_t leaf = static_cast<std::uint8_t>(random() % 64);
            EXPECT_EQ(layer.find(r), nullptr);
            layer.insert(r, NodeValue{g, leaf, 0});
            ASSERT_NE(layer.find(r), nullptr);
            EXPECT_EQ(layer.find(r)->g, g);
            datastructures::FixedSet<1> key;
            key.words[0] = c.fixed | sets[r];
            map.tryEmplace(key, NodeValue{g, leaf, 0});
        }
        EXPECT_EQ(layer.size(), order.size());
        const std::size_t n = static_cast<std::size_t>(c.n);
        EXPECT_EQ(layer.write(n, dir.file("ranked")), static_cast<int>(order.size()));
        EXPECT_EQ(layer.size(), 0u);
        EXPECT_EQ(writeSorted(map, n, dir.file("mapped")), static_cast<int>(order.size()));
        EXPECT_EQ(readFile(dir.file("ranked")), readFile(dir.file("mapped")));
        // Written out, the layer holds nothing.
        for (std::size_t r = 0; r < sets.size(); r++) {
            EXPECT_EQ(layer.find(r), nullptr);
        }
    }
}
