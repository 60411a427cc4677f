// The transform kernels of fourt, written once and compiled once per
// instruction set: the including file defines FOURT_NS (namespace), FOURT_VL
// (floats per vector), FOURT_FMA (1 to use fused multiply-add intrinsics),
// FOURT_ENGINE (name of the Engine object to define) and selects the target.
// Only plain pointers cross into this code: nothing inline from the standard
// library is instantiated here, so no shared inline function is compiled for
// an instruction set the CPU may lack.
//
// Data layout inside a block: element k of lane l at k * L + l, L being the
// lanes of the block; a vector holds VL neighbouring lanes, so every kernel
// works on VL lines at once and needs no shuffles.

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
inline vf splat(float x) { return vf{} + x; }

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

// Input element (j + r m) of row size S, output element (p j + k).
void pass2(const Pass& ps, const float* xr, const float* xi, float* yr, float* yi, size_t S) {
    const size_t m = ps.m;
    for (size_t j = 0; j < m; ++j) {
        const float wr = ps.twr[j], wi = ps.twi[j];
        const float *a0r = xr + j * S, *a0i = xi + j * S;
        const float *a1r = a0r + m * S, *a1i = a0i + m * S;
        float *y0r = yr + 2 * j * S, *y0i = yi + 2 * j * S;
        float *y1r = y0r + S, *y1i = y0i + S;
        for (size_t q = 0; q < S; q += VL) {
            const vf ar = ld(a0r + q), ai = ld(a0i + q), br = ld(a1r + q), bi = ld(a1i + q);
            vf dr = ar - br, di = ai - bi;
            cmul(dr, di, wr, wi);
            st(y0r + q, ar + br);
            st(y0i + q, ai + bi);
            st(y1r + q, dr);
            st(y1i + q, di);
        }
    }
}

void pass4(const Pass& ps, const float* xr, const float* xi, float* yr, float* yi, size_t S) {
    const size_t m = ps.m, mS = m * S;
    for (size_t j = 0; j < m; ++j) {
        const float* tr = ps.twr.data() + 3 * j;
        const float* ti = ps.twi.data() + 3 * j;
        const float *x0r = xr + j * S, *x0i = xi + j * S;
        float *y0r = yr + 4 * j * S, *y0i = yi + 4 * j * S;
        const bool plain = j == 0;
        for (size_t q = 0; q < S; q += VL) {
            const vf a0r = ld(x0r + q), a0i = ld(x0i + q);
            const vf a1r = ld(x0r + mS + q), a1i = ld(x0i + mS + q);
            const vf a2r = ld(x0r + 2 * mS + q), a2i = ld(x0i + 2 * mS + q);
            const vf a3r = ld(x0r + 3 * mS + q), a3i = ld(x0i + 3 * mS + q);
            const vf t0r = a0r + a2r, t0i = a0i + a2i, t1r = a0r - a2r, t1i = a0i - a2i;
            const vf t2r = a1r + a3r, t2i = a1i + a3i, t3r = a1r - a3r, t3i = a1i - a3i;
            vf X1r = t1r + t3i, X1i = t1i - t3r;
            vf X2r = t0r - t2r, X2i = t0i - t2i;
            vf X3r = t1r - t3i, X3i = t1i + t3r;
            if (!plain) {
                cmul(X1r, X1i, tr[0], ti[0]);
                cmul(X2r, X2i, tr[1], ti[1]);
                cmul(X3r, X3i, tr[2], ti[2]);
            }
            st(y0r + q, t0r + t2r);
            st(y0i + q, t0i + t2i);
            st(y0r + S + q, X1r);
            st(y0i + S + q, X1i);
            st(y0r + 2 * S + q, X2r);
            st(y0i + 2 * S + q, X2i);
            st(y0r + 3 * S + q, X3r);
            st(y0i + 3 * S + q, X3i);
        }
    }
}

