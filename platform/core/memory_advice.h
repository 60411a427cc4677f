// Advice to the kernel about how large blocks of memory are used.
#pragma once

#include <cstddef>

namespace quvo {

// The size of a transparent huge page where the system has them (x86-64 and
// most others: 2 MB). Blocks meant for huge pages start on such a boundary.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Asks the kernel to back the whole huge pages inside [block, block + bytes)
// with transparent huge pages: a plane of hundreds of megabytes walked along a
// column touches a new 4 KB page on every row, and the page walks cost more
// than the arithmetic. Only advice: true when it was taken, false where the
// system has no such pages, refuses, or the range holds no whole huge page.
bool adviseHugePages(void* block, std::size_t bytes) noexcept;

}  // namespace quvo
