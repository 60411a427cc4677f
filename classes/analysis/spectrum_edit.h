// Working on a spectrum: regions of an image and their statistics, masks over
// the centred spectrum and the image a masked spectrum gives back, and the
// peaks of the power spectrum. The workbench and quvo-tool both call these.
//
// Frequencies are signed indices: element kx of an axis of n elements has
// u = kx for kx < n - floor(n / 2), else kx - n, so the centred spectrum
// window shows (u, v) = (0, 0) at pixel (floor(W / 2), floor(H / 2)).
// Element (x, y) of every plane and mask lies at x * H + y.
#pragma once

#include "vbfns1.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quvo {

// The signed frequency of index k along an axis of n elements.
inline int signedFrequency(int k, int n) { return k < n - n / 2 ? k : k - n; }

// ---- regions ----------------------------------------------------------------

// Pixels x .. x + width - 1 by y .. y + height - 1.
struct Region {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The whole image as a region.
Region wholeImage(const VBfns& image);

// True when the region has at least one pixel and lies wholly on the image.
bool regionOnImage(const VBfns& image, const Region& region);

// True when the centre of pixel (x, y) lies inside the ellipse inscribed in
// the region (borders included). Statistics and masks of ellipses use this.
bool insideEllipse(const Region& region, int x, int y);

// The region of the real plane as a new real-valued image (bytes mapped as
// the filters map theirs, vbfreq 0, the source's name). A copy of the image
// when the region is not on it.
VBfns cropRegion(const VBfns& image, const Region& region);

// Statistics of the finite values of the real plane over a set of pixels;
// values that are not finite are only counted. Mean, minimum and maximum are
// NaN without a finite value, sd (n - 1 in the denominator) with fewer than two.
struct RegionStats {
    std::uint64_t count = 0;      // finite values
    double mean = 0.0;
    double sd = 0.0;
    double min = 0.0;
    double max = 0.0;
    double sum = 0.0;
    std::uint64_t nonFinite = 0;
};

// Over the rectangle, clipped to the image.
RegionStats regionStats(const VBfns& image, const Region& region);
// Over the whole image.
RegionStats imageStats(const VBfns& image);
// Over the pixels of the region (clipped to the image) that insideEllipse takes.
RegionStats ellipseStats(const VBfns& image, const Region& region);
// Over the pixels whose entry of selected (vbx * vby, element order) is true;
// nothing when selected has another size.
RegionStats maskedStats(const VBfns& image, const std::vector<bool>& selected);

// ---- the spectrum -------------------------------------------------------------

// Gives a plane's block of bytes bytes back to the block cache, which keeps
// a large one for the next plane of its size.
struct BlockGiveBack {
    std::size_t bytes = 0;
    void operator()(void* block) const noexcept;
};

// The unnormalised 2-D DFT of an image (negative exponent, no scaling), on
// split planes in transform order: zero frequency at element (0, 0).
class Spectrum {
public:
    Spectrum() = default;
    // Of a spectrum (vbfreq 1) the transform it holds in its complex plane,
    // so that of a spectrum window the result is that of its image; of any
    // other image the transform of its real plane. Empty for an image
    // without extent.
    static Spectrum of(const VBfns& image);
    // The transform of the real plane, whatever the image holds.
    static Spectrum ofRealPlane(const VBfns& image);
    // The transform of W x H real values that fill(first, end, re) writes
    // into re[first .. end) on the workers, element order x * H + y.
    static Spectrum ofValues(int width, int height,
                             const std::function<void(std::size_t, std::size_t, float*)>& fill);
    // The same of values that fill(x, column) writes column by column (the H
    // values of column x) on the workers. Of an even width through one
    // complex transform of half the width, columns 2m and 2m + 1 its real
    // and imaginary parts, whose halves the real transform's symmetry
    // pulls apart: about half the work of ofValues.
    static Spectrum ofRealColumns(int width, int height, const std::function<void(std::size_t, float*)>& fill);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0; }
    float* re() const { return re_; }
    float* im() const { return realBlock_.get(); }
    // |F|^2 of element (kx, ky), in double.
    double power(int kx, int ky) const;

private:
    static Spectrum unfilled(int width, int height);  // planes of no particular value
    friend VBfns inverseImage(Spectrum&& spectrum, const char* name);

