// Autocorrelation estimates, lag windows, frequency-domain Gaussian filters
// and the Rician / Gaussian amplitude models of the complex array.
#include "fcxtras.h"

#include "farray.h"

#include <cmath>
#include <iostream>

namespace {

// The mean as the estimators use it: the sum divided by X and then by Y.
FComplex meanof(const FCarray& a) {
    return a.sum() / static_cast<float>(a.xdim()) / static_cast<float>(a.ydim());
}

// Cyclic distance of index i from 0 along an axis of n elements.
int cyclicdistance(int i, int n) { return i < n / 2 ? i : n - i; }

}  // namespace

// ---- autocorrelations -----------------------------------------------------

FCarray FCarray::unpadacor() const {
    if (!hasStorage()) {
        std::cout << "null array assignment in FCarray::unpadacor(void)\n";
        return FCarray(Rejected{});
    }
    // Lag 0 of the padded correlation sits at index 0 and negative lags wrap to the end, so the
    // kept block straddles the wrap. With X = 8, hx is 4 and i runs 6, 7, 8, 9: source rows 6, 7,
    // 0, 1 go to rows 2, 3, 0, 1, which leaves lags -2, -1, 0, 1 in the same cyclic order. The
    // index arithmetic relies on even X and Y; otherwise lag 0 would not land on index 0.
    const int X = FCaxdim, Y = FCaydim;
    const int hx = X / 2, hy = Y / 2;
    if (hx < 1 || hy < 1)
        return FCarray(hx, hy);  // nothing to keep; the constructor says so
    FCarray r(hx, hy);
    for (int i = X - X / 4; i < X - X / 4 + hx; ++i)
        for (int j = Y - Y / 4; j < Y - Y / 4 + hy; ++j)
            r.FCarr[(i % hx) * hy + j % hy] = FCarr[(i % X) * Y + j % Y];
    return r;
}

// Linear (zero-padded) autocorrelation divided by X * Y, cut back to X x Y
// lags and shaped by the Bartlett window: the biased estimate.
static FCarray bartlettestimate(const FCarray& f) {
    const float X = static_cast<float>(f.xdim()), Y = static_cast<float>(f.ydim());
    // Padding keeps products that wrap round the edge out of the lags that are kept. X and Y were
    // taken from the unpadded input, so the divisor counts data points and not the padding.
    FCarray F = f.zeropad().fwdfft();
    FCarray P = F * F.conj();
    FCarray r = P.invfft() / X / Y;
    return r.unpadacor().bartwin();
}

FCarray FCarray::bartacor() const {
    if (!hasStorage()) {
        std::cout << "null array assignment in FCarray:::bartacor(void)\n";
        return FCarray(Rejected{});
    }
    return bartlettestimate(*this);
}

// The mean has to go before the padding: subtracting it afterwards would also shift the zeros and
// leave a step at the border.
FCarray FCarray::zerobartacor() const {
    if (!hasStorage()) {
        std::cout << "null array assignment in FCarray:::zerobartacor(void)\n";
        return FCarray(Rejected{});
    }
    return bartlettestimate(*this - meanof(*this));
}

// Without padding or a lag window, opposite edges are treated as neighbours and the result keeps
// the full X x Y size.
FCarray FCarray::zerocyclicacor() const {
    if (!hasStorage()) {
        std::cout << "null array assignment in FCarray:::zerocyclicacor((void)\n";
        return FCarray(Rejected{});
    }
    FCarray F = (*this - meanof(*this)).fwdfft();
    FCarray P = F * F.conj();
    return P.invfft() / static_cast<float>(FCaxdim) / static_cast<float>(FCaydim);
}

FCarray FCarray::gausszerocyclicacor(float s) const {
    if (!hasStorage()) {
        std::cout << "null array assignment in FCarray:::gausszerocyclicacor((void)\n";
        return FCarray(Rejected{});
    }
    FCarray F = (*this - meanof(*this)).fwdfft();
    // The copy only supplies the dimensions, since makegauss overwrites each element. For s = 0 it
    // returns early and the kernel would still hold the data, hence the test that follows.
    FCarray kernel(*this);
    kernel.makegauss(s);
    if (s == 0.0f)
        return FCarray(Rejected{});  // makegauss has said why
    FCarray G = kernel.fwdfft();
    FCarray smooth = G * F;
    // F minus its smoothed version is a high-pass filter. The sampled kernel need not sum to
    // exactly 1, so element (0, 0) is cleared explicitly to keep any remainder of the mean out of
    // the power spectrum.
    FCarray H = F - smooth;
    H.setel(0, 0, 0.0f, 0.0f);
    FCarray P = H * H.conj();
    return P.invfft() / static_cast<float>(FCaxdim) / static_cast<float>(FCaydim);
}

