#include "search/LayerFiles.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <boost/dynamic_bitset/serialization.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/serialization/vector.hpp>

std::string getLayerFilename(int layer) { return "layer_" + boost::lexical_cast<std::string>(layer); }

std::string getTempFilename(int layer, int index) {
    return "layer_" + boost::lexical_cast<std::string>(layer) + "_temp_" +
           boost::lexical_cast<std::string>(index);
}

std::string workFilePath(const std::string &directory, const std::string &name) {
    return directory.empty() ? name : directory + "/" + name;
}

void writeNode(Node *node, boost::archive::binary_oarchive *archive) {
    *archive << node->g;
    *archive << node->leaf;
    const varset &set = node->subnetwork;
    *archive << set;
}

void readNode(Node *node, boost::archive::binary_iarchive *archive) {
    *archive >> node->g;
    *archive >> node->leaf;
    *archive >> node->subnetwork;
}

namespace {

// An output file of node records: the stream, its archive (which writes the
// header) and a check that everything reached the file.
class RecordWriter {
public:
    explicit RecordWriter(const std::string &path)
        : path(path), stream(path.c_str(), std::ios::out | std::ios::binary | std::ios::trunc) {
        archive.reset(new boost::archive::binary_oarchive(stream));
    }

    void write(Node *node) { writeNode(node, archive.get()); }

    // Flushes and closes; a file that did not receive everything is an error.
    void close() {
        archive.reset();
        stream.flush();
        stream.close();
        if (!stream) {
            throw std::runtime_error("Could not write the work file: '" + path + "'");
        }
    }

private:
    std::string path;
    std::ofstream stream;
    std::unique_ptr<boost::archive::binary_oarchive> archive;
};

// Writes the nodes of the map in ascending set order (a node's set is its
// key) and deletes them. Until every record is written the map still owns its
// nodes, so that an error leaves them to the map's owner.
int writeSorted(LayerMap &layer, const std::string &path) {
    std::vector<Node *> nodes;
    nodes.reserve(layer.size());
    for (const auto &entry : layer) {
        nodes.push_back(entry.second);
    }
    std::sort(nodes.begin(), nodes.end(),
              [](const Node *a, const Node *b) { return a->subnetwork < b->subnetwork; });
    RecordWriter writer(path);
    for (Node *node : nodes) {
        writer.write(node);
    }
    for (auto &entry : layer) {
        delete entry.second;
        entry.second = nullptr;
    }
    writer.close();
    return static_cast<int>(nodes.size());
}

} // namespace

void writeSingleNode(Node *node, const std::string &path) {
    RecordWriter writer(path);
    writer.write(node);
    writer.close();
}

TempFile::TempFile(const std::string &name, int size, int order)
    : name(name), size(size), index(-1), current(new Node()), archive(nullptr),
      stream(name.c_str(), std::ios::in | std::ios::binary), order(order) {
    current->g = 0;
    current->h = 0;
    current->leaf = 0;
    current->heapIndex = 0;
    try {
        archive = new boost::archive::binary_iarchive(stream);
    } catch (...) {
        delete current;
        throw;
    }
}

TempFile::~TempFile() {
    delete archive;
    delete current;
}

void TempFile::next() {
    index++;
    if (index >= size) {
        delete current;
        current = nullptr;
        return;
    }
    readNode(current, archive);
}

int TempFile::compareTo(TempFile *other) {
    if (current->subnetwork < other->current->subnetwork) {
        return 1;
    }
    if (other->current->subnetwork < current->subnetwork) {
        return -1;
    }
    return 0;
}

bool TempFileComparison::operator()(TempFile *a, TempFile *b) const {
    int c = a->compareTo(b);
    if (c != 0) {
        return c < 0;
    }
    return a->order > b->order;
}

void createTempFile(LayerMap &layer, const std::string &directory, int layerNumber, int index) {
    writeSorted(layer, workFilePath(directory, getTempFilename(layerNumber, index)));
}

void writeEntireLayer(LayerMap &layer, const std::string &directory, int layerNumber, int &count) {
    count = writeSorted(layer, workFilePath(directory, getLayerFilename(layerNumber + 1)));
}

void getNext(Node *node, TempFileQueue &queue) {
    // Owned here while it is out of the queue, so that a failing read does
    // not lose it.
    std::unique_ptr<TempFile> top(queue.top());
    queue.pop();
    node->g = top->current->g;
    node->h = top->current->h;
    node->leaf = top->current->leaf;
    node->subnetwork = top->current->subnetwork;
    top->next();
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
    ~QueueGuard() {
        while (!queue.empty()) {
            delete queue.top();
            queue.pop();
        }
    }
};

// One k-way merge of the runs into `path`; returns the number of records.
int mergeRuns(const std::vector<Run> &runs, const std::string &path) {
    RecordWriter writer(path);
    TempFileQueue queue;
    QueueGuard guard{queue};
    for (std::size_t k = 0; k < runs.size(); k++) {
        if (runs[k].size <= 0) {
            continue;
        }
        std::unique_ptr<TempFile> reader(new TempFile(runs[k].path, runs[k].size, static_cast<int>(k)));
        reader->next();
        queue.push(reader.get());
        reader.release();
    }
    int count = 0;
    if (!queue.empty()) {
        Node w;
        w.g = 0;
        w.h = 0;
        w.leaf = 0;
        w.heapIndex = 0;
        getNext(&w, queue);
        Node o = w;
        while (!queue.empty()) {
            getNext(&o, queue);
            if (o.subnetwork == w.subnetwork) {
                if (w.g > o.g) {
                    w = o;
                }
            } else {
                writer.write(&w);
                count++;
                w = o;
            }
        }
        writer.write(&w);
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

void externalMemoryMerge(const std::string &directory, int layerNumber, const std::vector<int> &sizes,
                         int &count, std::size_t fanIn) {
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
                               boost::lexical_cast<std::string>(pass);
            Run run{workFilePath(directory, name), 0};
            run.size = mergeRuns(group, run.path);
            removeRuns(group);
            merged.push_back(run);
        }
        runs.swap(merged);
    }
    count = mergeRuns(runs, workFilePath(directory, getLayerFilename(layerNumber + 1)));
    removeRuns(runs);
}
