// Circular convolution and the EPS line plots of the curves held in a complex
// array: curve d has its point count and dash length in element (0, d) and
// its points (x, y) in elements (1, d) onwards.
#include "fcarray.h"

#include "cfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

FCarray FCarray::convolve(const FCarray& a) const {
    if (!hasStorage() || !a.hasStorage()) {
        std::cout << "null array assignment in FCarray::convolve(FCarray&) \n";
        return FCarray(Rejected{});
    }
    if (FCaxdim != a.FCaxdim || FCaydim != a.FCaydim) {
        std::cout << "error size mismatch in FCarray::convolve(FCarray&) \n";
        std::cout << " FCaxdim=" << FCaxdim << " FCaydim=" << FCaydim << " a.FCaxdim=" << a.FCaxdim
                  << " a.FCaydim=" << a.FCaydim << "\n";
        return FCarray(Rejected{});
    }
    // The product of two transformed copies: neither operand is renamed, and
    // the inverse's division by X * Y cancels the forward transforms' growth.
    FCarray F = fwdfft();
    FCarray G = a.fwdfft();
    return (F * G).invfft();
}

// ---- EPS line plots -------------------------------------------------------

namespace {

constexpr float kPlotSize = 400.0f;  // the frame is 400 x 400 points

// Rounds a range end outward to two significant digits; up for a maximum,
// down for a minimum. 3.14 -> 3.2 (up) or 3.1 (down), -3.14 -> -3.2 (down).
float roundtwo(float v, bool up) {
    if (v == 0.0f || !std::isfinite(v))
        return v;
    const double av = std::fabs(static_cast<double>(v));
    const double p = std::pow(10.0, std::floor(std::log10(av)));
    const double q = 10.0 * av / p;
    // The magnitude rounds away from zero when the end moves outward.
    const bool away = up == (v > 0.0f);
    const long long whole = static_cast<long long>(away ? std::ceil(q) : std::floor(q));
    const double r = p * static_cast<double>(whole) / 10.0;
    return static_cast<float>(v > 0.0f ? r : -r);
}

// Decimals of the axis numbers from the mean magnitude of the axis ends.
int axisdecimals(float lo, float hi) {
    const double a = (std::fabs(static_cast<double>(lo)) + std::fabs(static_cast<double>(hi))) / 2.0;
    static const double limits[] = {10.0, 1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001};
    int k = 0;
    while (k < 7 && !(a >= limits[k]))
        ++k;
    return k;
}

// %e with two decimals and an exponent of at least three digits (1.50e-005).
std::string exponentform(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2e", v);
    const char* e = std::strchr(buf, 'e');
    if (!e)
        return buf;  // inf or nan
    const int exponent = std::atoi(e + 1);
    char out[80];
    std::snprintf(out, sizeof out, "%.*se%c%03d", static_cast<int>(e - buf), buf,
                  exponent < 0 ? '-' : '+', std::abs(exponent));
    return out;
}

// An axis number: fixed with k decimals below six, exponent form from six on.
std::string axisnumber(double v, int k) {
    if (k >= 6)
        return exponentform(v);
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", k, v);
    return buf;
}

// A path coordinate: two decimals in the y axis's notation.
std::string coordinate(double v, int ky) {
    if (ky >= 6)
        return exponentform(v);
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Text inside a PostScript string: parentheses and backslashes escaped, so
// that a label cannot end the string early.
std::string pstext(const char* t) {
    std::string s;
    for (const char* c = t; *c; ++c) {
        if (*c == '(' || *c == ')' || *c == '\\')
            s += '\\';
        s += *c;
    }
    return s;
}

// A float count truncated to an int, with values out of int range pinned.
int truncated(float v) {
    if (!(v > -2.0e9f))
        return v != v ? 0 : -2000000000;
    if (v > 2.0e9f)
        return 2000000000;
    return static_cast<int>(v);
}

struct Ranges {
    float maxx, minx, maxy, miny;
};

// The curves of a plot array, read through the public element block.
class Curves {
public:
    explicit Curves(const FCarray& a) : a_(a) {}

    int count() const { return a_.ydim(); }
    // Points of curve d; the caller has checked them with fit().
    int points(int d) const { return std::max(0, truncated(head(d).re)); }
    int dash(int d) const { return truncated(head(d).im); }
    const FComplex& point(int i, int d) const { return a_.data()[i * a_.ydim() + d]; }

    // Every curve's point count within the array; otherwise the message.
    bool fit(const char* text) const {
        for (int d = 0; d < count(); ++d) {
            const float n = head(d).re;
            if (n != n || n >= static_cast<float>(a_.xdim())) {
                std::cout << text;
                std::cout << "curve=" << d << " n=" << n << " FCaxdim=" << a_.xdim() << "\n";
                return false;
            }
        }
        return true;
    }

    // Extremes over every point, starting from the first point of curve 0 or
    // from (0, 0) when the range must hold zero.
    Ranges extremes(bool fromzero) const {
        Ranges r{0.0f, 0.0f, 0.0f, 0.0f};
        if (!fromzero && a_.xdim() > 1) {
            const FComplex& p = point(1, 0);
            r = {p.re, p.re, p.im, p.im};
        }
        for (int d = 0; d < count(); ++d)
            for (int i = 1; i <= points(d); ++i) {
                const FComplex& p = point(i, d);
                if (p.re > r.maxx) r.maxx = p.re;
                if (p.re < r.minx) r.minx = p.re;
                if (p.im > r.maxy) r.maxy = p.im;
                if (p.im < r.miny) r.miny = p.im;
            }
        return r;
    }

private:
    const FComplex& head(int d) const { return a_.data()[d]; }
    const FCarray& a_;
};

void dimensionline(const FCarray& a) {
    std::cout << "dimensions FCaxdim=" << a.xdim() << "  y=" << a.ydim()
              << "FCarr=" << reinterpret_cast<std::uintptr_t>(a.data()) << " \n";
}

void nameline(const FCarray& a) {
    const char* n = a.name();
    std::cout << "stringlength=" << (n ? std::strlen(n) : 0) << " name=" << (n ? n : "(null)")
              << "\n";
}

bool usable(const FCarray& a) { return a.xdim() >= 1 && a.ydim() >= 1 && a.data() != nullptr; }

bool textsgiven(const char* const* texts, int count, const char* name, const FCarray& a) {
    for (int i = 0; i < count; ++i)
        if (!texts[i])
            return false;
    return name && *name && a.name();
}

// log10 of the smallest value shown on a logarithmic axis whose largest value
// is max: m decades below it, rounded down to two digits and lifted by 0.1 %.
float logfloor(float max, int m) {
    const double r = roundtwo(static_cast<float>(std::log10(1.001 * max / std::pow(10.0, m))), false);
    return static_cast<float>(1.001 * std::pow(10.0, r));
}

}  // namespace

void FCarray::plot_eps(const char* xlabel, const char* ylabel, const char* title, const char* t1,
                       const char* t2, const char* t3, const char* t4, const char* t5,
                       const char* name) const {
    if (!usable(*this)) {
        std::cout << "bad array FCarray::plot_eps( 4 titles )    \n";
        dimensionline(*this);
        return;
    }
    const char* const texts[] = {xlabel, ylabel, title, t1, t2, t3, t4, t5};
    if (!textsgiven(texts, 8, name, *this)) {
        std::cout << "bad argument in FCarray::plot_eps( 4 titles )\n";
        nameline(*this);
        return;
    }
    const Curves curves(*this);
    if (!curves.fit("bad point count in FCarray::plot_eps( 4 titles )\n"))
        return;
    Ranges r = curves.extremes(false);
    if (r.maxx == r.minx || r.maxy == r.miny) {
        std::cout << "** err1 in FCarray::plot_eps( ... )\n";
        return;
    }
    r = {roundtwo(r.maxx, true), roundtwo(r.minx, false), roundtwo(r.maxy, true),
         roundtwo(r.miny, false)};
    const int kx = axisdecimals(r.minx, r.maxx);
    const int ky = axisdecimals(r.miny, r.maxy);
    const float sx = kPlotSize / (r.maxx - r.minx);
    const float sy = kPlotSize / (r.maxy - r.miny);

    const char* const extra[] = {t1, t2, t3, t4, t5};
    int T = 421;  // 400 + 18 + 3: the title's baseline above the frame
    for (const char* t : extra)
        if (std::strcmp(t, " ") != 0)
            T += 17;

    std::ostringstream o;
    o << "%!PS-Adobe-3.0 EPSF-3.0 \n"
      << "%%BoundingBox: 40 60 510 " << T + 130 << " \n"
      << "%%EndComments \n"
      << "/temp " << FCaxdim << " string def \n"
      << "/inch { 72 mul } def \n"
      << "/centerit {\n dup \n stringwidth pop 2 div \n"
      << "4 -1 roll exch sub \n 3 -1 roll moveto \n "
      << " show \n } def \n"
      << "/rightit {\n dup \n stringwidth pop  \n"
      << "4 -1 roll exch sub \n 3 -1 roll moveto \n "
      << " show \n } def \n"
      << "%%EndProlog \n"
      << " \n"
      << "100 100 translate \n";
    // light grid, then the frame
    o << "100 -5 moveto \n" << "100 400 lineto \n" << "200 -5 moveto \n" << "200 400 lineto \n"
      << "300 -5 moveto \n" << "300 400 lineto \n" << "-5 100 moveto \n" << "400 100 lineto \n"
      << "-5 200 moveto \n" << "400 200 lineto \n" << "-5 300 moveto \n" << "400 300 lineto \n"
      << "0.95 setgray \n" << "stroke \n";
    o << "0.0 setgray \n" << "-5 0 moveto \n" << "400 0 lineto \n" << "0 -5 moveto \n"
      << "0 400 lineto \n" << "400 -5 moveto \n" << "400 400 lineto \n" << "-5 400 lineto \n"
      << "stroke \n";
    o << "/Helvetica findfont \n" << 14 << " scalefont \n" << "setfont \n";
    // x axis
    o << "200 -40  \n" << "( " << pstext(xlabel) << " ) centerit \n"
      << "200 -15 \n" << "( " << axisnumber((r.maxx + r.minx) / 2.0f, kx) << " ) centerit \n"
      << "400 -15 \n" << "( " << axisnumber(r.maxx, kx) << " ) rightit \n"
      << 0 << " -15 moveto \n" << "( " << axisnumber(r.minx, kx) << " ) show \n";
    // y axis, written turned by 90 degrees
    o << "90 rotate  \n" << "200 40 \n" << "( " << pstext(ylabel) << " ) centerit \n"
      << "-90 rotate  \n"
      << "90 rotate  \n" << "200 15  \n"
      << "( " << axisnumber((r.maxy + r.miny) / 2.0f, ky) << " ) centerit \n" << "-90 rotate  \n"
      << "90 rotate  \n" << "400 15  \n" << "( " << axisnumber(r.maxy, ky) << " ) rightit \n"
      << "-90 rotate  \n"
      << "-15 " << 0 << " moveto \n" << "90 rotate  \n" << "( " << axisnumber(r.miny, ky)
      << " ) show \n" << "-90 rotate  \n";
    // title block
    o << "/Helvetica findfont \n" << 18 << " scalefont \n" << "setfont \n"
      << "200 " << T << "  \n" << "( " << pstext(title) << " ) centerit \n"
      << "/Helvetica findfont \n" << 14 << " scalefont \n" << "setfont \n";
    for (const char* t : extra) {
        if (std::strcmp(t, " ") == 0)
            continue;
        T -= 17;
        o << "200 " << T << "  \n" << "( " << pstext(t) << " ) centerit \n";
    }
    o << "stroke \n" << " \n" << " \n";
    // curves
    for (int d = 0; d < curves.count(); ++d) {
        const int n = curves.points(d);
        for (int i = 1; i <= n; ++i) {
            const FComplex& p = curves.point(i, d);
            if (i > 1 && (p.re > r.maxx || p.re < r.minx || p.im > r.maxy || p.im < r.miny)) {
                std::cout << "**err4 in FCarray::plot_eps() bad max/min\n";
                std::cout << "x,y=" << p.re << "," << p.im << " maxx,minx=" << r.maxx << ","
                          << r.minx << " maxy,miny=" << r.maxy << "," << r.miny << "\n";
                return;
            }
            const float X = (p.re - r.minx) * sx;
            const float Y = (p.im - r.miny) * sy;
            o << coordinate(X, ky) << " " << coordinate(Y, ky) << (i == 1 ? " moveto \n" : " lineto \n");
        }
        const int L = curves.dash(d);
        if (L > 0)
            o << "[ " << L << " " << L << " ] 0 setdash \n";
        o << "stroke \n";
    }
    o << " \n" << "showpage \n" << "%%EOF\n";

    const std::string text = o.str();
    if (!quvo::writeWholeFile(name, text.data(), text.size()).empty())
        std::cout << "failure writing " << FCaxdim << "x" << FCaydim << " file " << FCname
                  << " in FCarray::plot_eps( char * name) \n";
}

void FCarray::plot_eps(const char* xlabel, const char* ylabel, const char* title, const char* t1,
                       const char* name) const {
    if (!usable(*this)) {
        std::cout << "bad array FCarray::plot_eps( 2 titles )    \n";
        dimensionline(*this);
        return;
    }
    const char* const texts[] = {xlabel, ylabel, title, t1};
    if (!textsgiven(texts, 4, name, *this)) {
        std::cout << "bad argument in FCarray::plot_eps( 2 titles )\n";
        nameline(*this);
        return;
    }
    if (!Curves(*this).fit("bad point count in FCarray::plot_eps( 2 titles )\n"))
        return;
    const FCarray copy(*this);
    copy.plot_eps(xlabel, ylabel, title, t1, " ", " ", " ", " ", name);
}

void FCarray::logx_plot_eps(const char* xlabel, const char* ylabel, const char* title,
                            const char* t1, const char* t2, const char* t3, const char* t4,
                            const char* t5, const char* name, int m) const {
    const char* const texts[] = {xlabel, ylabel, title, t1, t2, t3, t4, t5};
    logplot({"bad array FCarray::logx_plot_eps( ... )    \n", "bad point count in FCarray::logx_plot_eps( ... )\n",
             "** err2 min xaxis <0 in FCarray::logx_plot_eps( ... )\n", nullptr},
            texts, name, m, 0);
}

void FCarray::loglog_plot_eps(const char* xlabel, const char* ylabel, const char* title,
                              const char* t1, const char* t2, const char* t3, const char* t4,
                              const char* t5, const char* name, int m, int n) const {
    const char* const texts[] = {xlabel, ylabel, title, t1, t2, t3, t4, t5};
    logplot({"bad array FCarray::loglog_plot_eps( ... )    \n",
             "bad point count in FCarray::loglog_plot_eps( ... )\n",
             "** err2 min xaxis <0 in FCarray::loglog_plot_eps( ... )\n",
             "** err2 min yaxis <0 in FCarray::loglog_plot_eps( ... )\n"},
            texts, name, m, n);
}

// Logarithmic x (and with logy also y) axis: values at or below the floor m
// (n) decades under the largest are lifted to it, then every coordinate
// becomes its decimal logarithm and the linear writer draws the copy.
void FCarray::logplot(const LogReports& say, const char* const texts[8], const char* name, int m,
                      int n) const {
    const bool logy = say.yneg != nullptr;
    if (!usable(*this)) {
        std::cout << say.bad;
        dimensionline(*this);
        return;
    }
    if (!textsgiven(texts, 8, name, *this) || m < 0 || n < 0) {
        std::cout << "bad argument in FCarray::logx_plot_eps( ... )\n";
        nameline(*this);
        return;
    }
    const Curves curves(*this);
    if (!curves.fit(say.points))
        return;
    const Ranges r = curves.extremes(true);
    if (r.maxx == r.minx || r.maxy == r.miny) {
        std::cout << "** err1 in FCarray::logx_plot_eps( ... )\n";
        return;
    }
    if (r.minx < 0.0f) {
        std::cout << say.xneg;
        return;
    }
    if (logy && r.miny < 0.0f) {
        std::cout << say.yneg;
        return;
    }
    const float xfloor = logfloor(r.maxx, m);
    const float yfloor = logy ? logfloor(r.maxy, n) : 0.0f;
    const auto lifted = [](float v, float floor) {
        return static_cast<float>(std::log10(v > floor ? v : floor));
    };
    FCarray copy(*this);
    const Curves lines(copy);
    for (int d = 0; d < lines.count(); ++d)
        for (int i = 1; i <= lines.points(d); ++i) {
            FComplex& p = copy.FCarr[i * FCaydim + d];
            p.re = lifted(p.re, xfloor);
            if (logy)
                p.im = lifted(p.im, yfloor);
        }
    copy.plot_eps(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7],
                  name);
}