// ---- kernels and lag windows ----------------------------------------------

void FCarray::makegauss(float s) {
    // On rejection the elements stay as they were and nothing is returned, so callers have to test
    // s themselves. The sign of s has no effect because only its square is used.
    if (!hasStorage() || s == 0.0f) {
        std::cout << "null array assignment in FCarray::makegauss(float s)\n";
        return;
    }
    const int X = FCaxdim, Y = FCaydim;
    const double twos2 = 2.0 * static_cast<double>(s) * s;
    // This is the factor of the continuous 2-D Gaussian, not the sum of the samples. For s = 1 the
    // peak is about 0.159 and the samples add up to nearly 1; for s = 0.1 the peak alone is about
    // 15.9. The sum also falls short of 1 when s is large compared with the array.
    const double norm = 6.28318530718 * static_cast<double>(s) * s;
    for (int i = 0; i < X; ++i) {
        // The peak lies at index 0 and wraps round, so filtering with this kernel does not
        // displace the data. For X = 8, rows 3 and 5 both have distance 3.
        const double di = cyclicdistance(i, X);
        for (int j = 0; j < Y; ++j) {
            const double dj = cyclicdistance(j, Y);
            const double v = std::exp(-(di * di + dj * dj) / twos2) / norm;
            FCarr[i * Y + j] = FComplex(static_cast<float>(v), 0.0f);
        }
    }
}

namespace {

// Copy of a multiplied by the separable lag window w(i, X) * w(j, Y).
template <class Window>
FCarray windowed(const FCarray& a, Window w) {
    FCarray r(a);
    const int X = a.xdim(), Y = a.ydim();
    for (int i = 0; i < X; ++i) {
        const double wi = w(i, X);
        for (int j = 0; j < Y; ++j)
            r.data()[i * Y + j] = a.data()[i * Y + j] * static_cast<float>(wi * w(j, Y));
    }
    return r;
}

}  // namespace

// The weight is 1 at lag 0, falls to 0 at n / 2 and rises again, which suits the cyclic lag order
// without folding the index. For n = 8, i = 2 and i = 6 both give 0.5.
FCarray FCarray::hannwin() const {
    if (!hasStorage()) {
        std::cout << "null array assignment in FCarray::hannwin(void)\n";
        return FCarray(Rejected{});
    }
    return windowed(*this, [](int i, int n) {
        return 0.5 + 0.5 * std::cos(2.0 * 3.14159265359 * i / n);
    });
}

// Triangular weight in the same cyclic order: for n = 8, indices 0, 2, 4 and 6 give 1, 0.5, 0 and
// 0.5. The leading 2.0 keeps the division out of integer arithmetic.
FCarray FCarray::bartwin() const {
    if (!hasStorage()) {
        std::cout << "null array assignment in FCarray::bartwin(void)\n";
        return FCarray(Rejected{});
    }
    return windowed(*this, [](int i, int n) { return std::fabs(1.0 - 2.0 * i / n); });
}

// ---- frequency-domain Gaussian filters ------------------------------------

FCarray FCarray::fd_prefilter(int sx, int sy, float s) const {
    if (!hasStorage()) {
        std::cout << "*** error bad dimensions FCarray FCarray::fd_prefilter(...)\n";
        return FCarray(Rejected{});
    }
    // This array must already hold a spectrum, as it is multiplied without a forward transform.
    // Only the kernel is built in the spatial domain, then transformed and shifted; the result is
    // back in the spatial domain.
    FCarray K(*this);
    K.makegauss(s);
    if (s == 0.0f)
        return FCarray(Rejected{});
    FCarray shifted = K.fwdfft().shiftxy(sx, sy);
    if (!shifted.hasStorage())
        return FCarray(Rejected{});  // the shift has said why
    return (shifted * *this).invfft();
}

FCarray FCarray::fd_postfilter(float s) const {
    if (!hasStorage()) {
        std::cout << "** error bad dimensions FCarray FCarray::fd_postfilter(...)\n";
        return FCarray(Rejected{});
    }
    return fd_prefilter(0, 0, s);  // a spectrum with frequency 0 in place
}

// ---- amplitude models -----------------------------------------------------

