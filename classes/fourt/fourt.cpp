// fourt: plans (factorisation and twiddle tables, computed in double precision
// once per size and cached), kernel selection and the loop over dimensions.
#include "fourt.h"

#include "block_cache.h"
#include "fourt_plan.h"
#include "worker_pool.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <memory>
#include <numbers>
#include <utility>

namespace fourt_detail {
namespace {

using cd = std::complex<double>;

// exp(-2 pi i t / n), with t reduced first so that large products stay exact.
cd unit_root(std::size_t t, std::size_t n) {
    const double a = 2.0 * std::numbers::pi * static_cast<double>(t % n) / static_cast<double>(n);
    return {std::cos(a), -std::sin(a)};
}

std::size_t smallest_factor(std::size_t n) {
    if (n % 2 == 0) return 2;
    for (std::size_t d = 3; d * d <= n; d += 2)
        if (n % d == 0) return d;
    return n;
}

std::size_t pow_mod(std::size_t b, std::size_t e, std::size_t p) {
    std::uint64_t r = 1, x = b % p;
    for (; e; e >>= 1, x = x * x % p)
        if (e & 1) r = r * x % p;
    return static_cast<std::size_t>(r);
}

std::size_t primitive_root(std::size_t p) {
    std::vector<std::size_t> qs;
    for (std::size_t n = p - 1; n > 1;) {
        const std::size_t q = smallest_factor(n);
        qs.push_back(q);
        while (n % q == 0) n /= q;
    }
    for (std::size_t g = 2;; ++g) {
        bool ok = true;
        for (std::size_t q : qs) ok = ok && pow_mod(g, (p - 1) / q, p) != 1;
        if (ok) return g;
    }
}

std::vector<cd> dft_double(const std::vector<cd>& x);

// Rader's method in double, for the kernels of large primes at planning time.
std::vector<cd> rader_double(const std::vector<cd>& x) {
    const std::size_t p = x.size(), n1 = p - 1, g = primitive_root(p), ginv = pow_mod(g, p - 2, p);
    std::vector<cd> a(n1), b(n1);
    for (std::size_t q = 0, gq = 1, gi = 1; q < n1; ++q, gq = gq * g % p, gi = gi * ginv % p) {
        a[q] = x[gq];
        b[q] = unit_root(gi, p);
    }
    const std::vector<cd> A = dft_double(a), Bk = dft_double(b);
    std::vector<cd> c(n1);
    for (std::size_t k = 0; k < n1; ++k) c[k] = std::conj(A[k] * Bk[k]);
    c = dft_double(c);
    std::vector<cd> X(p);
    X[0] = x[0];
    for (std::size_t j = 1; j < p; ++j) X[0] += x[j];
    for (std::size_t q = 0, gi = 1; q < n1; ++q, gi = gi * ginv % p)
        X[gi] = x[0] + std::conj(c[q]) / static_cast<double>(n1);
    return X;
}

// A plain recursive mixed-radix DFT in double precision.
std::vector<cd> dft_double(const std::vector<cd>& x) {
    const std::size_t n = x.size();
    if (n <= 1) return x;
    const std::size_t p = smallest_factor(n);
    std::vector<cd> X(n);
    if (p == n) {
        if (n > 64) return rader_double(x);
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t j = 0; j < n; ++j) X[k] += x[j] * unit_root(j * k, n);
        return X;
    }
    const std::size_t m = n / p;
    std::vector<std::vector<cd>> sub(p, std::vector<cd>(m));
    for (std::size_t r = 0; r < p; ++r) {
        for (std::size_t t = 0; t < m; ++t) sub[r][t] = x[t * p + r];
        sub[r] = dft_double(sub[r]);
    }
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t r = 0; r < p; ++r) X[k] += sub[r][k % m] * unit_root(r * k, n);
    return X;
}