    using GiveBack = BlockGiveBack;
    int width_ = 0;
    int height_ = 0;
    // The planes lie where the image transformed back from them will hold
    // its own: the real parts inside a block for its complex plane, the
    // imaginary parts in a block for its real plane. A spectrum used up into
    // an image so costs no memory beside that image.
    std::unique_ptr<FComplex, GiveBack> complexBlock_;
    std::unique_ptr<float, GiveBack> realBlock_;
    float* re_ = nullptr;  // inside complexBlock_
};

// The unnormalised 2-D transform of split planes of W x H elements in place:
// forward with the negative exponent, else the inverse with the positive one
// (not divided by the count).
void transformSplit(float* re, float* im, int width, int height, bool forward);

// Re(IDFT(F)), the normalised inverse transform's real parts, as a
// real-valued image (analysis.h's realImage) named name: computed in place on
// the spectrum's planes, which it uses up and which become the image's.
VBfns inverseImage(Spectrum&& spectrum, const char* name);

// ---- masks ------------------------------------------------------------------

// Weights over the centred spectrum window, W x H, 1 passes and 0 stops:
// pixel (x, y) weighs frequency (x - floor(W / 2), y - floor(H / 2)).
class SpectrumMask {
public:
    SpectrumMask() = default;
    SpectrumMask(int width, int height, float fill = 1.0f);
    SpectrumMask(const SpectrumMask& other);
    SpectrumMask& operator=(const SpectrumMask& other);
    SpectrumMask(SpectrumMask&&) noexcept = default;
    SpectrumMask& operator=(SpectrumMask&&) noexcept = default;

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return count_ == 0; }
    float at(int x, int y) const { return values_.get()[index(x, y)]; }
    void set(int x, int y, float weight) { values_.get()[index(x, y)] = weight; }
    float* data() { return values_.get(); }
    const float* data() const { return values_.get(); }
    // True when every weight is 1: the mask changes nothing.
    bool allPass() const;

private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(x) * static_cast<std::size_t>(height_) + static_cast<std::size_t>(y);
    }
    // A plane's block, as the planes of an image have theirs: a large mask
    // lies on huge pages, its weights written first by the workers.
    void take(std::size_t count);
    int width_ = 0;
    int height_ = 0;
    std::size_t count_ = 0;
    std::unique_ptr<float, BlockGiveBack> values_;
};

enum class MaskShapeKind { rectangle, ellipse };
enum class MaskAction { stop, pass };

// A shape on the centred spectrum, in signed frequency indices. A rectangle
// covers the (u, v) with |u - centreU| <= halfWidth and |v - centreV| <=
// halfHeight; an ellipse those with ((u - centreU) / halfWidth)^2 +
// ((v - centreV) / halfHeight)^2 <= 1 (a circle when both halves are equal).
// Every shape acts together with its point-symmetric partner about (0, 0).
struct MaskShape {
    MaskShapeKind kind = MaskShapeKind::rectangle;
    MaskAction action = MaskAction::stop;
    double centreU = 0.0;
    double centreV = 0.0;
    double halfWidth = 0.0;
    double halfHeight = 0.0;
};

// The shape that covers the pixels of a W x H spectrum window that the
// rectangle region covers, or (ellipse) that insideEllipse takes from it.
MaskShape windowShape(int width, int height, const Region& region, MaskShapeKind kind, MaskAction action);
// A circle of the given radius about (u, v).
MaskShape circleShape(double u, double v, double radius, MaskAction action);

// The mask of a W x H window made of shapes and their partners: where there
// are pass shapes, only what they cover passes; stop shapes then remove what
// they cover. With edge > 0 (pixels) each shape's weight falls from full to
// none over that distance outside it as 0.5 + 0.5 cos(pi d / edge).
SpectrumMask buildMask(int width, int height, const std::vector<MaskShape>& shapes, double edge = 0.0);