// Odd radix p: the sums and differences of the pairs (r, p - r) make every
// output pair (k, p - k) cost (p - 1) / 2 real multiply-adds per part.
// P is the radix when known at compile time (the loops unroll), 0 otherwise.
template <int P>
void pass_odd(const Pass& ps, const float* xr, const float* xi, float* yr, float* yi, size_t S) {
    constexpr int cap = P ? (P - 1) / 2 : (fourt_detail::kMaxOddRadix - 1) / 2;
    const int p = P ? P : ps.p;
    const int h = (p - 1) / 2;
    const size_t m = ps.m, mS = m * S;
    const float* cs = ps.cs.data();
    const float* sn = ps.sn.data();
    for (size_t j = 0; j < m; ++j) {
        const float* tr = ps.twr.data() + (p - 1) * j;
        const float* ti = ps.twi.data() + (p - 1) * j;
        const float *x0r = xr + j * S, *x0i = xi + j * S;
        float *y0r = yr + p * j * S, *y0i = yi + p * j * S;
        const bool plain = j == 0;
        for (size_t q = 0; q < S; q += VL) {
            vf ur[cap], ui[cap], vr[cap], vi[cap];
            const vf a0r = ld(x0r + q), a0i = ld(x0i + q);
            vf sr = a0r, si = a0i;
            for (int r = 1; r <= h; ++r) {
                const vf br = ld(x0r + r * mS + q), bi = ld(x0i + r * mS + q);
                const vf cr = ld(x0r + (p - r) * mS + q), ci = ld(x0i + (p - r) * mS + q);
                ur[r - 1] = br + cr;
                ui[r - 1] = bi + ci;
                vr[r - 1] = br - cr;
                vi[r - 1] = bi - ci;
                sr += ur[r - 1];
                si += ui[r - 1];
            }
            st(y0r + q, sr);
            st(y0i + q, si);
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
                if (!plain) {
                    cmul(Xr, Xi, tr[k - 1], ti[k - 1]);
                    cmul(Zr, Zi, tr[p - k - 1], ti[p - k - 1]);
                }
                st(y0r + k * S + q, Xr);
                st(y0i + k * S + q, Xi);
                st(y0r + (p - k) * S + q, Zr);
                st(y0i + (p - k) * S + q, Zi);
            }
        }
    }
}

bool exec(const Plan& plan, float* xr, float* xi, float* yr, float* yi, size_t s0, float* ws);

// A prime p by Rader's method: reordered by powers of a primitive root, the
// transform of the inputs 1 .. p-1 is a cyclic convolution of length p - 1,
// done with two transforms of that length.
void pass_rader(const Pass& ps, const float* xr, const float* xi, float* yr, float* yi, size_t s,
                float* ws) {
    const int p = ps.p;
    const size_t S = s * VL, m = ps.m, n1 = static_cast<size_t>(p - 1);
    const Plan& sub = *ps.sub;
    float* ar = ws;
    float* ai = ar + n1 * S;
    float* br = ai + n1 * S;
    float* bi = br + n1 * S;
    float* rest = bi + n1 * S;
    for (size_t j = 0; j < m; ++j) {
        const float *x0r = xr + j * S, *x0i = xi + j * S;
        float *y0r = yr + p * j * S, *y0i = yi + p * j * S;
        for (size_t q = 0; q < S; q += VL) {
            st(y0r + q, ld(x0r + q));
            st(y0i + q, ld(x0i + q));
        }
        for (size_t t = 0; t < n1; ++t) {
            const size_t src = static_cast<size_t>(ps.perm_in[t]) * m * S;
            for (size_t q = 0; q < S; q += VL) {
                const vf vr = ld(x0r + src + q), vi = ld(x0i + src + q);
                st(ar + t * S + q, vr);
                st(ai + t * S + q, vi);
                st(y0r + q, ld(y0r + q) + vr);
                st(y0i + q, ld(y0i + q) + vi);
            }
        }
        const bool in_b = exec(sub, ar, ai, br, bi, s, rest);
        float* cr = in_b ? br : ar;
        float* ci = in_b ? bi : ai;
        float* dr = in_b ? ar : br;
        float* di = in_b ? ai : bi;
        for (size_t t = 0; t < n1; ++t) {
            const float wr = ps.kr[t], wi = ps.ki[t];
            for (size_t q = 0; q < S; q += VL) {
                vf vr = ld(cr + t * S + q), vi = ld(ci + t * S + q);
                cmul(vr, vi, wr, wi);
                st(cr + t * S + q, vr);
                st(ci + t * S + q, vi);
            }
        }
        // The inverse transform is the forward one on exchanged parts.
        const bool in_d = exec(sub, ci, cr, di, dr, s, rest);
        const float* er = in_d ? dr : cr;
        const float* ei = in_d ? di : ci;
        for (size_t t = 0; t < n1; ++t) {
            const int k = ps.perm_out[t];
            float* outr = y0r + k * S;
            float* outi = y0i + k * S;
            const float wr = ps.twr[(p - 1) * j + k - 1], wi = ps.twi[(p - 1) * j + k - 1];
            for (size_t q = 0; q < S; q += VL) {
                vf vr = ld(x0r + q) + ld(er + t * S + q);
                vf vi = ld(x0i + q) + ld(ei + t * S + q);
                if (j != 0) cmul(vr, vi, wr, wi);
                st(outr + q, vr);
                st(outi + q, vi);
            }
        }
    }
}