Pass make_pass(PassKind kind, int p, std::size_t len) {
    Pass ps;
    ps.kind = kind;
    ps.p = p;
    ps.m = len / static_cast<std::size_t>(p);
    const std::size_t pm1 = static_cast<std::size_t>(p - 1);
    ps.twr.resize(ps.m * pm1);
    ps.twi.resize(ps.m * pm1);
    for (std::size_t j = 0; j < ps.m; ++j)
        for (std::size_t k = 1; k <= pm1; ++k) {
            const cd w = unit_root(j * k, len);
            ps.twr[j * pm1 + k - 1] = static_cast<float>(w.real());
            ps.twi[j * pm1 + k - 1] = static_cast<float>(w.imag());
        }
    const std::size_t up = static_cast<std::size_t>(p);
    if (kind == PassKind::odd) {
        for (std::size_t t = 0; t < up; ++t) {
            const cd w = unit_root(t, up);
            ps.cs.push_back(static_cast<float>(w.real()));
            ps.sn.push_back(static_cast<float>(-w.imag()));
        }
    } else if (kind == PassKind::rader) {
        const std::size_t g = primitive_root(up), ginv = pow_mod(g, up - 2, up);
        std::vector<cd> b(pm1);
        for (std::size_t q = 0, gq = 1, gi = 1; q < pm1; ++q, gq = gq * g % up, gi = gi * ginv % up) {
            ps.perm_in.push_back(static_cast<int>(gq));
            ps.perm_out.push_back(static_cast<int>(gi));
            b[q] = unit_root(gi, up);
        }
        const std::vector<cd> kb = dft_double(b);
        for (const cd& v : kb) {
            ps.kr.push_back(static_cast<float>(v.real() / static_cast<double>(pm1)));
            ps.ki.push_back(static_cast<float>(v.imag() / static_cast<double>(pm1)));
        }
        ps.sub = make_plan(pm1);
    }
    return ps;
}

// Each thread keeps its block workspace from call to call: a fresh one would
// be faulted in page by page every time. A large one sits on huge pages.
class Workspace {
public:
    ~Workspace() { workers::freeBlock(block_, held_ * sizeof(float)); }
    float* get(std::size_t floats) {
        if (floats > held_) {
            workers::freeBlock(block_, held_ * sizeof(float));
            block_ = nullptr;
            held_ = 0;
            block_ = static_cast<float*>(workers::allocateBlock(floats * sizeof(float)));
            held_ = floats;
        }
        return block_;
    }

private:
    float* block_ = nullptr;
    std::size_t held_ = 0;
};

float* thread_workspace(std::size_t floats) {
    thread_local Workspace ws;
    return ws.get(floats);
}

}  // namespace

std::shared_ptr<const Plan> make_plan(std::size_t n) {
    auto plan = std::make_shared<Plan>();
    plan->n = n;
    std::vector<int> radices;
    std::size_t rest = n;
    while (rest % 4 == 0) {
        radices.push_back(4);
        rest /= 4;
    }
    if (rest % 2 == 0) {
        radices.push_back(2);
        rest /= 2;
    }
    while (rest > 1) {
        const std::size_t f = smallest_factor(rest);
        radices.push_back(static_cast<int>(f));
        rest /= f;
    }
    // Where the in-place passes leave output k: its digits, first pass's
    // first, read in reverse.
    plan->dif_pos.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t rest_k = k, pos = 0, size = n;
        for (int p : radices) {
            const std::size_t up = static_cast<std::size_t>(p);
            size /= up;
            pos += (rest_k % up) * size;
            rest_k /= up;
        }
        plan->dif_pos[k] = pos;
    }
    std::size_t len = n;
    for (int p : radices) {
        const PassKind kind = p == 4   ? PassKind::radix4
                              : p == 2 ? PassKind::radix2
                              : p <= kMaxOddRadix ? PassKind::odd
                                                  : PassKind::rader;
        plan->passes.push_back(make_pass(kind, p, len));
        len /= static_cast<std::size_t>(p);
    }
    return plan;
}

