// FComplex: single-precision complex number with the elementary functions and
// a text form "(re, im)". Arithmetic never reports by failing: a zero divisor
// or a logarithm of zero reports through error() and completes with IEEE values.
#pragma once

#include "cobject.h"

#include <iosfwd>

// final: nothing derives from it, so deleting a block of them runs no destructor loop.
class FComplex final : public CObject {
    DECLARE_DYNAMIC(FComplex)
public:
    FComplex() = default;  // (0, 0)
    FComplex(float r, float i) : re(r), im(i) {}
    FComplex(const FComplex& z) : CObject(), re(z.re), im(z.im) {}
    ~FComplex() override = default;

    FComplex& operator=(const FComplex& w) {
        re = w.re;
        im = w.im;
        return *this;
    }

    float real() const { return re; }
    float imag() const { return im; }

    FComplex& operator*=(const FComplex& w) {
        const float r = w.re * re - w.im * im;
        im = w.im * re + w.re * im;
        re = r;
        return *this;
    }
    FComplex& operator/=(const FComplex& w);
    FComplex& operator/=(float x);

    // Hands the text to the class-wide error function, which writes it and a
    // line end on std::cout and returns.
    void error(const char* msg) const;

    float re = 0.0f;
    float im = 0.0f;
};

inline FComplex operator+(const FComplex& z, const FComplex& w) { return {z.re + w.re, z.im + w.im}; }
inline FComplex operator-(const FComplex& z, const FComplex& w) { return {z.re - w.re, z.im - w.im}; }
inline FComplex operator*(const FComplex& z, const FComplex& w) {
    return {z.re * w.re - z.im * w.im, z.im * w.re + z.re * w.im};
}
FComplex operator/(const FComplex& z, const FComplex& w);
inline FComplex operator+(const FComplex& z, float x) { return {z.re + x, z.im}; }
inline FComplex operator+(float x, const FComplex& z) { return {z.re + x, z.im}; }
inline FComplex operator-(const FComplex& z, float x) { return {z.re - x, z.im}; }
inline FComplex operator-(float x, const FComplex& z) { return {x - z.re, -z.im}; }
inline FComplex operator*(const FComplex& z, float x) { return {z.re * x, z.im * x}; }
inline FComplex operator*(float x, const FComplex& z) { return {z.re * x, z.im * x}; }
FComplex operator/(const FComplex& z, float x);
FComplex operator/(float x, const FComplex& z);
inline bool operator==(const FComplex& z, float x) { return z.im == 0.0f && z.re == x; }

float abs(const FComplex& z);
float norm(const FComplex& z);
FComplex exp(const FComplex& z);
FComplex log(const FComplex& z);
FComplex sqrt(const FComplex& z);
FComplex sin(const FComplex& z);
FComplex cos(const FComplex& z);
FComplex sinh(const FComplex& z);
FComplex cosh(const FComplex& z);
FComplex pow(const FComplex& z, const FComplex& w);
FComplex pow(const FComplex& z, float x);
FComplex pow(const FComplex& z, int n);

std::ostream& operator<<(std::ostream& os, const FComplex& z);
std::istream& operator>>(std::istream& is, FComplex& z);
