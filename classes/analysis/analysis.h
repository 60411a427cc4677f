// Spectrum analysis on the image container: the Hann window, Gaussian low-,
// high- and band-pass filters, the radial power profile, line profiles and
// the histogram. The workbench and quvo-tool both call these, so that a plot
// and a CSV file of the same image hold the same numbers.
//
// The filters give real-valued images: the real plane holds the values, the
// complex plane the same values with zero imaginary parts, and the byte plane
// shows them mapped linearly from their smallest to their largest finite
// value onto 0..255. Their vbfreq is 0, as the values are no longer a spectrum.
#pragma once

#include "vbfns1.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quvo {

// A real-valued result named name: the values, the same values with zero
// imaginary parts as the complex plane, and bytes mapped as the filters map
// theirs (above), with the given pixel size. The values are taken over, not
// copied.
VBfns realImage(Farray&& values, const char* name, const PixelSize& size = {});

// The pixel size of the image a spectrum was made from (the reciprocal of
// its own), or the image's own size for an image that is not one.
PixelSize spatialPixelSize(const VBfns& image);

// The smallest and largest finite value of a set of values; none without any.
struct FiniteRange {
    bool any = false;
    double low = 0.0;
    double high = 0.0;
    void merge(const FiniteRange& other);  // takes in another part's range
};
// The range of a plane's finite values, found on the workers.
FiniteRange finiteRangeOf(const Farray& values);
// The range of n values, on the calling thread.
FiniteRange finiteRangeOf(const float* values, std::size_t n);
// realImage for values whose finite range is already known (found by the
// pass that made them), so that the values are not read once more for it.
VBfns realImage(Farray&& values, const char* name, const FiniteRange& range, const PixelSize& size = {});
// The same with the complex plane constructed in complexBlock (raw storage
// for as many elements as values has, from planes::rawElements<FComplex>),
// which it takes over; null gives a new block.
VBfns realImageIn(Farray&& values, FComplex* complexBlock, const char* name, const FiniteRange& range,
                  const PixelSize& size = {});
// The byte plane realImage makes of values, alone: for a result that keeps a
// complex plane of its own.
Image realImageBytes(const Farray& values);

// A sigma the Gaussian filters take: a finite number above 0.
bool validSigma(double sigma);

// The real plane times w(x) * w(y), w(i) = 0.5 - 0.5 cos(2 pi i / (N - 1)),
// w = 1 along an axis of one element.
VBfns hannWindow(const VBfns& image);

// The tapers beside Hann, all over t = i / (N - 1): Hamming 0.54 - 0.46
// cos(2 pi t); Blackman 0.42 - 0.5 cos(2 pi t) + 0.08 cos(4 pi t); Tukey of
// fraction A (0 <= A <= 1) Hann's rise over t < A / 2 and its fall over
// t > 1 - A / 2, 1 between (A = 0 none, A = 1 Hann).
enum class WindowKind { hann, hamming, blackman, tukey };
// The weights along an axis of n elements; 1 for n = 1.
std::vector<double> windowWeights(int n, WindowKind kind, double fraction = 1.0);
// The real plane times w(x) * w(y).
VBfns windowImage(const VBfns& image, WindowKind kind, double fraction = 1.0);

// Cyclic convolution of the real plane with the Gaussian of the given sigma
// (pixels) over cyclic distances, normalised to a sum of 1 over the array, so
// the mean stays as it was. Sigmas must pass validSigma.
VBfns gaussSmooth(const VBfns& image, double sigma);
// The image minus gaussSmooth(image, sigma).
VBfns highPass(const VBfns& image, double sigma);
// gaussSmooth(image, small) minus gaussSmooth(image, large), 0 < small < large.
VBfns bandPass(const VBfns& image, double small, double large);

// Mean power |F|^2 of the unnormalised 2-D DFT of the real plane, binned by
// k = round(N f), f = sqrt((u/W)^2 + (v/H)^2) cycles per pixel, N = max(W, H).
// On a spectrum (vbfreq 1) the power comes from the spectrum the container
// holds, so the profile is that of the image it was made from.
struct RadialProfile {
    int n = 0;                          // N: bin k lies at frequency k / N
    std::vector<double> power;          // mean power per bin, 0 .. largest bin
    std::vector<std::uint64_t> count;   // elements per bin
    double frequency(std::size_t bin) const { return n > 0 ? static_cast<double>(bin) / n : 0.0; }
};
RadialProfile radialProfile(const VBfns& image);

// ceil(length) + 1 points equally spaced from (x0, y0) to (x1, y1), each the
// bilinear interpolation of the real plane there; distance from the first end.
struct ProfilePoint {
    double distance;
    double x;
    double y;
    double value;
};
using LineProfile = std::vector<ProfilePoint>;
// True when (x, y) lies on the image: 0 <= x <= vbx - 1, 0 <= y <= vby - 1.
bool insideImage(const VBfns& image, double x, double y);
// Both ends must be inside the image; an empty profile otherwise.
LineProfile lineProfile(const VBfns& image, double x0, double y0, double x1, double y1);

// The 256 counts of the byte plane; smallest, largest and mean value and
// standard deviation (of the population) of the real plane's finite values,
// and how many are not finite (infinities and not-a-number, which float
// images may hold). All 0 without a finite value.
struct Histogram {
    std::array<std::uint64_t, 256> counts{};
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
    double stddev = 0.0;
    std::uint64_t nonFinite = 0;
};
Histogram histogram(const VBfns& image);

// ---- CSV: one header row, the decimal point whatever the locale, %.9g ----

// value as printf's "%.9g" writes it in the C locale.
std::string formatNumber(double value);
// bin,frequency,power,count; with the spatial pixel size of the image (see
// spatialPixelSize) also frequency_per_UNIT, the frequency in cycles per
// unit along x.
std::string radialCsv(const RadialProfile& profile, const PixelSize& spatial = {});
// distance,x,y,value; with the image's pixel size also distance_UNIT (on a
// spectrum distance_per_UNIT, in cycles per unit) from the first end.
std::string lineCsv(const LineProfile& profile, const PixelSize& size = {});
std::string histogramCsv(const Histogram& histogram); // value,count (256 rows)

// Writes text to path through a temporary file that replaces the target only
// when complete. False with the reason in error when that failed.
bool writeTextFile(const std::string& path, const std::string& text, std::string& error);

}  // namespace quvo
