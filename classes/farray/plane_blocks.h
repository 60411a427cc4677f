// Pieces shared by the plane classes Farray and Image: owned names, addresses
// in messages, and loops over the raw element block (x * ydim + y order).
#pragma once

#include "block_cache.h"
#include "cobject.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

namespace planes {

inline std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Names go into messages; an empty plane has none.
inline const char* shown(const char* n) { return n ? n : "(null)"; }

inline char* copyName(const char* n) {
    if (n == nullptr)
        return nullptr;
    const std::size_t len = std::strlen(n) + 1;
    char* p = new char[len];
    std::memcpy(p, n, len);
    return p;
}

// The box that a destructor or assignment shows when it finds its block or
// name missing; it goes on afterwards.
inline void nullpointerBox(const char* text) { AfxMessageBox(text, MB_OK); }

// Element count of an x by y block; 0 unless both extents are positive.
inline std::size_t count(int x, int y) {
    return x > 0 && y > 0 ? static_cast<std::size_t>(x) * static_cast<std::size_t>(y) : 0;
}

// Element blocks of n values (zeros when asked) through the block cache, as
// the complex arrays take theirs: a large plane reuses pages already faulted
// in and sits on huge pages. Throws std::bad_alloc when there is no memory.
// A block goes back with freeElements and the same n.
// Raw storage for n elements, nothing constructed (the complex arrays
// construct every element in place).
template <class T>
T* rawElements(std::size_t n) {
    return static_cast<T*>(workers::takeBlock(n * sizeof(T)));
}

template <class T>
T* newElements(std::size_t n, bool zero) {
    T* p = rawElements<T>(n);
    if (zero)
        std::memset(p, 0, n * sizeof(T));
    return p;
}

template <class T>
void freeElements(T* p, std::size_t n) noexcept {
    workers::giveBackBlock(p, n * sizeof(T));
}

// dst(x + sx mod X, y + sy mod Y) = src(x, y), for 0 <= sx <= X, 0 <= sy <= Y:
// whole rows move as two runs each.
template <class T>
void cyclicShift(const T* src, T* dst, int X, int Y, int sx, int sy) {
    const std::size_t ys = static_cast<std::size_t>(sy % Y);
    const std::size_t row = static_cast<std::size_t>(Y);
    for (int x = 0; x < X; ++x) {
        const T* from = src + static_cast<std::size_t>(x) * row;
        T* to = dst + static_cast<std::size_t>((x + sx) % X) * row;
        std::memcpy(to + ys, from, (row - ys) * sizeof(T));
        std::memcpy(to, from + (row - ys), ys * sizeof(T));
    }
}

// The dump of the first xs by ys elements of an X by Y block: a heading with
// the extents, then one line per x; values in the stream's float form.
template <class T>
void dumpBlock(const char* heading, const char* kind, const char* name, const T* block, int X, int Y,
               int xs, int ys) {
    std::cout << heading << static_cast<float>(X) << " by " << static_cast<float>(Y) << kind
              << shown(name) << "\n";
    if (block == nullptr)
        return;
    for (int x = 0; x < std::min(X, xs); ++x) {
        std::cout << "x,y=" << x << "," << 0 << "  -> ";
        for (int y = 0; y < std::min(Y, ys); ++y)
            std::cout << static_cast<float>(block[static_cast<std::size_t>(x) * Y + y]) << " ";
        std::cout << "\n";
    }
}

// p[i] = f(p[i]) over n elements.
template <class T, class F>
void mapBlock(T* p, std::size_t n, F f) {
    for (std::size_t i = 0; i < n; ++i)
        p[i] = f(p[i]);
}

// p[i] = f(p[i], q[i]) over n elements.
template <class T, class F>
void zipBlock(T* p, const T* q, std::size_t n, F f) {
    for (std::size_t i = 0; i < n; ++i)
        p[i] = f(p[i], q[i]);
}

// ---- arithmetic and shifting, common to both plane classes ----------------
// P is Farray or Image; the callers pass their own message texts.

// A copy of a (its name included) with every element e replaced by f(e).
template <class P, class F>
P mapped(const P& a, F f) {
    P r(a);
    mapBlock(r.data(), count(r.xdim(), r.ydim()), f);
    return r;
}

// A copy of a (its name included) shifted circularly by sx along x and sy along y.
template <class P>
P shifted(const P& a, int sx, int sy) {
    P r(a);
    cyclicShift(a.data(), r.data(), a.xdim(), a.ydim(), sx, sy);
    return r;
}

// Storage for an operation with a number; nullText is written when it is missing.
template <class P>
bool scalarReady(const P& a, const char* nullText) {
    if (a.hasStorage())
        return true;
    std::cout << nullText;
    return false;
}

// Storage in both operands and equal extents for an element-by-element operation.
template <class P>
bool pairReady(const P& a, const P& b, const char* nullText, const char* sizeText) {
    if (!a.hasStorage() || !b.hasStorage()) {
        std::cout << nullText;
        return false;
    }
    if (a.xdim() != b.xdim() || a.ydim() != b.ydim()) {
        std::cout << sizeText;
        return false;
    }
    return true;
}

// Storage and shifts of 0 up to the full extent. A shift out of range writes
// rangeText and the values; xlabel and ylabel are the pieces before the extents.
template <class P>
bool shiftReady(const P& a, int sx, int sy, const char* nullText, const char* rangeText, const char* xlabel,
                const char* ylabel) {
    if (!a.hasStorage()) {
        std::cout << nullText;
        return false;
    }
    if (sx < 0 || sx > a.xdim() || sy < 0 || sy > a.ydim()) {
        std::cout << rangeText << "sx=" << sx << " sy=" << sy << xlabel << a.xdim() << ylabel << a.ydim() << "\n";
        return false;
    }
    return true;
}

}  // namespace planes
