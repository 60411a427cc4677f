// Split real and imaginary planes lent to one transform at a time and kept
// for the next: a transform of a large plane would otherwise fault in
// hundreds of megabytes of fresh pages on every call. One block, of the
// largest size lent lately, is kept; releaseSplitScratch() gives it back.
#pragma once

#include <cstddef>
#include <memory>

namespace workers {

class SplitScratch {
public:
    explicit SplitScratch(std::size_t n);  // two planes of n floats, contents undefined
    ~SplitScratch();
    SplitScratch(const SplitScratch&) = delete;
    SplitScratch& operator=(const SplitScratch&) = delete;

    float* re() const { return block_.get(); }
    float* im() const { return block_.get() + n_; }

private:
    std::size_t n_;
    std::size_t capacity_ = 0;  // floats in block_
    std::unique_ptr<float[]> block_;
};

void releaseSplitScratch();

}  // namespace workers