std::size_t Plan::extra_vectors(std::size_t s0) const {
    std::size_t most = 0, s = s0;
    for (const Pass& ps : passes) {
        if (ps.kind == PassKind::rader) {
            const std::size_t need = (4 * static_cast<std::size_t>(ps.p - 1) + 2) * s + ps.sub->extra_vectors(s);
            if (need > most) most = need;
        }
        s *= static_cast<std::size_t>(ps.p);
    }
    return most;
}

std::size_t workspace_floats(const Engine& e, const Plan& plan, bool wide) {
    const std::size_t b = e.block_vectors(plan, wide);
    return e.lanes * (2 * plan.n * b + plan.extra_vectors(b));
}

std::size_t block_count(const Engine& e, const Plan& plan, std::size_t inner, std::size_t outer, bool wide) {
    const std::size_t L = e.lanes * e.block_vectors(plan, wide);
    const std::size_t lines = inner == 1 ? outer : inner;
    const std::size_t groups = inner == 1 ? 1 : outer;
    return groups * ((lines + L - 1) / L);
}

namespace {

// Plans are immutable once made and shared between callers on any thread.
std::shared_ptr<const Plan> cached_plan(std::size_t n) {
    static std::mutex mutex;
    static std::map<std::size_t, std::shared_ptr<const Plan>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    // Sizes come from images; a program that cycles through very many drops old plans.
    if (cache.size() >= 64) cache.clear();
    auto plan = make_plan(n);
    cache.emplace(n, plan);
    return plan;
}

// Below this many elements a task costs more to hand out than to run.
constexpr std::size_t kElementsPerTask = 1 << 15;

}  // namespace

const Engine& best_engine() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2) return avx2_engine;
#endif
    return generic_engine;
}

