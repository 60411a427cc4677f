#include "split_scratch.h"

#include <mutex>
#include <utility>

namespace workers {

namespace {

struct Kept {
    std::mutex mutex;
    std::size_t capacity = 0;
    std::unique_ptr<float[]> block;
};

Kept& kept() {
    static Kept k;
    return k;
}

}  // namespace

SplitScratch::SplitScratch(std::size_t n) : n_(n) {
    Kept& k = kept();
    std::unique_ptr<float[]> small;  // freed outside the lock
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        if (k.block && k.capacity >= 2 * n) {
            block_ = std::move(k.block);
            capacity_ = k.capacity;
            k.capacity = 0;
        } else {
            small = std::move(k.block);
            k.capacity = 0;
        }
    }
    if (!block_) {
        small.reset();
        block_ = std::make_unique_for_overwrite<float[]>(2 * n);
        capacity_ = 2 * n;
    }
}

SplitScratch::~SplitScratch() {
    Kept& k = kept();
    std::unique_ptr<float[]> drop;
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        if (capacity_ >= k.capacity) {
            drop = std::move(k.block);
            k.block = std::move(block_);
            k.capacity = capacity_;
        }
    }
}

void releaseSplitScratch() {
    Kept& k = kept();
    std::unique_ptr<float[]> drop;
    std::lock_guard<std::mutex> lock(k.mutex);
    drop = std::move(k.block);
    k.capacity = 0;
}

}  // namespace workers
