// The benchmarks' test image, shared so that every figure is taken on the same data.
#pragma once

#include "vbfns1.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

// A photograph-like test image: smooth structure plus some noise, 0 .. 255.
inline const VBfns& sourceImage(int n) {
    static std::map<int, std::unique_ptr<VBfns>> cache;
    auto& slot = cache[n];
    if (!slot) {
        std::mt19937 gen(42);
        std::normal_distribution<float> noise(0.0f, 6.0f);
        std::vector<float> v(static_cast<std::size_t>(n) * n);
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y) {
                const double u = 12.0 * x / n;
                const double w = 9.0 * y / n;
                const double s = 128 + 60 * std::sin(u) * std::cos(w) + 40 * std::sin(u * 0.7 + w * 1.3);
                v[static_cast<std::size_t>(x) * n + y] =
                    std::clamp(static_cast<float>(s) + noise(gen), 0.0f, 255.0f);
            }
        Farray plane(n, n, v.data(), "bench");
        slot = std::make_unique<VBfns>(plane);
    }
    return *slot;
}
