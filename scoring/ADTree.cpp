// The AD-tree's records: the value index of every field of every record,
// kept record by record and variable by variable, read once from the data
// file before the tree is built; and the checks every query makes first.

#include "scoring/ADTree.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "datastructures/ParallelFor.h"

namespace scoring {

ADTree::ADTree(int rMin)
    : arrayBytes(firstArrayBytes), recordCount(0), rMin(rMin), arraysFull(false), narrowValues(true),
      narrowRecords(true), variableCount(0), valueOffsets(1, 0), depthLimit(0), root{0, 0}, built(false) {}

void ADTree::initialize(datastructures::BayesianNetwork &network, datastructures::RecordFile &recordFile,
                        int threads) {
    this->network = network;
    recordCount = recordFile.size();
    emptyVariables = varset(static_cast<std::size_t>(network.size()));

    variableCount = static_cast<std::size_t>(network.size());
    cardinalities.assign(variableCount, 0);
    valueOffsets.assign(variableCount + 1, 0);
    std::size_t largest = 0;
    for (std::size_t v = 0; v < variableCount; v++) {
        const std::size_t values = static_cast<std::size_t>(network.getCardinality(static_cast<int>(v)));
        largest = std::max(largest, values);
        cardinalities[v] = static_cast<int>(values);
        valueOffsets[v + 1] = valueOffsets[v] + values;
    }
    narrowValues = largest <= 256;
    narrowRecords = recordCount <= 0x10000;
    const std::size_t cells = static_cast<std::size_t>(recordCount) * variableCount;
    datastructures::LargeVector<std::uint8_t>().swap(recordValues8);
    datastructures::LargeVector<std::int32_t>().swap(recordValues32);
    datastructures::LargeVector<std::uint8_t>().swap(columnValues8);
    datastructures::LargeVector<std::int32_t>().swap(columnValues32);
    // Left unset: every record's every value is written below, by the
    // thread that reads the record.
    if (narrowValues) {
        recordValues8.resizeUnset(cells);
        columnValues8.resizeUnset(cells);
    } else {
        recordValues32.resizeUnset(cells);
        columnValues32.resizeUnset(cells);
    }
    // The records are read in blocks side by side, each run of them written
    // to the rows and, a column at a time, to the columns.
    const std::size_t N = static_cast<std::size_t>(recordCount);
    const std::size_t n = variableCount;
    auto put = [&](auto &rows, auto &columns, std::size_t from, std::size_t to, const std::int32_t *indices) {
        using Value = typename std::remove_reference_t<decltype(rows)>::value_type;
        const std::size_t count = to - from;
        Value *row = rows.data() + from * n;
        for (std::size_t j = 0; j < count * n; j++) {
            row[j] = static_cast<Value>(indices[j]);
        }
        for (std::size_t v = 0; v < n; v++) {
            Value *column = columns.data() + v * N + from;
            for (std::size_t j = 0; j < count; j++) {
                column[j] = static_cast<Value>(indices[j * n + v]);
            }
        }
    };
    network.getValueIndices(recordFile, threads, 64,
                            [&](std::size_t from, std::size_t to, const std::int32_t *indices) {
                                if (narrowValues) {
                                    put(recordValues8, columnValues8, from, to, indices);
                                } else {
                                    put(recordValues32, columnValues32, from, to, indices);
                                }
                            });
}

void ADTree::checkQuery(int m) const {
    if (!built) {
        throw std::logic_error("The AD-tree is queried before it is built");
    }
    if (m > depthLimit) {
        throw std::logic_error("The AD-tree is queried for more variables than it was built for");
    }
}

} // namespace scoring
