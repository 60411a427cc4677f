/*
 * Checks FComplex arithmetic, elementary functions, powers and stream output and input against
 * hand-worked values or double-precision <cmath> results. Most results pass through the expectNear
 * overloads, which compare real and imaginary parts separately; plain equality is kept for exact
 * outcomes such as infinities, message text and stream state. Operations on zero are tested twice,
 * once for the text they write and once for the value they still return. The tests share only the
 * constants and helpers at the top, so their order does not matter.
 */
#include "fcomplex.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>

namespace {

const std::string kDivide = "Attempted division by zero.\n";
const std::string kLog = "attempted log of zero magnitude number.\n";
const std::string kPow = "attempted power of zero magnitude number.\n";
constexpr float kInf = std::numeric_limits<float>::infinity();

// The tolerance is absolute, so the default 1e-5 suits results of modest size. A NaN in either
// part fails the check.
void expectNear(const FComplex& got, float re, float im, float tol = 1e-5f) {
    EXPECT_NEAR(got.re, re, tol);
    EXPECT_NEAR(got.im, im, tol);
}

void expectNear(const FComplex& got, const FComplex& want, float tol = 1e-5f) {
    expectNear(got, want.re, want.im, tol);
}

TEST(FComplexTest, DefaultIsZeroAndRunTimeClassIsNamed) {
    FComplex z;
    EXPECT_EQ(z.re, 0.0f);
    EXPECT_EQ(z.im, 0.0f);
    // In MFC a class without runtime information of its own reports that of its nearest base, so
    // the name proves that FComplex declares it.
    EXPECT_STREQ(z.GetRuntimeClass()->m_lpszClassName, "FComplex");
    EXPECT_TRUE(z.IsKindOf(RUNTIME_CLASS(CObject)));
}

TEST(FComplexTest, Arithmetic) {
    const FComplex z(1, 2), w(3, -4);
    expectNear(z + w, 4, -2);
    expectNear(z - w, -2, 6);
    expectNear(z * w, 11, 2);
    // (1+2i)(3+4i) / 25 = (-5+10i) / 25, which gives -0.2 and 0.4.
    expectNear(z / w, -0.2f, 0.4f);
    expectNear(z + 1.5f, 2.5f, 2);
    expectNear(1.5f + z, 2.5f, 2);
    expectNear(z - 1.5f, -0.5f, 2);
    expectNear(1.5f - z, 0.5f, -2);
    expectNear(z * 2.0f, 2, 4);
    expectNear(z / 2.0f, 0.5f, 1);
    expectNear(2.0f / FComplex(0, 2), 0, -1);
    FComplex a = z;
    a *= w;
    expectNear(a, 11, 2);
    a /= w;
    expectNear(a, 1, 2);
    a /= 4.0f;
    expectNear(a, 0.25f, 0.5f);
    EXPECT_TRUE(FComplex(2, 0) == 2.0f);
    // Comparison with a real number is exact: an imaginary part of 1e-30 is tiny but not zero, so
    // the values differ.
    EXPECT_FALSE(FComplex(2, 1e-30f) == 2.0f);
    EXPECT_FALSE(FComplex(2.5f, 0) == 2.0f);
}

// The scaling keeps huge and tiny divisors from overflowing the denominator.
TEST(FComplexTest, ScaledDivisionSurvivesExtremeMagnitudes) {
    // Squaring 1e30 in float overflows, and squaring 1e-30 gives zero, so a plain re*re + im*im
    // denominator would spoil both quotients.
    expectNear(FComplex(1e30f, 1e30f) / FComplex(1e30f, 1e30f), 1, 0);
    expectNear(FComplex(1e-30f, 0) / FComplex(0, 1e-30f), 0, -1);
}

struct ReportCase {
    const char* what;
    std::function<FComplex()> op;
    std::string message;
};

// The type of the exponent selects the overload: a float or complex power of zero reports, while
// an int power of zero stays silent, even for exponent 0.
TEST(FComplexTest, ReportsWriteOneLineAndTheOperationCompletes) {
    const FComplex zero(0, 0);
    const ReportCase cases[] = {
        {"z / (0,0)", [&] { return FComplex(3, 4) / zero; }, kDivide},
        {"z /= (0,0)", [&] { FComplex z(3, 4); z /= zero; return z; }, kDivide},
        {"z / 0", [] { return FComplex(1, 2) / 0.0f; }, kDivide},
        {"z /= 0", [] { FComplex z(1, 2); z /= 0.0f; return z; }, kDivide},
        {"2 / (0,0)", [&] { return 2.0f / zero; }, kDivide},
        {"log(0)", [&] { return log(zero); }, kLog},
        {"pow(0, 2.0f)", [&] { return pow(zero, 2.0f); }, kPow},
        {"pow(0, (2,0))", [&] { return pow(zero, FComplex(2, 0)); }, kPow},
        {"pow(0, 0)", [&] { return pow(zero, 0); }, ""},
        {"pow(0, 5)", [&] { return pow(zero, 5); }, ""},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case keeps one operation's message out of the next comparison.
        CoutCapture out;
        c.op();
        EXPECT_EQ(out.str(), c.message) << c.what;
    }
}

TEST(FComplexTest, IeeeResultsAfterReports) {
    CoutCapture out;
    const FComplex q = FComplex(3, 4) / FComplex(0, 0);
    EXPECT_TRUE(std::isnan(q.re));
    EXPECT_TRUE(std::isnan(q.im));
    // A real divisor acts on each part alone, so 1/0 and 2/0 give two infinities, whereas the
    // complex zero divisor above gives NaN in both parts.
    const FComplex h = FComplex(1, 2) / 0.0f;
    EXPECT_EQ(h.re, kInf);
    EXPECT_EQ(h.im, kInf);
    const FComplex l = log(FComplex(0, 0));
    EXPECT_EQ(l.re, -kInf);
    EXPECT_EQ(l.im, 0.0f);
    expectNear(pow(FComplex(0, 0), 2.0f), 0, 0);
    expectNear(pow(FComplex(0, 0), 0), 1, 0);
    expectNear(pow(FComplex(0, 0), 5), 0, 0);
}

TEST(FComplexTest, ElementaryFunctions) {
    const FComplex z(0.5f, -1.25f);
    EXPECT_FLOAT_EQ(abs(FComplex(3, -4)), 5.0f);
    // The true magnitude, about 4.24e38, is above the largest float, about 3.4e38, so infinity is
    // expected here.
    EXPECT_FLOAT_EQ(abs(FComplex(3e38f, 3e38f)), 3e38f * std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(norm(FComplex(3, -4)), 25.0f);
    // 0.5 and -1.25 are exact in float and double, so both sides start from the same argument and
    // differ only by rounding.
    const double re = 0.5, im = -1.25;
    expectNear(exp(z), std::exp(re) * std::cos(im), std::exp(re) * std::sin(im));
    expectNear(log(z), std::log(std::hypot(re, im)), std::atan2(im, re));
    expectNear(sin(z), std::sin(re) * std::cosh(im), std::cos(re) * std::sinh(im));
    expectNear(cos(z), std::cos(re) * std::cosh(im), -std::sin(re) * std::sinh(im));
    expectNear(sinh(z), std::sinh(re) * std::cos(im), std::cosh(re) * std::sin(im));
    expectNear(cosh(z), std::cosh(re) * std::cos(im), std::sinh(re) * std::sin(im));
}

TEST(FComplexTest, SquareRootIsPrincipal) {
    expectNear(sqrt(FComplex(-4, 0)), 0, 2);
    expectNear(sqrt(FComplex(0, 0)), 0, 0);
    expectNear(sqrt(FComplex(4, 0)), 2, 0);
    expectNear(sqrt(FComplex(0, 2)), 1, 1);
    const FComplex lower = sqrt(FComplex(-4, -0.5f));
    EXPECT_LT(lower.im, 0.0f);
    EXPECT_GT(lower.re, 0.0f);
    // Squaring the root must return the input, and the real part must not be negative; together
    // these fix which of the two roots is meant. The looser tolerance allows for float rounding at
    // magnitudes up to about 9.
    for (const FComplex& z : {FComplex(-4, -0.5f), FComplex(-4, 0.5f), FComplex(3, -7), FComplex(-2, 9)}) {
        const FComplex r = sqrt(z);
        EXPECT_GE(r.re, 0.0f);
        expectNear(r * r, z.re, z.im, 1e-4f);
    }
}

TEST(FComplexTest, Powers) {
    const FComplex z(1.5f, -0.5f);
    expectNear(pow(z, 3), z * z * z);
    expectNear(pow(z, 1), z.re, z.im);
    const FComplex inv = 1.0f / z;
    const FComplex p = pow(z, -1);
    // Exact equality: exponent -1 must give the same floats as 1.0f / z, not just close ones.
    EXPECT_EQ(p.re, inv.re);
    EXPECT_EQ(p.im, inv.im);
    expectNear(pow(z, -2), inv * inv);
    expectNear(pow(z, 2.0f), z * z);
    expectNear(pow(z, 0.5f), sqrt(z));
    expectNear(pow(z, FComplex(2, 0)), z * z);
    // i^i = e^(-pi/2)
    expectNear(pow(FComplex(0, 1), FComplex(0, 1)), std::exp(-std::numbers::pi / 2), 0);
    // 2^(i) = cos(ln 2) + i sin(ln 2)
    expectNear(pow(FComplex(2, 0), FComplex(0, 1)), std::cos(std::log(2.0)), std::sin(std::log(2.0)));
    const FComplex one(1, 0);
    // -INT_MIN does not fit in an int, so this exponent catches code that simply negates it.
    expectNear(pow(one, INT_MIN), 1, 0);
}

TEST(FComplexTest, WritesTextForm) {
    std::ostringstream os;
    os << FComplex(1.5f, -2);
    EXPECT_EQ(os.str(), "(1.5, -2)");
    std::ostringstream fmt;
    // The width applies to both numbers, not to the opening bracket, although a stream normally
    // resets it after one formatted item.
    fmt << std::fixed << std::setprecision(2) << std::setw(6) << FComplex(1, 0.25f);
    EXPECT_EQ(fmt.str(), "(  1.00,   0.25)");
}

struct ReadCase {
    const char* text;
    float re, im;
    bool failed;
};

TEST(FComplexTest, ReadsTextForms) {
    const ReadCase cases[] = {
        {"(1.5, -2)", 1.5f, -2, false}, {"( 3 , 4 )", 3, 4, false},  {"  (1.5)", 1.5f, 0, false},
        {"1.5", 1.5f, 0, false},        {"7", 7, 0, false},          {"(3;4)", 3, 0, true},
        {"(1.5 -2)", 1.5f, 0, true},    {"(2, 5", 2, 5, true},
    };
    for (const auto& c : cases) {
        std::istringstream is(c.text);
        // Starting from (9, 9) shows what a read stores: "(3;4)" fails, yet leaves 3 and a zeroed
        // imaginary part.
        FComplex z(9, 9);
        is >> z;
        EXPECT_EQ(z.re, c.re) << c.text;
        EXPECT_EQ(z.im, c.im) << c.text;
        EXPECT_EQ(is.fail(), c.failed) << c.text;
        if (c.failed) {
            // Failure must set failbit alone. For "(2, 5", where the text ends before the closing
            // bracket, eofbit must therefore be clear as well.
            EXPECT_EQ(is.rdstate(), std::ios::failbit) << c.text;
        }
    }
}

TEST(FComplexTest, ReadsSeveralInARowAndLeavesTargetWhenNothingIsThere) {
    std::istringstream is("(1,2) 3 (4, 5)");
    FComplex a, b, c;
    is >> a >> b >> c;
    expectNear(a, 1, 2);
    expectNear(b, 3, 0);
    expectNear(c, 4, 5);
    EXPECT_FALSE(is.fail());
    // With no text left the target keeps its old value, unlike a malformed number, which stores
    // the parts read so far.
    FComplex d(9, 9);
    is >> d;
    EXPECT_TRUE(is.fail());
    expectNear(d, 9, 9);
}

}  // namespace