namespace {

// Whether the lines of a dimension go in wide blocks (block_vectors'
// `strided`): a strided dimension's always; lines handed to a sink, which
// takes them transposed (a run of the block's width per element), when one
// worker does them all: its wide workspace stays in the shared cache, where
// those of many workers would crowd each other out.
bool wide_blocks(std::size_t inner, const ElementSink* to) {
    return inner != 1 || (to != nullptr && workers::threadCount() == 1);
}

// Every line of one dimension, the blocks of lines spread over the workers.
// Blocks touch disjoint lines, so they may run on any thread in any order.
void transform_lines(const Engine& engine, const Plan& plan, float* re, float* im, std::size_t inner,
                     std::size_t outer, const LineSource* from = nullptr, const ElementSink* to = nullptr,
                     bool stream = false) {
    const std::size_t n = plan.n;
    const bool wide = wide_blocks(inner, to);
    const std::size_t floats = workspace_floats(engine, plan, wide);
    const std::size_t blocks = block_count(engine, plan, inner, outer, wide);
    const std::size_t per_block = n * engine.lanes * engine.block_vectors(plan, wide);
    const std::size_t grain = std::max<std::size_t>(1, kElementsPerTask / per_block);
    workers::parallelFor(blocks, grain, [&](std::size_t first, std::size_t end) {
        engine.run_dim(plan, re, im, n, inner, outer, first, end, wide, thread_workspace(floats), from, to, stream);
    });
}

// A line this long, alone in its array, is transformed as a plane (below):
// one line would keep a single lane of a single block busy.
constexpr std::size_t kLongLine = 1 << 14;

// n = n1 * n2 with n2 the largest divisor up to sqrt(n); 0 when the line is
// too short to be worth a plane or n2 would be (n prime or nearly so).
std::size_t long_line_side(std::size_t n) {
    if (n < kLongLine) return 0;
    std::size_t d = static_cast<std::size_t>(std::sqrt(static_cast<double>(n)));
    while (d * d > n) --d;
    while ((d + 1) * (d + 1) <= n) ++d;
    for (; d >= 16; --d)
        if (n % d == 0) return d;
    return 0;
}

// exp(-2 pi i t / n) for any t < n from two short tables, t = a * F + b with
// F a power of two: the product is taken in double precision, so every
// factor is as accurate as a direct cosine and sine. Runs of factors w^(j k)
// over consecutive j are stepped on from a few such roots.
class UnitRoots {
public:
    explicit UnitRoots(std::size_t n) : n_(n) {
        while ((std::size_t{1} << shift_) * (std::size_t{1} << shift_) < n) ++shift_;
        const std::size_t F = std::size_t{1} << shift_;
        fine_.resize(F);
        coarse_.resize(n / F + 1);
        for (std::size_t b = 0; b < F; ++b) fine_[b] = unit_root(b, n);
        for (std::size_t a = 0; a < coarse_.size(); ++a) coarse_[a] = unit_root(a * F, n);
    }
    // (r, i) times the root of t, rounded once to float; plain arithmetic,
    // which for finite values is what the complex product gives.
    void root(std::size_t t, double& wr, double& wi) const {
        const cd& c = coarse_[t >> shift_];
        const cd& f = fine_[t & ((std::size_t{1} << shift_) - 1)];
        wr = c.real() * f.real() - c.imag() * f.imag();
        wi = c.real() * f.imag() + c.imag() * f.real();
    }
    // The factors w^(j k) for j = j0 .. j0 + kRun - 1: the first kChains
    // from the tables, every later one kChains steps on from the one before
    // it, on kChains independent chains. A chain is kRun / kChains products
    // long, far within float precision.
    static constexpr std::size_t kRun = 64, kChains = 8;
    void run(std::size_t k, std::size_t j0, double* wr, double* wi) const {
        for (std::size_t l = 0; l < kChains; ++l) root((j0 + l) * k % n_, wr[l], wi[l]);
        double sr, si;
        root(kChains * k % n_, sr, si);
        for (std::size_t l = kChains; l < kRun; ++l) {
            wr[l] = wr[l - kChains] * sr - wi[l - kChains] * si;
            wi[l] = wr[l - kChains] * si + wi[l - kChains] * sr;
        }
    }

private:
    std::size_t n_;
    int shift_ = 0;
    std::vector<cd> fine_, coarse_;
};

// The results of the column transforms of a long line (below) going back
// into the planes, each multiplied by its twiddle w^(j1 k2) on the way.
struct Twiddled {
    const UnitRoots& w;
    float* re;
    float* im;
    std::size_t n, n1;
};

// (r, i) times the factors, rounded once to float; plain arithmetic, which
// for finite values is what the complex product gives. A whole run, so that
// the loop has a fixed length.
void rotate_run(const float* __restrict r, const float* __restrict i, const double* __restrict wr,
                const double* __restrict wi, float* __restrict dr, float* __restrict di) {
    for (std::size_t l = 0; l < UnitRoots::kRun; ++l) {
        const double a = r[l], b = i[l];
        dr[l] = static_cast<float>(a * wr[l] - b * wi[l]);
        di[l] = static_cast<float>(a * wi[l] + b * wr[l]);
    }
}

void write_twiddled(void* ctx, std::size_t at, std::size_t cnt, const float* r, const float* i) {
    const Twiddled& t = *static_cast<const Twiddled*>(ctx);
    const std::size_t k2 = at / t.n1, j0 = at % t.n1;
    float* dr = t.re + at;
    float* di = t.im + at;
    // Row 0 and column 0 are multiplied by one and stay as they are.
    const std::size_t skip = k2 == 0 ? cnt : j0 == 0 ? 1 : 0;
    for (std::size_t l = 0; l < skip; ++l) {
        dr[l] = r[l];
        di[l] = i[l];
    }
    constexpr std::size_t run = UnitRoots::kRun;
    alignas(64) double wr[run], wi[run];
    for (std::size_t l0 = skip; l0 < cnt; l0 += run) {
        t.w.run(k2, j0 + l0, wr, wi);
        if (cnt - l0 >= run) {
            rotate_run(r + l0, i + l0, wr, wi, dr + l0, di + l0);
            continue;
        }
        // A short last run goes through copies of a whole run.
        const std::size_t c = cnt - l0;
        alignas(64) float zr[run] = {}, zi[run] = {}, outr[run], outi[run];
        std::copy(r + l0, r + cnt, zr);
        std::copy(i + l0, i + cnt, zi);
        rotate_run(zr, zi, wr, wi, outr, outi);
        std::copy(outr, outr + c, dr + l0);
        std::copy(outi, outi + c, di + l0);
    }
}

// The rows about to be written are fetched for writing ahead.
void soon_twiddled(void* ctx, std::size_t at, std::size_t cnt) {
    const Twiddled& t = *static_cast<const Twiddled*>(ctx);
    if (at >= t.n) return;
    const std::size_t bytes = std::min(cnt, t.n - at) * sizeof(float);
    fetch_ahead(t.re + at, bytes, true);
    fetch_ahead(t.im + at, bytes, true);
}

// One line of n = n1 * n2 elements as n2 rows of n1 (element j1 + n1 j2):
// the transforms of the columns (over j2), the twiddles w^(j1 k2) as their
// results go back, the transforms of the rows (over j1), and the
// transposition that puts X[k2 + n2 k1] where it belongs. Every step splits
// over the workers. With `from`, the line is read from it; with `to`, the
// rows hand their results over transposed, in the order of the line, and
// re and im only hold the data between the steps.
void transform_long_line(const Engine& engine, float* re, float* im, std::size_t n, std::size_t n2,
                         const LineSource* from = nullptr, const ElementSink* to = nullptr) {
    const std::size_t n1 = n / n2;
    const UnitRoots w(n);
    Twiddled tw{w, re, im, n, n1};
    const ElementSink twiddled{&write_twiddled, &tw, &soon_twiddled};
    transform_lines(engine, *cached_plan(n2), re, im, n1, 1, from, &twiddled);
    transform_lines(engine, *cached_plan(n1), re, im, 1, n2, nullptr, to);
    if (to != nullptr) return;
    // z[k1 + n1 k2] -> X[k2 + n2 k1], in tiles that stay in the cache.
    constexpr std::size_t tile = 32;
    if (n1 == n2) {
        // Square: each tile trades places with its mirror, in place; both
        // are read and written a row at a time through a copy in the cache.
        const std::size_t tiles = (n1 + tile - 1) / tile;
        for (float* part : {re, im}) {
            workers::parallelFor(tiles, 1, [&](std::size_t first, std::size_t end) {
                float ta[tile][tile], tb[tile][tile];
                for (std::size_t a = first; a < end; ++a)
                    for (std::size_t b = a; b < tiles; ++b) {
                        const std::size_t ra = std::min(tile, n1 - a * tile), rb = std::min(tile, n1 - b * tile);
                        float* pa = part + a * tile * n1 + b * tile;  // rows of tile (a, b)
                        float* pb = part + b * tile * n1 + a * tile;  // rows of tile (b, a)
                        for (std::size_t i = 0; i < ra; ++i) std::copy(pa + i * n1, pa + i * n1 + rb, ta[i]);
                        for (std::size_t i = 0; i < rb; ++i) std::copy(pb + i * n1, pb + i * n1 + ra, tb[i]);
                        for (std::size_t i = 0; i < rb; ++i)
                            for (std::size_t j = 0; j < ra; ++j) pb[i * n1 + j] = ta[j][i];
                        if (a != b)
                            for (std::size_t i = 0; i < ra; ++i)
                                for (std::size_t j = 0; j < rb; ++j) pa[i * n1 + j] = tb[j][i];
                    }
            });
        }
        return;
    }
    const std::unique_ptr<float[]> copy = std::make_unique_for_overwrite<float[]>(n);
    for (float* part : {re, im}) {
        workers::parallelFor(n, kElementsPerTask, [&](std::size_t first, std::size_t end) {
            std::copy(part + first, part + end, copy.get() + first);
        });
        const std::size_t tiles = (n1 + tile - 1) / tile;
        workers::parallelFor(tiles, 1, [&](std::size_t first, std::size_t end) {
            for (std::size_t k1b = first * tile; k1b < std::min(n1, end * tile); k1b += tile)
                for (std::size_t k2b = 0; k2b < n2; k2b += tile)
                    for (std::size_t k1 = k1b; k1 < std::min(n1, k1b + tile); ++k1)
                        for (std::size_t k2 = k2b; k2 < std::min(n2, k2b + tile); ++k2)
                            part[k2 + n2 * k1] = copy[k1 + n1 * k2];
        });
    }
}

}  // namespace