// Runs every pass of the plan on n elements of s0 vectors each, ping-ponging
// between x and y; returns true when the result ended in y.
bool exec(const Plan& plan, float* xr, float* xi, float* yr, float* yi, size_t s0, float* ws) {
    float *ar = xr, *ai = xi, *br = yr, *bi = yi;
    size_t s = s0;
    for (const Pass& ps : plan.passes) {
        const size_t S = s * VL;
        switch (ps.kind) {
        case PassKind::radix2: pass2(ps, ar, ai, br, bi, S); break;
        case PassKind::radix4: pass4(ps, ar, ai, br, bi, S); break;
        case PassKind::odd:
            switch (ps.p) {
            case 3: pass_odd<3>(ps, ar, ai, br, bi, S); break;
            case 5: pass_odd<5>(ps, ar, ai, br, bi, S); break;
            case 7: pass_odd<7>(ps, ar, ai, br, bi, S); break;
            case 11: pass_odd<11>(ps, ar, ai, br, bi, S); break;
            case 13: pass_odd<13>(ps, ar, ai, br, bi, S); break;
            default: pass_odd<0>(ps, ar, ai, br, bi, S); break;
            }
            break;
        case PassKind::rader: pass_rader(ps, ar, ai, br, bi, s, ws); break;
        }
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

size_t block_vectors(size_t n) {
    // Keep the two ping-pong buffers of a block within the second-level cache.
    size_t b = 1024 / (n ? n : 1);
    if (b < 1) b = 1;
    if (b > 4) b = 4;
    return b;
}

void run_dim(const Plan& plan, float* re, float* im, size_t n, size_t inner, size_t outer, float* ws) {
    const size_t B = block_vectors(n), L = B * VL;
    float* xr = ws;
    float* xi = xr + n * L;
    float* yr = xi + n * L;
    float* yi = yr + n * L;
    float* rest = yi + n * L;
    const size_t lines = inner == 1 ? outer : inner;
    const size_t groups = inner == 1 ? 1 : outer;
    for (size_t o = 0; o < groups; ++o) {
        for (size_t l0 = 0; l0 < lines; l0 += L) {
            const size_t cnt = lines - l0 < L ? lines - l0 : L;
            if (inner == 1) {
                // Lines are contiguous: transpose L of them into the block.
                for (size_t l = 0; l < L; ++l) {
                    if (l < cnt) {
                        const float* sr = re + (l0 + l) * n;
                        const float* si = im + (l0 + l) * n;
                        for (size_t k = 0; k < n; ++k) {
                            xr[k * L + l] = sr[k];
                            xi[k * L + l] = si[k];
                        }
                    } else {
                        for (size_t k = 0; k < n; ++k) xr[k * L + l] = xi[k * L + l] = 0.0f;
                    }
                }
            } else {
                const size_t base = o * n * inner + l0;
                for (size_t k = 0; k < n; ++k) {
                    __builtin_memcpy(xr + k * L, re + base + k * inner, cnt * sizeof(float));
                    __builtin_memcpy(xi + k * L, im + base + k * inner, cnt * sizeof(float));
                    for (size_t l = cnt; l < L; ++l) xr[k * L + l] = xi[k * L + l] = 0.0f;
                }
            }
            const bool in_y = exec(plan, xr, xi, yr, yi, B, rest);
            const float* rr = in_y ? yr : xr;
            const float* ri = in_y ? yi : xi;
            if (inner == 1) {
                for (size_t l = 0; l < cnt; ++l) {
                    float* dr = re + (l0 + l) * n;
                    float* di = im + (l0 + l) * n;
                    for (size_t k = 0; k < n; ++k) {
                        dr[k] = rr[k * L + l];
                        di[k] = ri[k * L + l];
                    }
                }
            } else {
                const size_t base = o * n * inner + l0;
                for (size_t k = 0; k < n; ++k) {
                    __builtin_memcpy(re + base + k * inner, rr + k * L, cnt * sizeof(float));
                    __builtin_memcpy(im + base + k * inner, ri + k * L, cnt * sizeof(float));
                }
            }
        }
    }
}

}  // namespace
}  // namespace FOURT_NS

namespace fourt_detail {
const Engine FOURT_ENGINE = {FOURT_NS::VL, &FOURT_NS::block_vectors, &FOURT_NS::run_dim};
}
