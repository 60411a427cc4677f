#include "block_cache.h"

#include "memory_advice.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace workers {

namespace {

// Below this size the allocator reuses freed memory itself; from here on
// glibc hands blocks out as fresh mappings, faulted in on every first touch.
constexpr std::size_t kKeepFrom = kHugeBlockFrom;

// The planes of one image: a container that goes hands its three blocks
// back, and the next result of its size takes all three again.
constexpr std::size_t kKeptBlocks = 3;

struct Entry {
    void* block = nullptr;
    std::size_t bytes = 0;
};

struct Kept {
    std::mutex mutex;
    Entry entries[kKeptBlocks];  // the latest first
};

Kept& kept() {
    static Kept k;
    return k;
}

constexpr std::align_val_t kHugeAlign{quvo::kHugePageBytes};
constexpr std::align_val_t kLineAlign{64};

}  // namespace

void* allocateBlock(std::size_t bytes) {
    if (bytes < kHugeBlockFrom)
        return ::operator new(bytes, kLineAlign);
    void* block = ::operator new(bytes, kHugeAlign);
    quvo::adviseHugePages(block, bytes);
    return block;
}

void freeBlock(void* block, std::size_t bytes) noexcept {
    if (bytes < kHugeBlockFrom)
        ::operator delete(block, kLineAlign);
    else
        ::operator delete(block, kHugeAlign);
}

void* takeBlock(std::size_t bytes) {
    if (bytes >= kKeepFrom) {
        Kept& k = kept();
        std::lock_guard<std::mutex> lock(k.mutex);
        for (std::size_t i = 0; i < kKeptBlocks; ++i)
            if (k.entries[i].block != nullptr && k.entries[i].bytes == bytes) {
                void* b = k.entries[i].block;
                std::copy(k.entries + i + 1, k.entries + kKeptBlocks, k.entries + i);
                k.entries[kKeptBlocks - 1] = Entry{};
                return b;
            }
    }
    return allocateBlock(bytes);
}

void giveBackBlock(void* block, std::size_t bytes) noexcept {
    if (block == nullptr)
        return;
    if (bytes < kKeepFrom) {
        freeBlock(block, bytes);
        return;
    }
    // The block goes first; the oldest kept one, when all places are taken,
    // goes to the system, outside the lock.
    Entry drop;
    {
        Kept& k = kept();
        std::lock_guard<std::mutex> lock(k.mutex);
        drop = k.entries[kKeptBlocks - 1];
        std::copy_backward(k.entries, k.entries + kKeptBlocks - 1, k.entries + kKeptBlocks);
        k.entries[0] = Entry{block, bytes};
    }
    if (drop.block != nullptr)
        freeBlock(drop.block, drop.bytes);
}

void releaseKeptBlock() noexcept {
    Entry drop[kKeptBlocks];
    {
        Kept& k = kept();
        std::lock_guard<std::mutex> lock(k.mutex);
        std::copy(k.entries, k.entries + kKeptBlocks, drop);
        std::fill(k.entries, k.entries + kKeptBlocks, Entry{});
    }
    for (const Entry& e : drop)
        if (e.block != nullptr)
            freeBlock(e.block, e.bytes);
}

}  // namespace workers
