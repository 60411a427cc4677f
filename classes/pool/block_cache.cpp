#include "block_cache.h"

#include "memory_advice.h"

#include <mutex>
#include <new>

namespace workers {

namespace {

// Below this size the allocator reuses freed memory itself; from here on
// glibc hands blocks out as fresh mappings, faulted in on every first touch.
constexpr std::size_t kKeepFrom = kHugeBlockFrom;

struct Kept {
    std::mutex mutex;
    void* block = nullptr;
    std::size_t bytes = 0;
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
        if (k.block != nullptr && k.bytes == bytes) {
            void* b = k.block;
            k.block = nullptr;
            k.bytes = 0;
            return b;
        }
    }
    return allocateBlock(bytes);
}

namespace {

// Puts block (of bytes bytes, or null) in the kept place and frees the one
// it displaces, outside the lock.
void keep(void* block, std::size_t bytes) noexcept {
    void* drop = nullptr;
    std::size_t dropBytes = 0;
    {
        Kept& k = kept();
        std::lock_guard<std::mutex> lock(k.mutex);
        drop = k.block;
        dropBytes = k.bytes;
        k.block = block;
        k.bytes = bytes;
    }
    if (drop != nullptr)
        freeBlock(drop, dropBytes);
}

}  // namespace

void giveBackBlock(void* block, std::size_t bytes) noexcept {
    if (block == nullptr)
        return;
    if (bytes < kKeepFrom) {
        freeBlock(block, bytes);
        return;
    }
    keep(block, bytes);
}

void releaseKeptBlock() noexcept { keep(nullptr, 0); }

}  // namespace workers
