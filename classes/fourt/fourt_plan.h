// Internals of fourt: the per-size plan (factorisation and twiddle tables)
// and the kernel sets built for different instruction sets.
//
// Every plan computes the forward transform (negative exponent); the inverse
// is the forward transform with the real and imaginary arrays exchanged.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace fourt_detail {

enum class PassKind { radix2, radix4, odd, rader };

struct Plan;

// One pass of a decimation-in-frequency transform, run in place (the lines
// of a dimension) or self-sorting (Stockham, the short transforms inside
// Rader's method). The pass works on sub-transforms of length n = p * m;
// its twiddles are w = exp(-2 pi i j k / n) for j < m, 1 <= k < p, stored at
// j * (p - 1) + k - 1.
struct Pass {
    PassKind kind = PassKind::radix2;
    int p = 2;
    std::size_t m = 1;
    std::vector<float> twr, twi;
    // odd: cos and sin of 2 pi t / p for t < p
    std::vector<float> cs, sn;
    // rader: input order g^q, output order g^-q (g a primitive root of p),
    // the transform of the kernel divided by p - 1, and the plan of length p - 1.
    std::vector<int> perm_in, perm_out;
    std::vector<float> kr, ki;
    std::shared_ptr<const Plan> sub;
};

struct Plan {
    std::size_t n = 1;
    std::vector<Pass> passes;
    // After the passes done in place (decimation in frequency, without the
    // self-sorting), output k sits at element dif_pos[k].
    std::vector<std::size_t> dif_pos;
    // Extra scratch, in vectors' worth of floats, that running this plan on
    // s0 vectors per element needs beyond the block itself (an upper bound,
    // taken as if every pass widened the rows as the self-sorting ones do).
    std::size_t extra_vectors(std::size_t s0) const;
};

// Largest odd prime done by the direct odd-radix pass; larger primes use
// Rader's method on a transform of length p - 1.
constexpr int kMaxOddRadix = 31;

std::shared_ptr<const Plan> make_plan(std::size_t n);

// Where the lines of a dimension come from, or go to, when that is not the
// split planes: the caller's own element type stays in the caller's code,
// which the kernels only call back. Both speak of runs of elements in the
// order of the planes (element k of contiguous line l at l * n + k; row k of
// a strided dimension from o * n * inner + k * inner on).
struct LineSource {
    // Writes elements at .. at + cnt - 1 to re[0 .. cnt) and im[0 .. cnt).
    void (*read)(const void* ctx, std::size_t at, std::size_t cnt, float* re, float* im);
    const void* ctx;
    // Optional: elements at .. at + cnt - 1 are read soon (as below).
    void (*soon)(const void* ctx, std::size_t at, std::size_t cnt) = nullptr;
};
struct ElementSink {
    // Takes the results for elements at .. at + cnt - 1 from re[0 .. cnt) and
    // im[0 .. cnt); every element is handed over once. A contiguous dimension
    // hands its lines over transposed: element k of line l (of `lines`) is
    // at k * lines + l. The writes may be streaming stores: the engine fences
    // them (fence_streams) before a worker's range of blocks ends.
    void (*write)(void* ctx, std::size_t at, std::size_t cnt, const float* re, const float* im);
    void* ctx;
    // Optional: elements at .. at + cnt - 1 are handed over soon (a hint, to
    // fetch their memory ahead; the range may lie past the last element).
    void (*soon)(void* ctx, std::size_t at, std::size_t cnt) = nullptr;
};

// Asks for the bytes at first .. first + bytes - 1 to be fetched into the
// cache ahead of a read (or a write), a cache line at a time.
inline void fetch_ahead(const void* first, std::size_t bytes, bool forWrite) {
    const char* p = static_cast<const char*>(first);
    for (std::size_t b = 0; b < bytes; b += 64) {
        if (forWrite)
            __builtin_prefetch(p + b, 1, 3);
        else
            __builtin_prefetch(p + b, 0, 3);
    }
}

// Results written with streaming stores (past the caches, see run_dim's
// stream and ElementSink) are seen by other threads only after their writer
// has fenced them; run_dim fences at the end of every call.
inline void fence_streams() {
#if defined(__SSE__)
    _mm_sfence();
#endif
}

// A set of kernels for one instruction set. A vector is `lanes` floats; the
// lines of a dimension are transformed `lanes * block_vectors(...)` at a time.
struct Engine {
    std::size_t lanes;
    std::size_t (*block_vectors)(const Plan& plan, bool strided);
    // Transforms blocks first to end of the lines of one dimension of length
    // n in place: element k of line (o, i) is at o * n * inner + k * inner + i.
    // The lines go lanes * block_vectors(plan, wide) to a block,
    // block_count(..., wide) blocks in all, which touch disjoint elements.
    // ws holds workspace_floats(..., wide) floats, aligned to 64 bytes. With
    // from, the lines are read from it instead of re and im; with to, the
    // results go to it instead. With stream, results left in re and im are
    // written with streaming stores where the layout allows: for planes far
    // larger than the caches, which are not read again before all of them
    // is written.
    void (*run_dim)(const Plan& plan, float* re, float* im, std::size_t n, std::size_t inner,
                    std::size_t outer, std::size_t first, std::size_t end, bool wide, float* ws,
                    const LineSource* from, const ElementSink* to, bool stream);
};

std::size_t block_count(const Engine& e, const Plan& plan, std::size_t inner, std::size_t outer, bool wide);

std::size_t workspace_floats(const Engine& e, const Plan& plan, bool wide);

// The portable kernels (16-byte vectors) and, on x86, the AVX2/FMA ones.
extern const Engine generic_engine;
#if defined(__x86_64__) || defined(__i386__)
extern const Engine avx2_engine;
#endif
// The fastest kernel set this CPU runs.
const Engine& best_engine();

// fourt with a chosen kernel set (fourt itself picks the fastest the CPU runs).
int fourt_with(const Engine& engine, float* re, float* im, const int* dims, const int* ndims,
               const int* dir);

// Whether the split planes of n elements between the two dimensions of
// transform_2d are written past the caches (far larger than they are).
bool streams_planes(std::size_t n);

// The forward 2-D transform of n0 x n1 elements (n0 the contiguous
// dimension, both above 1) read from `from` and handed to `to`, or left in
// re and im when `to` is null; re and im (n0 * n1 floats each) hold the data
// between the two dimensions. The results are those of fourt on the same
// data, bit for bit.
void transform_2d(const Engine& engine, const LineSource& from, const ElementSink* to, float* re, float* im,
                  std::size_t n0, std::size_t n1);

// Whether fourt transforms a line of n elements, alone in its array, as a
// plane (below which transform_line does not apply).
bool line_as_plane(std::size_t n);

// The forward transform of one line of n elements (line_as_plane(n)) read
// from `from` and handed to `to` in the order of the line, or left in re and
// im when `to` is null; re and im (n floats each) hold the data between the
// steps. The results are those of fourt on the same line, bit for bit.
void transform_line(const Engine& engine, const LineSource& from, const ElementSink* to, float* re, float* im,
                    std::size_t n);

}  // namespace fourt_detail