namespace {

// A plane of estimates that should not be negative: tiny negative values are
// rounding and are folded over; large ones make the data suspect.
void foldnegative(Farray& plane, const Farray& pss, const Farray& pls) {
    const float lo = plane.min();
    if (!(lo < 0.0f))
        return;
    // A minimum of -0.00005 in a plane with a positive maximum is folded silently, provided
    // neither input has negative values. The other cases are traced and reported first, and the
    // plane is folded below either way.
    if (std::fabs(lo) > 0.0001f || !(plane.max() > 0.0f) || pss.min() < 0.0f ||
        pls.min() < 0.0f) {
        plane.trace();
        std::cout << "values too bad, bailout\n";
    }
    plane = plane.magnitude();
}

// Reports and dumps only; the plane is left unchanged and the caller carries on.
void checknonnegative(const Farray& plane, const char* text) {
    const float lo = plane.min();
    if (lo < 0.0f) {
        std::cout << text;
        std::cout << "** error min =" << lo << "\n";
        plane.dump2x2();
    }
}

}  // namespace

// Splits two smoothed power planes, the real part for width ss and the imaginary part for ls, into
// a signal part aa and a noise part n. It solves pss = aa + n and pls = aa + n * ss^2 / ls^2. With
// ss = 1, ls = 2, pss = 7 and pls = 4, den is 0.75, n is 3 / 0.75 = 4 and aa is 3.
FCarray FCarray::puv_to_asqn(float ss, float ls) const {
    if (!hasStorage()) {
        std::cout << "*** error bad dimensions FCarray FCarray::puv_to_asqn(...)\n";
        return FCarray(Rejected{});
    }
    if (ss >= ls)
        std::cout << "*** error large sigma <= small sigma \n";
    const int X = FCaxdim, Y = FCaydim;
    FCarray an(X, Y, "an in puv_to_asqn");
    Farray aa(X, Y, "aa in puv_to_asqn");
    Farray n(X, Y, "n in puv_to_asqn");
    Farray pss(X, Y, "puv_ss in puv_to_asqn");
    Farray pls(X, Y, "puv_ls in puv_to_asqn");
    const float den = 1.0f - ss * ss / (ls * ls);

    pss = getre();
    checknonnegative(pss, "** error min puv_ss <0 in FCarray::puv_to_asqn(...)\n");
    pls = getim();
    checknonnegative(pls, "** error min puv_ls <0 in FCarray::puv_to_asqn(...)\n");
    if (!(den > 0.0f && den < 1.0f)) {
        std::cout << "** error den <=0 or >=1in FCarray::puv_to_asqn(...)\n";
        std::cout << "** error den =" << den << "\n";
    }

    n = (pss - pls) / den;
    float* nv = n.data();
    float* pv = pss.data();
    for (int k = 0; k < X * Y; ++k) {
        // Keeps n between 0 and pss so that aa = pss - n cannot turn negative. An estimate above
        // pss is cut to pss; a negative one assigns the whole power to n, so v = -4 with p = 4
        // gives n = 4 and aa = 0.
        const float v = nv[k], p = pv[k];
        if (v > p)
            nv[k] = p;
        if (v < 0.0f || p < 0.0f) {
            pv[k] = std::fabs(p);
            nv[k] = std::fabs(p);
        }
    }
    // After the loop 0 <= n <= pss holds for ordinary numbers, so both folds are only a backstop.
    foldnegative(n, pss, pls);
    aa = pss - n;
    foldnegative(aa, pss, pls);

    an.loadreim(aa, n);
    return an;
}

// Reads elements as (aa, n), the layout puv_to_asqn produces, and returns (squared mean, variance)
// of the amplitude.
FCarray FCarray::asqn_to_musq() const {
    if (!hasStorage()) {
        std::cout << "*** error bad dimensions FCarray FCarray::asqn_to_musq(void)\n";
        return FCarray(Rejected{});
    }
    FCarray r(*this);
    for (int k = 0; k < FCaxdim * FCaydim; ++k) {
        const FComplex z = FCarr[k];
        const float aa = z.re, n = z.im;
        float an = 100.0f;
        if (n != 0.0f) {
            an = aa / n;
            if (an > 100.0f)
                an = 100.0f;
        }
        if (an < 0.0f) {
            std::cout << "*** error an<=o FCarray::asqn_to_musq(void)\n";
            std::cout << "an=" << an << " aa=" << aa << " n=" << n << " z=" << z << "\n";
        }
        const float total = aa + n;
        const double a = an;
        // For aa = 3 and n = 1 the ratio is 3, mu2 is 14.285375 / 4 = 3.571 and the variance is
        // the rest of the total 4, about 0.429. The two parts add up to aa + n, apart from
        // rounding.
        const float mu2 = static_cast<float>(n * (a * a + 1.5 * a + 0.785375) / (a + 1.0));
        if (mu2 < 0.0f || mu2 > total)
            std::cout << "*** error bad mu^2 FCarray::asqn_to_musq(void)\n";
        const float var = static_cast<float>(static_cast<double>(total) - mu2);
        if (var < 0.0f || var > total)
            std::cout << "*** error bad var FCarray::asqn_to_musq(void)\n";
        r.FCarr[k] = FComplex(mu2, var);
    }
    return r;
}