int fourt_with(const Engine& engine, float* re, float* im, const int* dims, const int* ndims,
               const int* dir) {
    const int nd = *ndims;
    if (nd < 1) return 0;
    // Only the dimensions before a size below 1 are looked at or transformed.
    int used = 0;
    std::size_t total = 1;
    while (used < nd && dims[used] >= 1) total *= static_cast<std::size_t>(dims[used++]);
    // The inverse is the forward transform with real and imaginary parts exchanged.
    if (*dir == 0) std::swap(re, im);
    std::size_t inner = 1;
    for (int d = 0; d < used; ++d) {
        const std::size_t n = static_cast<std::size_t>(dims[d]);
        if (n > 1) {
            const std::size_t n2 = n == total ? long_line_side(n) : 0;
            if (n2 != 0)
                transform_long_line(engine, re, im, n, n2);
            else
                transform_lines(engine, *cached_plan(n), re, im, inner, total / (n * inner));
        }
        inner *= n;
    }
    return 0;
}

bool streams_planes(std::size_t n) {
    // 32 MB of split planes and more: what the caches of all workers hold.
    return n >= std::size_t{1} << 22;
}

void transform_2d(const Engine& engine, const LineSource& from, const ElementSink* to, float* re, float* im,
                  std::size_t n0, std::size_t n1) {
    {
        const workers::ProgressSpan first(0.0, 0.5);
        transform_lines(engine, *cached_plan(n0), re, im, 1, n1, &from, nullptr, streams_planes(n0 * n1));
    }
    const workers::ProgressSpan second(0.5, 1.0);
    transform_lines(engine, *cached_plan(n1), re, im, n0, 1, nullptr, to);
}

bool line_as_plane(std::size_t n) { return long_line_side(n) != 0; }

void transform_line(const Engine& engine, const LineSource& from, const ElementSink* to, float* re, float* im,
                    std::size_t n) {
    transform_long_line(engine, re, im, n, long_line_side(n), &from, to);
}

}  // namespace fourt_detail

void fourt_axis(float* re, float* im, int n, int inner, int outer, int dir) {
    if (n < 2 || inner < 1 || outer < 1) return;
    if (dir == 0) std::swap(re, im);
    fourt_detail::transform_lines(fourt_detail::best_engine(), *fourt_detail::cached_plan(static_cast<std::size_t>(n)),
                                  re, im, static_cast<std::size_t>(inner), static_cast<std::size_t>(outer));
}

int fourt(float* re, float* im, const int* dims, const int* ndims, const int* dir, const int* form,
          float* work_re, float* work_im) {
    // Only complex data (form 1) occurs; the line scratch is not needed, the
    // kernels work in blocks of their own.
    (void)form;
    (void)work_re;
    (void)work_im;
    return fourt_detail::fourt_with(fourt_detail::best_engine(), re, im, dims, ndims, dir);
}
