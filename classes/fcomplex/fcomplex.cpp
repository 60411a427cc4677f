#include "fcomplex.h"

#include <cmath>
#include <istream>
#include <iostream>
#include <ostream>

IMPLEMENT_DYNAMIC(FComplex, CObject)

namespace {

const char kDivideByZero[] = "Attempted division by zero.";
const char kLogOfZero[] = "attempted log of zero magnitude number.";
const char kPowerOfZero[] = "attempted power of zero magnitude number.";

// The one place every FComplex report ends up; it must return so that the
// operation can finish with its IEEE result.
void reportComplexError(const char* msg) { std::cout << msg << '\n'; }

FComplex polar(double r, double phi) {
    return {static_cast<float>(r * std::cos(phi)), static_cast<float>(r * std::sin(phi))};
}

// Magnitude of a power base; a zero base is reported, then used as it is.
float powerBase(const FComplex& z) {
    const float m = abs(z);
    if (!(m > 0.0f))
        z.error(kPowerOfZero);
    return m;
}

}  // namespace

void FComplex::error(const char* msg) const { reportComplexError(msg); }

// Both operands are scaled by |w.re| + |w.im| first, so that the squares in
// the denominator neither overflow nor underflow for any representable w.
FComplex operator/(const FComplex& z, const FComplex& w) {
    const float s = std::fabs(w.re) + std::fabs(w.im);
    if (s == 0.0f)
        z.error(kDivideByZero);
    const float a = z.re / s;
    const float b = z.im / s;
    const float c = w.re / s;
    const float d = w.im / s;
    const float den = c * c + d * d;
    return {static_cast<float>((static_cast<double>(a) * c + static_cast<double>(b) * d) / den),
            static_cast<float>((static_cast<double>(b) * c - static_cast<double>(a) * d) / den)};
}

FComplex& FComplex::operator/=(const FComplex& w) { return *this = *this / w; }

FComplex& FComplex::operator/=(float x) { return *this = *this / x; }

FComplex operator/(const FComplex& z, float x) {
    if (x == 0.0f)
        z.error(kDivideByZero);
    return {z.re / x, z.im / x};
}

FComplex operator/(float x, const FComplex& z) {
    const float d = norm(z);
    if (d == 0.0f)
        z.error(kDivideByZero);
    return {static_cast<float>(static_cast<double>(x) * z.re / d),
            static_cast<float>(-(static_cast<double>(x) * z.im) / d)};
}

float abs(const FComplex& z) { return std::hypot(z.re, z.im); }

float norm(const FComplex& z) { return z.re * z.re + z.im * z.im; }

FComplex exp(const FComplex& z) { return polar(std::exp(static_cast<double>(z.re)), z.im); }

FComplex log(const FComplex& z) {
    const float m = abs(z);
    if (!(m > 0.0f))
        z.error(kLogOfZero);
    return {static_cast<float>(std::log(static_cast<double>(m))),
            static_cast<float>(std::atan2(static_cast<double>(z.im), z.re))};
}

FComplex sqrt(const FComplex& z) {
    if (z.re == 0.0f && z.im == 0.0f)
        return {0.0f, 0.0f};
    const float a = static_cast<float>(std::sqrt((static_cast<double>(abs(z)) + std::fabs(z.re)) * 0.5));
    const float b = static_cast<float>(z.im / static_cast<double>(a) * 0.5);
    if (z.re > 0.0f)
        return {a, b};
    if (z.im >= 0.0f)
        return {b, a};
    return {-b, -a};
}

FComplex sin(const FComplex& z) {
    const double re = z.re, im = z.im;
    return {static_cast<float>(std::sin(re) * std::cosh(im)),
            static_cast<float>(std::cos(re) * std::sinh(im))};
}

FComplex cos(const FComplex& z) {
    const double re = z.re, im = z.im;
    return {static_cast<float>(std::cos(re) * std::cosh(im)),
            static_cast<float>(-std::sin(re) * std::sinh(im))};
}

FComplex sinh(const FComplex& z) {
    const double re = z.re, im = z.im;
    return {static_cast<float>(std::sinh(re) * std::cos(im)),
            static_cast<float>(std::cosh(re) * std::sin(im))};
}

FComplex cosh(const FComplex& z) {
    const double re = z.re, im = z.im;
    return {static_cast<float>(std::cosh(re) * std::cos(im)),
            static_cast<float>(std::sinh(re) * std::sin(im))};
}

FComplex pow(const FComplex& z, const FComplex& w) {
    const float m = powerBase(z);
    const double theta = std::atan2(static_cast<double>(z.im), z.re);
    double r = std::pow(static_cast<double>(m), static_cast<double>(w.re));
    double phi = w.re * theta;
    if (w.im != 0.0f) {
        r /= std::exp(w.im * theta);
        phi += w.im * std::log(static_cast<double>(m));
    }
    return polar(r, phi);
}

FComplex pow(const FComplex& z, float x) {
    const float m = powerBase(z);
    return polar(std::pow(static_cast<double>(m), static_cast<double>(x)),
                 x * std::atan2(static_cast<double>(z.im), z.re));
}

// Repeated squaring; the exponent is taken as unsigned so that the most
// negative int has a magnitude too.
FComplex pow(const FComplex& z, int n) {
    if (n == 0)
        return {1.0f, 0.0f};
    if (z.re == 0.0f && z.im == 0.0f)
        return {0.0f, 0.0f};
    FComplex acc(1.0f, 0.0f);
    FComplex base = z;
    unsigned e = static_cast<unsigned>(n);
    if (n < 0) {
        base = 1.0f / z;
        e = 0u - e;
    }
    for (;;) {
        if (e & 1u)
            acc *= base;
        e >>= 1;
        if (e == 0)
            break;
        base = base * base;
    }
    return acc;
}

// Each part gets the stream's width, not just the opening parenthesis.
std::ostream& operator<<(std::ostream& os, const FComplex& z) {
    const std::streamsize width = os.width(0);
    os << '(';
    os.width(width);
    os << z.re << ", ";
    os.width(width);
    os << z.im << ')';
    return os;
}

// Accepts "(re, im)", "(re)" and "re". A malformed parenthesised form leaves
// the stream in exactly the fail state, with the parts read so far assigned.
std::istream& operator>>(std::istream& is, FComplex& z) {
    const std::istream::sentry prefix(is);
    if (!prefix) {
        is.setstate(std::ios::failbit);
        return is;
    }
    float re = 0.0f;
    float im = 0.0f;
    char c = 0;
    is >> c;
    if (c == '(') {
        is >> re >> c;
        if (c == ',')
            is >> im >> c;
        if (c != ')')
            is.clear(std::ios::failbit);
    } else {
        is.putback(c);
        is >> re;
    }
    z = FComplex(re, im);
    return is;
}
