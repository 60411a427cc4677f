// The transform kernels of fourt, written once and compiled once per
// instruction set: the including file defines FOURT_NS (namespace), FOURT_VL
// (floats per vector), FOURT_FMA (1 to use fused multiply-add intrinsics),
// FOURT_ENGINE (name of the Engine object to define) and selects the target.
// The standard headers are included before the target is switched, so the
// few inline functions of theirs used here keep the default target, and all
// that is defined here has internal linkage: no shared (weak) symbol gets
// compiled for an instruction set the CPU may lack.
//
// Data layout inside a block: element k of lane l at k * L + l, L being the
// lanes of the block; a vector holds VL neighbouring lanes, so every kernel
// works on VL lines at once and needs no shuffles. Lines are gathered into a
// block (transposed, for the contiguous first dimension), transformed in
// place by decimation in frequency, and written back in natural order.

namespace FOURT_NS {
namespace {

using fourt_detail::Pass;
using fourt_detail::PassKind;
using fourt_detail::Plan;
using std::size_t;

constexpr size_t VL = FOURT_VL;
typedef float vf __attribute__((vector_size(VL * sizeof(float))));

inline vf ld(const float* p) {
    vf v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void st(float* p, vf v) { __builtin_memcpy(p, &v, sizeof v); }
// A store past the caches to p, aligned to the vector's size.
inline void st_stream(float* p, vf v) {
#if FOURT_VL == 8
    _mm256_stream_ps(p, (__m256)v);
#elif defined(__SSE__)
    _mm_stream_ps(p, (__m128)v);
#else
    st(p, v);
#endif
}
inline vf splat(float x) {
    vf v;
    for (size_t l = 0; l < VL; ++l) v[l] = x;
    return v;
}

#if FOURT_FMA
inline vf fmadd(vf a, vf b, vf c) { return (vf)_mm256_fmadd_ps((__m256)a, (__m256)b, (__m256)c); }
inline vf fmsub(vf a, vf b, vf c) { return (vf)_mm256_fmsub_ps((__m256)a, (__m256)b, (__m256)c); }
#else
inline vf fmadd(vf a, vf b, vf c) { return a * b + c; }
inline vf fmsub(vf a, vf b, vf c) { return a * b - c; }
#endif

// (r, i) *= (wr, wi)
inline void cmul(vf& r, vf& i, float wr, float wi) {
    const vf W = splat(wr), Wi = splat(wi);
    const vf nr = fmsub(r, W, i * Wi);
    i = fmadd(r, Wi, i * W);
    r = nr;
}

// Where a pass reads or writes: element e at r + e * es (and i + e * es).
struct Io {
    float* r;
    float* i;
    size_t es;
};

// The groups of a pass: each calls kern(j, x, xs, y, ys) for every group, the
// p inputs of a group being the elements x + t * xs and its outputs y + k * ys,
// each Lf floats wide.
//
// Self-sorting (Stockham) order: inputs j + t m, outputs p j + k.
struct Stockham {
    Io in, out;
    template <class Kernel>
    void each(const Pass& ps, Kernel&& kern) const {
        const size_t m = ps.m, p = static_cast<size_t>(ps.p);
        for (size_t j = 0; j < m; ++j)
            kern(j, in.r + j * in.es, in.i + j * in.es, m * in.es, out.r + p * j * out.es, out.i + p * j * out.es,
                 out.es);
    }
};

// Decimation in frequency without the self-sorting: the outputs of a group
// go where its inputs were, j + k m (in place when in and out are the same);
// the pass runs over nsub sub-transforms of p m elements that follow one
// another.
struct InPlace {
    Io in, out;
    size_t nsub;
    template <class Kernel>
    void each(const Pass& ps, Kernel&& kern) const {
        const size_t m = ps.m, p = static_cast<size_t>(ps.p), n = m * p;
        const size_t xs = m * in.es, ys = m * out.es;
        // Reading a caller's strided array, every row is on a page of its own:
        // ask for the rows of a later group early.
        const bool far = in.es > 64;
        constexpr size_t ahead = 4;
        for (size_t b = 0; b < nsub; ++b)
            for (size_t j = 0; j < m; ++j) {
                if (far && j + ahead < m)
                    for (size_t t = 0; t < p; ++t) {
                        const size_t at = (b * n + j + ahead) * in.es + t * xs;
                        __builtin_prefetch(in.r + at);
                        __builtin_prefetch(in.i + at);
                    }
                const size_t xo = (b * n + j) * in.es, yo = (b * n + j) * out.es;
                kern(j, in.r + xo, in.i + xo, xs, out.r + yo, out.i + yo, ys);
            }
    }
};

template <class G>
void pass2(const Pass& ps, const G& g, size_t Lf) {
    g.each(ps, [&](size_t j, const float* xr, const float* xi, size_t xs, float* yr, float* yi, size_t ys) {
        const float wr = ps.twr[j], wi = ps.twi[j];
        for (size_t q = 0; q < Lf; q += VL) {
            const vf ar = ld(xr + q), ai = ld(xi + q), br = ld(xr + xs + q), bi = ld(xi + xs + q);
            vf dr = ar - br, di = ai - bi;
            if (j) cmul(dr, di, wr, wi);
            st(yr + q, ar + br);
            st(yi + q, ai + bi);
            st(yr + ys + q, dr);
            st(yi + ys + q, di);
        }
    });
}

template <class G>
void pass4(const Pass& ps, const G& g, size_t Lf) {
    g.each(ps, [&](size_t j, const float* xr, const float* xi, size_t xs, float* yr, float* yi, size_t ys) {
        const float* tr = ps.twr.data() + 3 * j;
        const float* ti = ps.twi.data() + 3 * j;
        for (size_t q = 0; q < Lf; q += VL) {
            const vf a0r = ld(xr + q), a0i = ld(xi + q);
            const vf a1r = ld(xr + xs + q), a1i = ld(xi + xs + q);
            const vf a2r = ld(xr + 2 * xs + q), a2i = ld(xi + 2 * xs + q);
            const vf a3r = ld(xr + 3 * xs + q), a3i = ld(xi + 3 * xs + q);
            const vf t0r = a0r + a2r, t0i = a0i + a2i, t1r = a0r - a2r, t1i = a0i - a2i;
            const vf t2r = a1r + a3r, t2i = a1i + a3i, t3r = a1r - a3r, t3i = a1i - a3i;
            vf X1r = t1r + t3i, X1i = t1i - t3r;
            vf X2r = t0r - t2r, X2i = t0i - t2i;
            vf X3r = t1r - t3i, X3i = t1i + t3r;
            if (j) {
                cmul(X1r, X1i, tr[0], ti[0]);
                cmul(X2r, X2i, tr[1], ti[1]);
                cmul(X3r, X3i, tr[2], ti[2]);
            }
            st(yr + q, t0r + t2r);
            st(yi + q, t0i + t2i);
            st(yr + ys + q, X1r);
            st(yi + ys + q, X1i);
            st(yr + 2 * ys + q, X2r);
            st(yi + 2 * ys + q, X2i);
            st(yr + 3 * ys + q, X3r);
            st(yi + 3 * ys + q, X3i);
        }
    });
}

// Odd radix p: the sums and differences of the pairs (r, p - r) make every
// output pair (k, p - k) cost (p - 1) / 2 real multiply-adds per part.
// P is the radix when known at compile time (the loops unroll), 0 otherwise.
template <int P, class G>
void pass_odd(const Pass& ps, const G& g, size_t Lf) {
    constexpr int cap = P ? (P - 1) / 2 : (fourt_detail::kMaxOddRadix - 1) / 2;
    const int p = P ? P : ps.p;
    const int h = (p - 1) / 2;
    const float* cs = ps.cs.data();
    const float* sn = ps.sn.data();
    g.each(ps, [&](size_t j, const float* xr, const float* xi, size_t xs, float* yr, float* yi, size_t ys) {
        const float* tr = ps.twr.data() + (p - 1) * j;
        const float* ti = ps.twi.data() + (p - 1) * j;
        for (size_t q = 0; q < Lf; q += VL) {
            vf ur[cap], ui[cap], vr[cap], vi[cap];
            const vf a0r = ld(xr + q), a0i = ld(xi + q);
            vf sr = a0r, si = a0i;
            for (int r = 1; r <= h; ++r) {
                const vf br = ld(xr + r * xs + q), bi = ld(xi + r * xs + q);
                const vf cr = ld(xr + (p - r) * xs + q), ci = ld(xi + (p - r) * xs + q);
                ur[r - 1] = br + cr;
                ui[r - 1] = bi + ci;
                vr[r - 1] = br - cr;
                vi[r - 1] = bi - ci;
                sr += ur[r - 1];
                si += ui[r - 1];
            }
            st(yr + q, sr);
            st(yi + q, si);
            for (int k = 1; k <= h; ++k) {
                vf Ar = a0r, Ai = a0i, Br = vf{}, Bi = vf{};
                int t = 0;
                for (int r = 1; r <= h; ++r) {
                    t += k;
                    if (t >= p) t -= p;
                    const vf c = splat(cs[t]), s = splat(sn[t]);
                    Ar = fmadd(ur[r - 1], c, Ar);
                    Ai = fmadd(ui[r - 1], c, Ai);
                    Br = fmadd(vr[r - 1], s, Br);
                    Bi = fmadd(vi[r - 1], s, Bi);
                }
                vf Xr = Ar + Bi, Xi = Ai - Br;  // output k
                vf Zr = Ar - Bi, Zi = Ai + Br;  // output p - k
                if (j) {
                    cmul(Xr, Xi, tr[k - 1], ti[k - 1]);
                    cmul(Zr, Zi, tr[p - k - 1], ti[p - k - 1]);
                }
                st(yr + k * ys + q, Xr);
                st(yi + k * ys + q, Xi);
                st(yr + (p - k) * ys + q, Zr);
                st(yi + (p - k) * ys + q, Zi);
            }
        }
    });
}

bool exec(const Plan& plan, float* xr, float* xi, float* yr, float* yi, size_t s0, float* ws);

// A prime p by Rader's method: reordered by powers of a primitive root, the
// transform of the inputs 1 .. p-1 is a cyclic convolution of length p - 1,
// done with two transforms of that length.
template <class G>
void pass_rader(const Pass& ps, const G& g, size_t Lf, float* ws) {
    const int p = ps.p;
    const size_t n1 = static_cast<size_t>(p - 1);
    const Plan& sub = *ps.sub;
    float* ar = ws;
    float* ai = ar + n1 * Lf;
    float* br = ai + n1 * Lf;
    float* bi = br + n1 * Lf;
    float* x0r = bi + n1 * Lf;  // the first input, which an in-place pass overwrites
    float* x0i = x0r + Lf;
    float* rest = x0i + Lf;
    g.each(ps, [&](size_t j, const float* xr, const float* xi, size_t xs, float* yr, float* yi, size_t ys) {
        for (size_t q = 0; q < Lf; q += VL) {
            const vf vr = ld(xr + q), vi = ld(xi + q);
            st(x0r + q, vr);
            st(x0i + q, vi);
            st(yr + q, vr);
            st(yi + q, vi);
        }
        for (size_t t = 0; t < n1; ++t) {
            const size_t src = static_cast<size_t>(ps.perm_in[t]) * xs;
            for (size_t q = 0; q < Lf; q += VL) {
                const vf vr = ld(xr + src + q), vi = ld(xi + src + q);
                st(ar + t * Lf + q, vr);
                st(ai + t * Lf + q, vi);
                st(yr + q, ld(yr + q) + vr);
                st(yi + q, ld(yi + q) + vi);
            }
        }
        const bool in_b = exec(sub, ar, ai, br, bi, Lf / VL, rest);
        float* cr = in_b ? br : ar;
        float* ci = in_b ? bi : ai;
        float* dr = in_b ? ar : br;
        float* di = in_b ? ai : bi;
        for (size_t t = 0; t < n1; ++t) {
            const float wr = ps.kr[t], wi = ps.ki[t];
            for (size_t q = 0; q < Lf; q += VL) {
                vf vr = ld(cr + t * Lf + q), vi = ld(ci + t * Lf + q);
                cmul(vr, vi, wr, wi);
                st(cr + t * Lf + q, vr);
                st(ci + t * Lf + q, vi);
            }
        }
        // The inverse transform is the forward one on exchanged parts.
        const bool in_d = exec(sub, ci, cr, di, dr, Lf / VL, rest);
        const float* er = in_d ? dr : cr;
        const float* ei = in_d ? di : ci;
        for (size_t t = 0; t < n1; ++t) {
            const int k = ps.perm_out[t];
            const float wr = ps.twr[(p - 1) * j + k - 1], wi = ps.twi[(p - 1) * j + k - 1];
            for (size_t q = 0; q < Lf; q += VL) {
                vf vr = ld(x0r + q) + ld(er + t * Lf + q);
                vf vi = ld(x0i + q) + ld(ei + t * Lf + q);
                if (j) cmul(vr, vi, wr, wi);
                st(yr + k * ys + q, vr);
                st(yi + k * ys + q, vi);
            }
        }
    });
}

template <class G>
void run_pass(const Pass& ps, const G& g, size_t Lf, float* ws) {
    switch (ps.kind) {
    case PassKind::radix2: pass2(ps, g, Lf); break;
    case PassKind::radix4: pass4(ps, g, Lf); break;
    case PassKind::odd:
        switch (ps.p) {
        case 3: pass_odd<3>(ps, g, Lf); break;
        case 5: pass_odd<5>(ps, g, Lf); break;
        case 7: pass_odd<7>(ps, g, Lf); break;
        case 11: pass_odd<11>(ps, g, Lf); break;
        case 13: pass_odd<13>(ps, g, Lf); break;
        case 17: pass_odd<17>(ps, g, Lf); break;
        default: pass_odd<0>(ps, g, Lf); break;
        }
        break;
    case PassKind::rader: pass_rader(ps, g, Lf, ws); break;
    }
}

// Runs every pass of the plan, self-sorting, on n elements of s0 vectors
// each, ping-ponging between x and y; returns true when the result ended in y.
bool exec(const Plan& plan, float* xr, float* xi, float* yr, float* yi, size_t s0, float* ws) {
    float *ar = xr, *ai = xi, *br = yr, *bi = yi;
    size_t s = s0;
    for (const Pass& ps : plan.passes) {
        const size_t S = s * VL;
        run_pass(ps, Stockham{Io{ar, ai, S}, Io{br, bi, S}}, S, ws);
        float* t = ar;
        ar = br;
        br = t;
        t = ai;
        ai = bi;
        bi = t;
        s *= static_cast<size_t>(ps.p);
    }
    return ar == yr;
}

// Passes i onwards on nsub sub-transforms from block element base on, in
// place except that the first of them may read from src instead. Depth first
// while a sub-transform is larger than the first-level cache, so that the
// later passes run on data that stays there.
void dif(const Plan& plan, size_t i, const Io& src, const Io& x, size_t base, size_t nsub, float* ws) {
    constexpr size_t cache_bytes = 16 * 1024;
    const size_t np = plan.passes.size(), L = x.es;
    const Pass& ps = plan.passes[i];
    const size_t len = ps.m * static_cast<size_t>(ps.p);
    const Io at{x.r + base * L, x.i + base * L, L};
    const Io from{src.r + base * src.es, src.i + base * src.es, src.es};
    if (nsub > 1 || len * L * 2 * sizeof(float) <= cache_bytes || i + 1 == np) {
        size_t sub = nsub;
        for (size_t t = i; t < np; ++t) {
            run_pass(plan.passes[t], InPlace{t == i ? from : at, at, sub}, L, ws);
            sub *= static_cast<size_t>(plan.passes[t].p);
        }
        return;
    }
    run_pass(ps, InPlace{from, at, 1}, L, ws);
    for (size_t k = 0; k < static_cast<size_t>(ps.p); ++k) dif(plan, i + 1, x, x, base + k * ps.m, 1, ws);
}

size_t block_vectors(const Plan& plan, bool strided) {
    // At least a cache line of lanes per block. Strided dimensions gain from
    // wide blocks (fewer visits to each row, and on large planes, where every
    // row sits on a page of its own, fewer page walks per element); lines that
    // are transposed into the block, and Rader's scratch, want the block
    // within the L2 cache.
    bool rader = false;
    for (const Pass& ps : plan.passes) rader = rader || ps.kind == PassKind::rader;
    const size_t line = 64 / (VL * sizeof(float)) > 1 ? 64 / (VL * sizeof(float)) : 1;
    const size_t budget = strided && !rader ? 65536 : 2048;
    size_t b = budget / plan.n;
    if (b < line) b = line;
    if (b > 8) b = 8;
    return b;
}

// Transposes the VL x VL tile whose rows are r[0..VL), in registers.
#define FOURT_SHUF(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
inline void transpose(vf* r) {
#if FOURT_VL == 8
    const vf t0 = FOURT_SHUF(r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const vf t1 = FOURT_SHUF(r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const vf t2 = FOURT_SHUF(r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const vf t3 = FOURT_SHUF(r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
    const vf t4 = FOURT_SHUF(r[4], r[5], 0, 8, 1, 9, 4, 12, 5, 13);
    const vf t5 = FOURT_SHUF(r[4], r[5], 2, 10, 3, 11, 6, 14, 7, 15);
    const vf t6 = FOURT_SHUF(r[6], r[7], 0, 8, 1, 9, 4, 12, 5, 13);
    const vf t7 = FOURT_SHUF(r[6], r[7], 2, 10, 3, 11, 6, 14, 7, 15);
    const vf u0 = FOURT_SHUF(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
    const vf u1 = FOURT_SHUF(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
    const vf u2 = FOURT_SHUF(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    const vf u3 = FOURT_SHUF(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    const vf u4 = FOURT_SHUF(t4, t6, 0, 1, 8, 9, 4, 5, 12, 13);
    const vf u5 = FOURT_SHUF(t4, t6, 2, 3, 10, 11, 6, 7, 14, 15);
    const vf u6 = FOURT_SHUF(t5, t7, 0, 1, 8, 9, 4, 5, 12, 13);
    const vf u7 = FOURT_SHUF(t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
    r[0] = FOURT_SHUF(u0, u4, 0, 1, 2, 3, 8, 9, 10, 11);
    r[1] = FOURT_SHUF(u1, u5, 0, 1, 2, 3, 8, 9, 10, 11);
    r[2] = FOURT_SHUF(u2, u6, 0, 1, 2, 3, 8, 9, 10, 11);
    r[3] = FOURT_SHUF(u3, u7, 0, 1, 2, 3, 8, 9, 10, 11);
    r[4] = FOURT_SHUF(u0, u4, 4, 5, 6, 7, 12, 13, 14, 15);
    r[5] = FOURT_SHUF(u1, u5, 4, 5, 6, 7, 12, 13, 14, 15);
    r[6] = FOURT_SHUF(u2, u6, 4, 5, 6, 7, 12, 13, 14, 15);
    r[7] = FOURT_SHUF(u3, u7, 4, 5, 6, 7, 12, 13, 14, 15);
#elif FOURT_VL == 4
    const vf t0 = FOURT_SHUF(r[0], r[1], 0, 4, 1, 5);
    const vf t1 = FOURT_SHUF(r[0], r[1], 2, 6, 3, 7);
    const vf t2 = FOURT_SHUF(r[2], r[3], 0, 4, 1, 5);
    const vf t3 = FOURT_SHUF(r[2], r[3], 2, 6, 3, 7);
    r[0] = FOURT_SHUF(t0, t2, 0, 1, 4, 5);
    r[1] = FOURT_SHUF(t0, t2, 2, 3, 6, 7);
    r[2] = FOURT_SHUF(t1, t3, 0, 1, 4, 5);
    r[3] = FOURT_SHUF(t1, t3, 2, 3, 6, 7);
#else
#error "FOURT_VL must be 4 or 8"
#endif
}
#undef FOURT_SHUF

// VL whole lines src + v * stride (v < VL), elements k < c, into the block
// at dst: element k of line v at k * L + v.
void gather_group(const float* src, size_t stride, size_t c, size_t L, float* dst) {
    const size_t ck = c - c % VL;
    for (size_t k0 = 0; k0 < ck; k0 += VL) {
        vf r[VL];
        for (size_t v = 0; v < VL; ++v) r[v] = ld(src + v * stride + k0);
        transpose(r);
        for (size_t t = 0; t < VL; ++t) st(dst + (k0 + t) * L, r[t]);
    }
    for (size_t k = ck; k < c; ++k)
        for (size_t v = 0; v < VL; ++v) dst[k * L + v] = src[v * stride + k];
}

// Contiguous lines src + l * n (l < cnt) into the block, element k of line l
// at k * L + l; lanes from cnt on are zero.
void gather_lines(const float* src, size_t n, size_t cnt, size_t L, float* dst) {
    for (size_t g = 0; g < L; g += VL) {
        if (g + VL <= cnt) {
            gather_group(src + g * n, n, n, L, dst + g);
        } else {
            for (size_t k = 0; k < n; ++k)
                for (size_t v = 0; v < VL; ++v) dst[k * L + g + v] = g + v < cnt ? src[(g + v) * n + k] : 0.0f;
        }
    }
}

// As gather_lines, lines line0 .. line0 + cnt - 1 read from a caller's
// elements, a short run of each line at a time through a tile in the cache.
void gather_from(const fourt_detail::LineSource& from, size_t line0, size_t n, size_t cnt, size_t L, float* dr,
                 float* di) {
    constexpr size_t C = 128;
    alignas(64) float tr[VL * C], ti[VL * C];
    for (size_t g = 0; g < L; g += VL) {
        const size_t here = g >= cnt ? 0 : cnt - g < VL ? cnt - g : VL;
        for (size_t k0 = 0; k0 < n; k0 += C) {
            const size_t c = n - k0 < C ? n - k0 : C;
            for (size_t v = 0; v < VL; ++v) {
                if (v < here) {
                    from.read(from.ctx, (line0 + g + v) * n + k0, c, tr + v * C, ti + v * C);
                } else {
                    for (size_t k = 0; k < c; ++k) tr[v * C + k] = ti[v * C + k] = 0.0f;
                }
            }
            gather_group(tr, C, c, L, dr + k0 * L + g);
            gather_group(ti, C, c, L, di + k0 * L + g);
        }
    }
}

// The block back into contiguous lines; line element k comes from block
// element pos[k].
void scatter_lines(const float* src, size_t n, size_t cnt, size_t L, float* dst, const size_t* pos) {
    const size_t nk = n - n % VL;
    for (size_t g = 0; g < cnt; g += VL) {
        if (g + VL <= cnt) {
            for (size_t k0 = 0; k0 < nk; k0 += VL) {
                vf r[VL];
                for (size_t t = 0; t < VL; ++t) r[t] = ld(src + pos[k0 + t] * L + g);
                transpose(r);
                for (size_t v = 0; v < VL; ++v) st(dst + (g + v) * n + k0, r[v]);
            }
            for (size_t k = nk; k < n; ++k)
                for (size_t v = 0; v < VL; ++v) dst[(g + v) * n + k] = src[pos[k] * L + g + v];
        } else {
            for (size_t k = 0; k < n; ++k)
                for (size_t v = 0; g + v < cnt; ++v) dst[(g + v) * n + k] = src[pos[k] * L + g + v];
        }
    }
}

// As scatter_lines, each line's cache lines written whole, one after the
// other, with streaming stores: the destination is not read, and a plane far
// larger than the caches is not wanted there. dst is aligned to 64 bytes and
// n a multiple of 64 / sizeof(float); lines of a last, partial group go as
// scatter_lines writes them.
void scatter_lines_streamed(const float* src, size_t n, size_t cnt, size_t L, float* dst, const size_t* pos) {
    constexpr size_t C = 64 / sizeof(float), T = C / VL;
    size_t g = 0;
    for (; g + VL <= cnt; g += VL)
        for (size_t k0 = 0; k0 < n; k0 += C) {
            vf r[T][VL];
            for (size_t t = 0; t < T; ++t) {
                for (size_t j = 0; j < VL; ++j) r[t][j] = ld(src + pos[k0 + t * VL + j] * L + g);
                transpose(r[t]);
            }
            for (size_t v = 0; v < VL; ++v)
                for (size_t t = 0; t < T; ++t) st_stream(dst + (g + v) * n + k0 + t * VL, r[t][v]);
        }
    if (g < cnt) scatter_lines(src + g, n, cnt - g, L, dst + g * n, pos);
}

// Whether scatter_lines_streamed takes lines of n floats at dst.
bool streams_lines(const float* dst, size_t n) {
    return n % (64 / sizeof(float)) == 0 && reinterpret_cast<std::uintptr_t>(dst) % 64 == 0;
}

// Rows of a strided dimension: element k of lane l at src + k * stride + l.
void gather_rows(const float* src, size_t n, size_t stride, size_t cnt, size_t L, float* dst) {
    for (size_t k = 0; k < n; ++k) {
        const float* s = src + k * stride;
        float* d = dst + k * L;
        if (cnt == L) {
            for (size_t l = 0; l < L; l += VL) st(d + l, ld(s + l));
        } else {
            for (size_t l = 0; l < L; ++l) d[l] = l < cnt ? s[l] : 0.0f;
        }
    }
}

// The block back into rows; row k comes from block element pos[k].
void scatter_rows(const float* src, size_t n, size_t stride, size_t cnt, size_t L, float* dst, const size_t* pos) {
    for (size_t k = 0; k < n; ++k) {
        const float* s = src + pos[k] * L;
        float* d = dst + k * stride;
        if (cnt == L) {
            for (size_t l = 0; l < L; l += VL) st(d + l, ld(s + l));
        } else {
            for (size_t l = 0; l < cnt; ++l) d[l] = s[l];
        }
    }
}

// Rows ahead of the one being read or handed over are announced this far ahead:
// each is a short run far from the last, which the hardware does not fetch
// by itself.
constexpr size_t kSoonRows = 2;

// Rows of a strided dimension read from a caller's elements; lanes from cnt
// on are zero.
void gather_rows_from(const fourt_detail::LineSource& from, size_t n, size_t stride, size_t base, size_t cnt,
                      size_t L, float* xr, float* xi) {
    for (size_t k = 0; k < n; ++k) {
        float* dr = xr + k * L;
        float* di = xi + k * L;
        if (from.soon != nullptr) from.soon(from.ctx, base + (k + kSoonRows) * stride, cnt);
        from.read(from.ctx, base + k * stride, cnt, dr, di);
        for (size_t l = cnt; l < L; ++l) dr[l] = di[l] = 0.0f;
    }
}

// The block's rows handed to a caller; row k (element base + k * stride
// onwards) comes from block element pos[k]. For a contiguous dimension the
// rows are the lines' elements k, transposed (stride = lines).
void scatter_to(const fourt_detail::ElementSink& to, const float* xr, const float* xi, size_t n, size_t stride,
                size_t base, size_t cnt, size_t L, const size_t* pos) {
    for (size_t k = 0; k < n; ++k) {
        if (to.soon != nullptr) to.soon(to.ctx, base + (k + kSoonRows) * stride, cnt);
        to.write(to.ctx, base + k * stride, cnt, xr + pos[k] * L, xi + pos[k] * L);
    }
}

// Blocks first to end of the lines of one dimension: the lines are taken L
// at a time, group by group for a strided dimension, and every block is
// transformed alone, so any split of the blocks gives the same result.
void run_dim(const Plan& plan, float* re, float* im, size_t n, size_t inner, size_t outer, size_t first, size_t end,
             bool wide, float* ws, const fourt_detail::LineSource* from, const fourt_detail::ElementSink* to,
             bool stream) {
    const size_t B = block_vectors(plan, wide), L = B * VL;
    float* xr = ws;
    float* xi = xr + n * L;
    float* rest = xi + n * L;
    const size_t lines = inner == 1 ? outer : inner;
    const size_t per_group = (lines + L - 1) / L;
    for (size_t u = first; u < end; ++u) {
        const size_t o = u / per_group, l0 = (u % per_group) * L;
        const size_t cnt = lines - l0 < L ? lines - l0 : L;
        const size_t base = inner == 1 ? l0 * n : o * n * inner + l0;
        const Io block{xr, xi, L};
        if (inner == 1) {
            if (from != nullptr) {
                gather_from(*from, l0, n, cnt, L, xr, xi);
            } else {
                gather_lines(re + base, n, cnt, L, xr);
                gather_lines(im + base, n, cnt, L, xi);
            }
            dif(plan, 0, block, block, 0, 1, rest);
            if (to != nullptr) {
                scatter_to(*to, xr, xi, n, outer, l0, cnt, L, plan.dif_pos.data());
            } else if (stream && streams_lines(re, n) && streams_lines(im, n)) {
                scatter_lines_streamed(xr, n, cnt, L, re + base, plan.dif_pos.data());
                scatter_lines_streamed(xi, n, cnt, L, im + base, plan.dif_pos.data());
            } else {
                scatter_lines(xr, n, cnt, L, re + base, plan.dif_pos.data());
                scatter_lines(xi, n, cnt, L, im + base, plan.dif_pos.data());
            }
        } else {
            if (from != nullptr) {
                gather_rows_from(*from, n, inner, base, cnt, L, xr, xi);
                dif(plan, 0, block, block, 0, 1, rest);
            } else if (cnt == L) {
                // A full block's first pass reads the caller's rows directly.
                dif(plan, 0, Io{re + base, im + base, inner}, block, 0, 1, rest);
            } else {
                gather_rows(re + base, n, inner, cnt, L, xr);
                gather_rows(im + base, n, inner, cnt, L, xi);
                dif(plan, 0, block, block, 0, 1, rest);
            }
            if (to != nullptr) {
                scatter_to(*to, xr, xi, n, inner, base, cnt, L, plan.dif_pos.data());
            } else {
                scatter_rows(xr, n, inner, cnt, L, re + base, plan.dif_pos.data());
                scatter_rows(xi, n, inner, cnt, L, im + base, plan.dif_pos.data());
            }
        }
    }
    fourt_detail::fence_streams();
}

}  // namespace
}  // namespace FOURT_NS

namespace fourt_detail {
const Engine FOURT_ENGINE = {FOURT_NS::VL, &FOURT_NS::block_vectors, &FOURT_NS::run_dim};
}
