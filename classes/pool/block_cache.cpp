#include "block_cache.h"

#include <mutex>
#include <new>

namespace workers {

namespace {

// Below this size the allocator reuses freed memory itself.
constexpr std::size_t kKeepFrom = std::size_t{32} << 20;

struct Kept {
    std::mutex mutex;
    void* block = nullptr;
    std::size_t bytes = 0;
};

Kept& kept() {
    static Kept k;
    return k;
}

}  // namespace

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
    return ::operator new(bytes);
}

void giveBackBlock(void* block, std::size_t bytes) noexcept {
    if (block == nullptr)
        return;
    if (bytes < kKeepFrom) {
        ::operator delete(block);
        return;
    }
    void* drop = nullptr;
    {
        Kept& k = kept();
        std::lock_guard<std::mutex> lock(k.mutex);
        drop = k.block;
        k.block = block;
        k.bytes = bytes;
    }
    ::operator delete(drop);
}

void releaseKeptBlock() noexcept {
    void* drop = nullptr;
    {
        Kept& k = kept();
        std::lock_guard<std::mutex> lock(k.mutex);
        drop = k.block;
        k.block = nullptr;
        k.bytes = 0;
    }
    ::operator delete(drop);
}

}  // namespace workers
