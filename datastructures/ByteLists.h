#ifndef BNSL_DATASTRUCTURES_BYTELISTS_H
#define BNSL_DATASTRUCTURES_BYTELISTS_H

// Many short lists of bytes (order kept, repeats allowed) for owners that
// keep five bytes each: a length byte and a 32-bit word. Up to four entries
// live in the word itself; a longer list moves to a block of the arena and the
// word holds the block's handle. Blocks come in power-of-two sizes from
// chunks of 4 MiB (a list beyond that gets a chunk of its own); a freed block
// goes to a stack of the free blocks of its size and is used again. No
// allocation per list.
//
// The length byte is the list's length up to 254 entries (a list too long
// for its owner is in a block, always the smallest block that holds it, so its size
// follows from the length): appending to such a list reads nothing of its
// block. Longer lists have the length byte 255 and their length in the
// block's header.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "datastructures/Prefetch.h"

namespace datastructures {

class ByteLists {
public:
    // The length byte of a list whose length is in its block's header.
    static constexpr std::uint8_t IN_HEADER = 0xff;
    // The entries an owner holds itself: its word's bytes.
    static constexpr std::size_t INLINE = sizeof(std::uint32_t);

    struct View {
        const std::uint8_t *data;
        std::size_t size;
    };

    ByteLists() = default;
    ByteLists(const ByteLists &) = delete;
    ByteLists &operator=(const ByteLists &) = delete;

    View view(const std::uint8_t &length, const std::uint32_t &word) const {
        if (length <= INLINE) {
            return View{reinterpret_cast<const std::uint8_t *>(&word), length};
        }
        const Header *h = header(word);
        return View{reinterpret_cast<const std::uint8_t *>(h + 1), length == IN_HEADER ? h->size : length};
    }

    // Where a list's entries are: its block, or the word itself for a list
    // held there.
    const void *address(const std::uint8_t &length, const std::uint32_t &word) const {
        if (length > INLINE) {
            return header(word);
        }
        return &word;
    }

    // Starts reading a list's entries. (The prefetch is made whatever the
    // length: GCC drops a prefetch that is the only thing a branch does.)
    void prefetch(const std::uint8_t &length, const std::uint32_t &word) const {
        prefetchLine(address(length, word));
    }

    // Starts reading the place where the list's next entry goes (its block's
    // header when the length is there), for an append soon. Reads nothing
    // of the block.
    void prefetchEnd(const std::uint8_t &length, const std::uint32_t &word) const {
        if (length <= INLINE) {
            return;
        }
        const std::uint8_t *entries = reinterpret_cast<const std::uint8_t *>(header(word) + 1);
        prefetchLine(length == IN_HEADER ? entries - sizeof(Header) : entries + length);
    }

    // The list becomes [value].
    void assignOne(std::uint8_t &length, std::uint32_t &word, std::uint8_t value) {
        if (length > INLINE) {
            freeBlock(length, word);
        }
        length = 1;
        word = 0;
        std::memcpy(&word, &value, 1);
    }

    void append(std::uint8_t &length, std::uint32_t &word, std::uint8_t value) {
        if (length < INLINE) {
            reinterpret_cast<std::uint8_t *>(&word)[length] = value;
            length++;
            return;
        }
        if (length == INLINE) {
            std::uint8_t values[INLINE + 1];
            std::memcpy(values, &word, INLINE);
            values[INLINE] = value;
            const std::uint32_t block = allocate(INLINE + 1);
            std::memcpy(header(block) + 1, values, INLINE + 1);
            length = static_cast<std::uint8_t>(INLINE + 1);
            word = block;
            return;
        }
        if (length != IN_HEADER) {
            const std::size_t size = length;
            std::uint8_t *entries = reinterpret_cast<std::uint8_t *>(header(word) + 1);
            // The smallest block of `size` entries is full when size + 8 is
            // a power of two.
            if (((size + sizeof(Header)) & (size + sizeof(Header) - 1)) == 0) {
                const std::uint32_t bigger = allocate(size + 1);
                std::uint8_t *moved = reinterpret_cast<std::uint8_t *>(header(bigger) + 1);
                std::memcpy(moved, entries, size);
                freeBlock(length, word);
                word = bigger;
                entries = moved;
            }
            entries[size] = value;
            if (size + 1 == IN_HEADER) {
                header(word)->size = IN_HEADER;
            }
            length = static_cast<std::uint8_t>(size + 1);
            return;
        }
        Header *h = header(word);
        if (h->size == capacityOf(h->sizeClass)) {
            const std::uint32_t bigger = allocate(static_cast<std::size_t>(h->size) + 1);
            Header *b = header(bigger);
            std::memcpy(b + 1, h + 1, h->size);
            b->size = h->size;
            freeBlock(length, word);
            word = bigger;
            h = b;
        }
        reinterpret_cast<std::uint8_t *>(h + 1)[h->size] = value;
        h->size++;
    }