// Where a mask of stop shapes alone may weigh other than 1: the window
// pixels x0 .. x1 by y0 .. y1 (inclusive) that each shape or its partner may
// reach; outside them buildMask gives exactly 1. Nothing when a shape
// passes (then the mask is 0 wherever no pass shape reaches).
struct MaskBox {
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
};
std::optional<std::vector<MaskBox>> stopBoxes(int width, int height, const std::vector<MaskShape>& shapes,
                                              double edge = 0.0);

// The mask a grey image holds (M = g / white, g the real plane; white the
// file's full-scale sample, 65535 for 16-bit data), W x H as the image is;
// and the grey picture of a mask (g = M * 255 rounded, clamped to
// 0 .. 255), the format mask files are written in.
SpectrumMask maskFromImage(const VBfns& image, double white = 255.0);
Image maskPicture(const SpectrumMask& mask);

// Re(IDFT(F * M)) as a real-valued image, bytes mapped as the filters map
// theirs, named name. The mask must be as large as the spectrum; a copy of
// the source (or an empty container) otherwise.
VBfns maskedInverse(const VBfns& image, const SpectrumMask& mask);
// The same, transforming the spectrum's own planes back in place; an empty
// mask passes every frequency.
VBfns maskedInverse(Spectrum&& spectrum, const SpectrumMask& mask, const char* name);

// notch:U,V,R: Re(IDFT(F * M)) with M = 0 where (u - U)^2 + (v - V)^2 <= R^2
// or (u + U)^2 + (v + V)^2 <= R^2, 1 elsewhere; the same as maskedInverse of
// buildMask with circleShape(U, V, R, stop), without a mask of the whole size.
VBfns notchFilter(const VBfns& image, double u, double v, double radius);

// ---- peaks ------------------------------------------------------------------

// A peak of the power spectrum P = |F|^2: an element whose P exceeds that of
// its 8 cyclic neighbours, with max(|u|, |v|) > 2, of each pair (u, v),
// (-u, -v) the one with v > 0 or v = 0 and u > 0. On an even size the
// Nyquist row v = -H / 2 is listed too, with u >= 0, and the Nyquist column
// (u = -W / 2, the same as W / 2) counts as u > 0. Refined positions are
// wrapped into (-W / 2, W / 2] x (-H / 2, H / 2].
struct SpectrumPeak {
    int ku = 0;              // the integer signed indices of the element
    int kv = 0;
    double u = 0.0;          // u', v': positions refined by a parabola through ln P
    double v = 0.0;
    double frequency = 0.0;  // sqrt((u'/W)^2 + (v'/H)^2), cycles per pixel
    double period = 0.0;     // 1 / frequency, pixels
    double direction = 0.0;  // atan2(-v', u'), degrees
    double power = 0.0;      // P at the element
};

// The count strongest peaks (fewer when there are fewer), largest power first.
std::vector<SpectrumPeak> findPeaks(const Spectrum& spectrum, std::size_t count);
// Of the image's spectrum (Spectrum::of).
std::vector<SpectrumPeak> findPeaks(const VBfns& image, std::size_t count);

// ---- CSV: one header row, the decimal point whatever the locale ----------------

std::string peaksCsv(const std::vector<SpectrumPeak>& peaks);  // u,v,frequency,period,direction,power
// The same of image's peaks; when image has a pixel size, also period_UNIT:
// 1 / sqrt((u'/(W dx))^2 + (v'/(H dy))^2), dx and dy those of the image the
// spectrum is of.
std::string peaksCsv(const std::vector<SpectrumPeak>& peaks, const VBfns& image);
// The period of a peak of image in the unit of its spatial pixel size (see
// spatialPixelSize); the caller checks that the size is known.
double peakPeriodInUnit(const SpectrumPeak& peak, const VBfns& image, const PixelSize& spatial);
std::string statsCsv(const RegionStats& stats);                // count,mean,sd,min,max,sum,non_finite

}  // namespace quvo
