// fourt's kernels for CPUs with AVX2 and FMA: 32-byte vectors. Only entered
// after avx2_available() has said yes, so the default build runs anywhere.
#include "fourt_plan.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC target("avx2,fma")
#endif

#define FOURT_NS fourt_avx2
#define FOURT_VL 8
#define FOURT_FMA 1
#define FOURT_ENGINE avx2_engine
#include "fourt_kernels.h"

#if defined(__clang__)
#pragma clang attribute pop
#endif

#endif
