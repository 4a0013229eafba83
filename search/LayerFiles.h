#ifndef BNSL_SEARCH_LAYERFILES_H
#define BNSL_SEARCH_LAYERFILES_H

// Layer files and temp files of the layered searches: sorted files of node
// records (Boost binary archives), the reader of one such file and the k-way
// merge that turns the runs of a layer into its layer file.
//
// A node record is the node's g (4 bytes), its leaf (1 byte) and its set as
// Boost's dynamic_bitset serialization writes it (bit count, block count,
// blocks; the first set of a file is preceded by the class information).
// Every file holds its records in ascending set order, each set once.
//
// All files live in one directory (the search's private work directory),
// passed to every routine that makes or reads a file.

#include <cstddef>
#include <fstream>
#include <queue>
#include <string>
#include <vector>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/unordered_map.hpp>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/Node.h"

// The layer being built: variable set to the node that owns it.
typedef boost::unordered_map<varset, Node *> LayerMap;

// "layer_" + layer, the layer file of a layer.
std::string getLayerFilename(int layer);

// "layer_" + layer + "_temp_" + index, run `index` of a layer.
std::string getTempFilename(int layer, int index);

// `name` inside `directory`.
std::string workFilePath(const std::string &directory, const std::string &name);

// Appends the record of one node to the archive; the node is not changed.
void writeNode(Node *node, boost::archive::binary_oarchive *archive);

// Reads one record (g, leaf, set) into the node; h and heapIndex are left as
// they are.
void readNode(Node *node, boost::archive::binary_iarchive *archive);

// Writes a file of node records that holds the one node (the start of a
// search) at `path`; a file that does not receive everything is an error.
void writeSingleNode(Node *node, const std::string &path);

// The reader of one file of node records (a run during a merge, or a layer
// file during a search). The constructor opens the file and reads its header;
// next() reads the records one by one.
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
    Node *current;
    boost::archive::binary_iarchive *archive;
    std::ifstream stream;
    int order;
};

// Heap order on readers: the top is the reader whose current set is smallest
// (equal sets: the lower order first).
struct TempFileComparison {
    bool operator()(TempFile *a, TempFile *b) const;
};

typedef std::priority_queue<TempFile *, std::vector<TempFile *>, TempFileComparison> TempFileQueue;

// Writes every node of the map as run `index` of the layer, sorted, and
// deletes the nodes. The map is left as it is (its values no longer point to
// live nodes): the caller records its size and empties it.
void createTempFile(LayerMap &layer, const std::string &directory, int layerNumber, int index);

// Writes every node of the map as the layer file of layerNumber + 1, sorted,
// deletes the nodes and sets count to the number of records.
void writeEntireLayer(LayerMap &layer, const std::string &directory, int layerNumber, int &count);

// Takes the record with the smallest set out of the queue into node (g, h,
// leaf, set) and advances its reader; an exhausted reader, or one whose read
// fails, is destroyed. The queue must not be empty.
void getNext(Node *node, TempFileQueue &queue);

// The largest number of runs the merge reads at once.
const std::size_t maxMergeFanIn = 64;

// Merges the runs of a layer (sizes[k] records in run k) into the layer file
// of layerNumber + 1, keeping for every set the copy with the lowest g, and
// sets count to the number of records written. At most `fanIn` runs are open
// at once: more runs are first merged group by group into larger runs, in as
// many passes as needed; the result is the same. Every run of the layer is
// removed afterwards.
void externalMemoryMerge(const std::string &directory, int layerNumber, const std::vector<int> &sizes,
                         int &count, std::size_t fanIn = maxMergeFanIn);

#endif
