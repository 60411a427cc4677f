// Replaces the global operator new of the test program that includes this
// header (in one of its sources only): it can record the largest block asked
// for, and make every block above a size fail as when memory runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <new>

namespace allocation {

inline bool tracking = false;
inline std::size_t largest = 0;
// Blocks above this many bytes fail.
inline std::size_t failAbove = SIZE_MAX;

inline void* take(std::size_t n) {
    if (tracking && n > largest)
        largest = n;
    if (n > failAbove)
        return nullptr;
    return std::malloc(n ? n : 1);
}

inline void* takeAligned(std::size_t n, std::align_val_t a) {
    if (tracking && n > largest)
        largest = n;
    if (n > failAbove)
        return nullptr;
    void* p = nullptr;
    const std::size_t align = std::max(static_cast<std::size_t>(a), sizeof(void*));
    return posix_memalign(&p, align, n ? n : 1) == 0 ? p : nullptr;
}

// Blocks above `above` bytes fail while it lives.
struct Shortage {
    explicit Shortage(std::size_t above) { failAbove = above; }
    ~Shortage() { failAbove = SIZE_MAX; }
    Shortage(const Shortage&) = delete;
    Shortage& operator=(const Shortage&) = delete;
};

}  // namespace allocation

void* operator new(std::size_t n) {
    if (void* p = allocation::take(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocation::take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocation::take(n); }
// Kept out of line, so that the compiler does not see new paired with free.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
// The aligned forms, which the library's large blocks use.
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = allocation::takeAligned(n, a))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocation::takeAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocation::takeAligned(n, a);
}
[[gnu::noinline]] void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
