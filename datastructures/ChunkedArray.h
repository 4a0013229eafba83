#ifndef BNSL_DATASTRUCTURES_CHUNKEDARRAY_H
#define BNSL_DATASTRUCTURES_CHUNKEDARRAY_H

// A growable array of trivially copyable elements kept in chunks of 2^Shift
// elements: growing never moves an element, so addresses stay valid until
// release(), and no memory is held beyond the last chunk's unused part.
// With HugeChunks, each chunk is a block of whole huge pages
// (datastructures/Memory.h): an array that grows to many megabytes in one
// search then takes its memory from the system in a few page faults instead
// of one per page first written.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "datastructures/Memory.h"

namespace datastructures {

template <class T, unsigned Shift = 16, bool HugeChunks = false>
class ChunkedArray {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "elements are dropped without destruction");

public:
    static constexpr std::size_t chunkSize = std::size_t(1) << Shift;

    ChunkedArray() = default;
    ChunkedArray(const ChunkedArray &) = delete;
    ChunkedArray &operator=(const ChunkedArray &) = delete;

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // Bytes held by the chunks.
    std::size_t memoryBytes() const {
        return chunks.size() * (HugeChunks ? hugePageBytes(chunkSize * sizeof(T)) : chunkSize * sizeof(T));
    }

    T &operator[](std::size_t i) { return chunks[i >> Shift][i & (chunkSize - 1)]; }
    const T &operator[](std::size_t i) const { return chunks[i >> Shift][i & (chunkSize - 1)]; }

    // Appends an element with indeterminate content; returns its index.
    std::size_t grow() {
        if ((count >> Shift) == chunks.size()) {
            std::unique_ptr<T[], FreeChunk> chunk(newChunk());
            chunks.push_back(std::move(chunk));
        }
        return count++;
    }

    std::size_t push_back(const T &value) {
        const std::size_t i = grow();
        (*this)[i] = value;
        return i;
    }

    // Forgets the elements; keeps the chunks for reuse.
    void clear() { count = 0; }

    // Forgets the elements and frees the chunks.
    void release() {
        chunks.clear();
        chunks.shrink_to_fit();
        count = 0;
    }

private:
    struct FreeChunk {
        void operator()(T *chunk) const {
            if (HugeChunks) {
                unmapHugePages(chunk, chunkSize * sizeof(T));
            } else {
                delete[] chunk;
            }
        }
    };

    static T *newChunk() {
        if (HugeChunks) {
            return static_cast<T *>(mapHugePages(chunkSize * sizeof(T)));
        }
        return new T[chunkSize];
    }

    std::vector<std::unique_ptr<T[], FreeChunk> > chunks;
    std::size_t count = 0;
};

} // namespace datastructures

#endif
