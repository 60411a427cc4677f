// Pieces shared by the plane classes Farray and Image: owned names, addresses
// in messages, and loops over the raw element block (x * ydim + y order).
#pragma once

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
inline void nullpointerBox(const char* where) {
    std::string text(where);
    text += " Nullpointer";
    AfxMessageBox(text.c_str(), MB_OK);
}

// Element count of an x by y block; 0 unless both extents are positive.
inline std::size_t count(int x, int y) {
    return x > 0 && y > 0 ? static_cast<std::size_t>(x) * static_cast<std::size_t>(y) : 0;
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

}  // namespace planes
