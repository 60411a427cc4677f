// Large plane blocks handed back are kept, the last three (an image's
// planes), for the next request of the same size: a fresh block of hundreds
// of megabytes is faulted in page by page on first touch, which can cost more
// than the operation that fills it. Small blocks come and go through
// operator new.
#pragma once

#include <cstddef>

namespace workers {

// From this size on a block starts on a huge-page boundary and the kernel is
// asked to back it with huge pages (memory_advice.h).
constexpr std::size_t kHugeBlockFrom = std::size_t{2} << 20;

// A block of bytes bytes (uninitialised, aligned to a cache line) from the
// system, never the kept one; throws std::bad_alloc when there is none. Give it back with freeBlock and
// the same size.
void* allocateBlock(std::size_t bytes);
void freeBlock(void* block, std::size_t bytes) noexcept;

// A block of bytes bytes (uninitialised), a kept one when one is that size.
void* takeBlock(std::size_t bytes);

// Gives a block from takeBlock back: a large one is kept, and the oldest of
// three kept before goes to the system. Null is ignored.
void giveBackBlock(void* block, std::size_t bytes) noexcept;

// Gives the kept blocks to the system.
void releaseKeptBlock() noexcept;

}  // namespace workers
