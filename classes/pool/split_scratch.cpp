/*
 * Lends float blocks from one process-wide slot. The constructor empties the slot and uses its
 * block if that is large enough; the destructor puts back the larger of its own block and the one
 * kept meanwhile. A second user at the same time finds the slot empty and allocates its own.
 */
#include "split_scratch.h"

#include "block_cache.h"

#include <mutex>

namespace workers {

namespace {

struct Kept {
    std::mutex mutex;
    std::size_t capacity = 0;  // floats
    float* block = nullptr;
};

Kept& kept() {
    static Kept k;
    return k;
}

float* newPlanes(std::size_t floats) { return static_cast<float*>(allocateBlock(floats * sizeof(float))); }

void freePlanes(float* block, std::size_t floats) noexcept {
    if (block != nullptr)
        freeBlock(block, floats * sizeof(float));
}

}  // namespace

std::size_t SplitScratch::imOffset(std::size_t n) {
    // On huge pages, planes a multiple of 2 MB apart would put element k of
    // both on the same cache sets; half a kilobyte more keeps them apart.
    constexpr std::size_t skew = 128;
    // For n = 524288 floats, exactly 2 MB, the second plane starts at float 524416, 512 bytes past
    // the boundary.
    return n + skew;
}

SplitScratch::SplitScratch(std::size_t n) : n_(n) {
    const std::size_t need = imOffset(n) + n;
    Kept& k = kept();
    float* small = nullptr;  // freed outside the lock
    std::size_t smallFloats = 0;
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        if (k.block != nullptr && k.capacity >= need) {
            block_ = k.block;
            // The full size is carried along, not just the part needed, because freeBlock must get
            // the size the block was allocated with.
            capacity_ = k.capacity;
        } else {
            small = k.block;
            smallFloats = k.capacity;
        }
        k.block = nullptr;
        k.capacity = 0;
    }
    if (block_ == nullptr) {
        // The small block goes before the larger one is requested, so that both are not held at
        // once.
        freePlanes(small, smallFloats);
        block_ = newPlanes(need);
        capacity_ = need;
    }
}

SplitScratch::~SplitScratch() {
    Kept& k = kept();
    float* drop = block_;
    std::size_t dropFloats = capacity_;
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        // An empty slot has capacity 0, so any block wins against it.
        if (capacity_ >= k.capacity) {
            drop = k.block;
            dropFloats = k.capacity;
            k.block = block_;
            k.capacity = capacity_;
        }
    }
    freePlanes(drop, dropFloats);
}

void releaseSplitScratch() {
    Kept& k = kept();
    float* drop = nullptr;
    std::size_t dropFloats = 0;
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        drop = k.block;
        dropFloats = k.capacity;
        k.block = nullptr;
        k.capacity = 0;
    }
    freePlanes(drop, dropFloats);
}

}  // namespace workers