namespace {

// Header (npts, m) and the abscissas of a density plot around centre a with
// variance n: from four deviations below (or just above 0) to four above.
// density(x) gives the ordinate.
template <class Density>
FCarray densityplot(float a, float n, int npts, int m, Density density) {
    // Row 0 is the header, hence the extra row. With a = 10, n = 4 and npts = 16 the range is 2 to
    // 18 and the step 1; the last abscissa is 17, one step short of hi.
    FCarray plot(npts + 1, 1);
    if (!plot.hasStorage())
        return plot;  // the constructor has said why
    const float sd = std::sqrt(n);
    float lo = a - 4.0f * sd;
    // Keeps the first abscissa positive: a = 1 and n = 1 would start at -3 and start at 0.002
    // instead.
    if (lo < 0.0f)
        lo = (a + sd) / 1000.0f;
    const float hi = a + 4.0f * sd;
    const float step = (hi - lo) / static_cast<float>(npts);
    plot.setel(0, 0, static_cast<float>(npts), static_cast<float>(m));
    for (int i = 1; i <= npts; ++i) {
        const float x = static_cast<float>(i - 1) * step + lo;
        plot.setel(i, 0, x, density(x));
    }
    return plot;
}

}  // namespace

FCarray FCarray::complex_rician_plot(float a, float n, int npts, int m) const {
    if (a < 0.0f || n < 0.0f)
        std::cout << "*** error complex_rician_plot() a=" << a << " n=" << n << "\n";
    return densityplot(a, n, npts, m, [a, n](float x) {
        return static_cast<float>(complex_rician_pdf(a, n, x));
    });
}

// The curve is a plain Gaussian: the part below 0 is left off the plot, but the rest is not
// rescaled to make up for it.
FCarray FCarray::pos_gaussian_plot(float mu, float var, int npts, int m) const {
    if (var < 0.0f || mu < 0.0f)
        std::cout << "*** error Carray::pos_gaussian_plot() mu=" << mu << " var=" << var << "\n";
    const float c = static_cast<float>(1.0 / std::sqrt(var * 6.2832));
    return densityplot(mu, var, npts, m, [mu, var, c](float x) {
        const double d = static_cast<double>(x) - mu;
        return static_cast<float>(c * std::exp(-d * d / 2.0 / var));
    });
}

// n is the total variance of the complex noise; half of it belongs to each of the real and
// imaginary parts, which is what rician_pdf expects.
double complex_rician_pdf(double a, double n, double x) { return rician_pdf(a, n / 2.0, x); }

double rician_pdf(double a, double s2, double x) {
    if (a < 0.0 || s2 <= 0.0)
        std::cout << "*** rician error a=" << a << " n=" << s2 << "\n";
    double result = 0.0;
    if (x > 0.0) {
        // f is the Bessel argument and selects the formula. Above 10 a Gaussian around a replaces
        // the Bessel product, because I0 grows roughly like exp(f) and would leave the float range
        // for large f.
        const double f = x * a / s2;
        const double h = x / s2;
        const double g = -(x * x + a * a) / s2 / 2.0;
        if (f >= 0.1 && f <= 10.0)
            result = h * std::exp(g) * bessel_io(static_cast<float>(f));
        else if (f < 0.1 && a == 0.0)
            result = std::exp(-x * x / 2.0 / s2) * x / s2;  // Rayleigh
        else if (f < 0.1)
            result = std::exp(-f * f / 4.0) * (std::exp(g) * h);
        else if (f > 10.0)
            result = std::exp(-(x - a) * (x - a) / 2.0 / s2) / std::sqrt(6.283185 * s2);
        else
            result = std::nan("");  // f is not a number
    }
    // Written as a negation so that a NaN is reported as well as a negative value.
    if (!(result >= 0.0))
        std::cout << "*** rician error2 a=" << a << " n=" << s2 << " z=" << result << "\n";
    return result;
}

float bessel_io(float x) {
    float sum = 1.0f;
    float term = x * x / 4.0f;
    // The term for k = 1 is already in place, so k is the index of the term to be derived next,
    // each from its predecessor by x * x / (4 * k * k).
    int k = 2;
    // Sums and terms are stored as floats; the expressions between them are
    // taken in double, so a term near the float limit does not overflow on
    // its way to the next one.
    while ((static_cast<double>(sum) + term) / sum > 1.001 && k < 100) {
        sum = static_cast<float>(static_cast<double>(sum) + term);
        term = static_cast<float>(static_cast<double>(term) * x * x / (4.0 * k * k));
        k = k + 1;
    }
    if (k >= 100)
        std::cout << "!!! WARNING !!! bessel_io did not converge, x=" << x << "\n";
    return sum;
}
