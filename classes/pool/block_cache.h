// Large plane blocks handed back are kept, one at a time, for the next
// request of the same size: a fresh block of hundreds of megabytes is
// faulted in page by page on first touch, which can cost more than the
// operation that fills it. Small blocks come and go through operator new.
#pragma once

#include <cstddef>

namespace workers {

// A block of bytes bytes (uninitialised), the kept one when it is that size.
void* takeBlock(std::size_t bytes);

// Gives a block from takeBlock back: a large one is kept in place of the one
// kept before, which goes to the system. Null is ignored.
void giveBackBlock(void* block, std::size_t bytes) noexcept;

// Gives the kept block to the system.
void releaseKeptBlock() noexcept;

}  // namespace workers
