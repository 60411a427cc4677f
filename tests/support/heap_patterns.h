// Decoding under different heap contents: what a reader leaves undefined
// shows as planes that differ from one run to the next.
#pragma once

#include "vbfns1.h"

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace heap_patterns {

// Fills memory that the allocator hands out next with byte: freed blocks
// keep it (glibc's perturbation where the allocator honours it), and blocks
// of many sizes are filled and freed so that their space holds it too.
// Blocks up to largest bytes are filled.
inline void fill(unsigned char byte, std::size_t largest = std::size_t{1} << 20) {
    mallopt(M_PERTURB, byte);
    std::vector<void*> blocks;
    for (std::size_t size = 16; size <= largest; size = size * 3 / 2 + 8)
        for (int i = 0; i < 8; ++i) {
            void* p = std::malloc(size);
            if (!p)
                continue;
            std::memset(p, byte, size);
            blocks.push_back(p);
        }
    for (void* p : blocks)
        std::free(p);
}

// The three planes' bytes, for comparison bit for bit.
inline std::vector<unsigned char> planes(const VBfns& v) {
    const std::size_t n = static_cast<std::size_t>(v.getvbx()) * static_cast<std::size_t>(v.getvby());
    std::vector<unsigned char> out(n * (1 + sizeof(float) + 2 * sizeof(float)));
    unsigned char* at = out.data();
    std::memcpy(at, v.byteplane().data(), n);
    at += n;
    std::memcpy(at, v.realplane().data(), n * sizeof(float));
    at += n * sizeof(float);
    // Each complex element's two parts, not its padding.
    const FComplex* z = v.complexplane().data();
    for (std::size_t i = 0; i < n; ++i, at += 2 * sizeof(float)) {
        std::memcpy(at, &z[i].re, sizeof(float));
        std::memcpy(at + sizeof(float), &z[i].im, sizeof(float));
    }
    return out;
}

}  // namespace heap_patterns