    // The list becomes the `count` bytes at `values`.
    void assign(std::uint8_t &length, std::uint32_t &word, const std::uint8_t *values, std::size_t count) {
        if (length > INLINE) {
            freeBlock(length, word);
        }
        length = 0;
        word = 0;
        for (std::size_t k = 0; k < count; k++) {
            append(length, word, values[k]);
        }
    }

    // Drops every list (owners must forget theirs) and frees the memory.
    void release() {
        chunks.clear();
        chunks.shrink_to_fit();
        for (std::vector<std::uint32_t> &blocks : freeBlocks) {
            blocks.clear();
            blocks.shrink_to_fit();
        }
        current = NONE;
        used = 0;
    }

    // Bytes held by the chunks.
    std::size_t memoryBytes() const {
        std::size_t bytes = 0;
        for (const Chunk &c : chunks) {
            bytes += c.bytes;
        }
        return bytes;
    }

private:
    static constexpr std::uint32_t NONE = 0xffffffffu;
    static constexpr unsigned CHUNK_SHIFT = 22;
    static constexpr std::size_t CHUNK_BYTES = std::size_t(1) << CHUNK_SHIFT;
    // A handle: chunk index above OFFSET_BITS, offset / 8 below.
    static constexpr unsigned OFFSET_BITS = CHUNK_SHIFT - 3;
    static constexpr unsigned MIN_CLASS = 4; // 16-byte blocks: 8 bytes of entries

    struct Header {
        std::uint32_t size;      // entries
        std::uint32_t sizeClass; // the block has 2^sizeClass bytes
    };
    // A chunk is an array of headers: a block starts with one, its entries
    // fill the bytes of the ones after it.
    struct Chunk {
        std::unique_ptr<Header[]> units;
        std::size_t bytes;
    };

    static std::size_t capacityOf(std::uint32_t sizeClass) {
        return (std::size_t(1) << sizeClass) - sizeof(Header);
    }

    Header *header(std::uint32_t handle) const {
        const Chunk &c = chunks[handle >> OFFSET_BITS];
        return c.units.get() + (handle & ((1u << OFFSET_BITS) - 1));
    }

    // A free block for at least `entries` entries; its size is not set.
    std::uint32_t allocate(std::size_t entries) {
        const std::uint32_t sizeClass = classOf(entries);
        if (sizeClass >= freeBlocks.size()) {
            freeBlocks.resize(sizeClass + 1);
        }
        std::uint32_t handle;
        if (!freeBlocks[sizeClass].empty()) {
            std::vector<std::uint32_t> &blocks = freeBlocks[sizeClass];
            handle = blocks.back();
            blocks.pop_back();
            // The next block of this size to be used: a freed block was last
            // touched long ago, so it is read in now, while this one is
            // filled.
            if (!blocks.empty()) {
                prefetchLine(header(blocks.back()));
            }
        } else {
            const std::size_t bytes = std::size_t(1) << sizeClass;
            if (bytes > CHUNK_BYTES) {
                handle = newChunk(bytes);
            } else {
                if (current == NONE || used + bytes > CHUNK_BYTES) {
                    current = newChunk(CHUNK_BYTES) >> OFFSET_BITS;
                    used = 0;
                }
                handle = (current << OFFSET_BITS) | static_cast<std::uint32_t>(used >> 3);
                used += bytes;
            }
        }
        header(handle)->sizeClass = sizeClass;
        return handle;
    }

    std::uint32_t newChunk(std::size_t bytes) {
        if (chunks.size() >= (std::size_t(1) << (32 - OFFSET_BITS)) - 1) {
            throw std::length_error("ByteLists: too many entries");
        }
        chunks.push_back(Chunk{std::unique_ptr<Header[]>(new Header[bytes / sizeof(Header)]), bytes});
        return static_cast<std::uint32_t>(chunks.size() - 1) << OFFSET_BITS;
    }

    // Frees the block of a list of that length byte.
    void freeBlock(std::uint8_t length, std::uint32_t handle) {
        const std::uint32_t sizeClass = length == IN_HEADER ? header(handle)->sizeClass : classOf(length);
        freeBlocks[sizeClass].push_back(handle);
        // It is the next block of its size to be used.
        prefetchLine(header(handle));
    }

    // The class of the smallest block for `entries` entries.
    static std::uint32_t classOf(std::size_t entries) {
        std::uint32_t sizeClass = MIN_CLASS;
        while (capacityOf(sizeClass) < entries) {
            sizeClass++;
        }
        return sizeClass;
    }

    std::vector<Chunk> chunks;
    // Per size class, the free blocks (kept apart from them: taking one
    // reads nothing of the block).
    std::vector<std::vector<std::uint32_t> > freeBlocks;
    std::uint32_t current = NONE; // chunk index of the bump allocation
    std::size_t used = 0;
};

} // namespace datastructures

#endif
