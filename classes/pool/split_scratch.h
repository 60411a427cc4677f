// Split real and imaginary planes lent to one transform at a time and kept
// for the next: a transform of a large plane would otherwise fault in
// hundreds of megabytes of fresh pages on every call. One block, of the
// largest size lent lately, is kept; releaseSplitScratch() gives it back.
#pragma once

#include <cstddef>

namespace workers {

class SplitScratch {
public:
    explicit SplitScratch(std::size_t n);  // two planes of n floats, contents undefined
    ~SplitScratch();
    SplitScratch(const SplitScratch&) = delete;
    SplitScratch& operator=(const SplitScratch&) = delete;

    float* re() const { return block_; }
    float* im() const { return block_ + imOffset(n_); }

    // Where the imaginary plane of n floats starts in the block.
    static std::size_t imOffset(std::size_t n);

private:
    std::size_t n_;
    std::size_t capacity_ = 0;  // floats in block_
    float* block_ = nullptr;
};

void releaseSplitScratch();

}  // namespace workers
