// What the picture of an image shows, apart from its values: a display range
// and a colour map, the Auto range from percentiles, the histogram of the
// values, and the spectrum's display modes. None of this changes a value that
// a readout shows or a computation reads.
#pragma once

#include "farray.h"
#include "vbfns1.h"
#include "view_raster.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quvo {

enum class ColourMap { grey, inferno, viridis, magma, cividis, twilight, rdbu };

struct Rgb {
    unsigned char r, g, b;
    bool operator==(const Rgb&) const = default;
};
using ColourTable = std::array<Rgb, 256>;

// Every map, in menu order.
inline constexpr ColourMap kColourMaps[] = {ColourMap::grey,    ColourMap::inferno,  ColourMap::viridis, ColourMap::magma,
                                            ColourMap::cividis, ColourMap::twilight, ColourMap::rdbu};

// Entry i of grey is (i, i, i); the others are matplotlib's 256-entry tables.
const ColourTable& colourTable(ColourMap map);
// grey, inferno, viridis, magma, cividis, twilight, rdbu.
const char* colourMapWord(ColourMap map);
// Grey, Inferno, Viridis, Magma, Cividis, Twilight, RdBu.
const char* colourMapTitle(ColourMap map);
std::optional<ColourMap> colourMapNamed(std::string_view word);  // any case

struct DisplayRange {
    double lo = 0.0;
    double hi = 0.0;
    bool operator==(const DisplayRange&) const = default;
};

// The table index of v: min(255, floor(256 (v - lo) / (hi - lo))), 0 below lo;
// -1 for a value that is not finite (black in displayPixels; lookRaster and
// lookPicture give it the look's colour of its own). With hi <= lo every
// value from lo on is 255.
int displayIndex(double v, const DisplayRange& range);

// Smallest to largest finite value; nothing without one.
std::optional<DisplayRange> fullRange(const Farray& values);
// The 0.1th and 99.9th percentiles of the finite values; nothing without one.
std::optional<DisplayRange> autoRange(const Farray& values);

// numpy.percentile(values, q) with its default linear method, of the finite
// values (as doubles); q from 0 to 100. Nothing without a finite value.
std::optional<double> percentile(const Farray& values, double q);

// The finite values counted in bins equal bins from the smallest to the
// largest, as numpy.histogram(values, bins, range=(min, max)) counts them
// (half-open bins, the last one closed; a single value gets the range
// value - 0.5 .. value + 0.5).
struct ValueHistogram {
    std::vector<double> edges;            // bins + 1 of them
    std::vector<std::uint64_t> counts;    // bins of them
    std::uint64_t nonFinite = 0;
    // Finite values left of the first edge and right of the last (over a
    // span of one's own choosing).
    std::uint64_t below = 0;
    std::uint64_t above = 0;
};
// bins must be at least 1; an empty histogram without a finite value.
ValueHistogram valueHistogram(const Farray& values, int bins);
// The same bins over span (lo < hi) instead of the values' own range; the
// finite values outside it are counted in below and above.
ValueHistogram valueHistogram(const Farray& values, int bins, const DisplayRange& span);

// The span worth a histogram of the values beside a range: the Auto range
// widened by a tenth of its width on each side (within the smallest and
// largest value), so that one hot pixel cannot squeeze the rest into a bin,
// and stretched to hold the current range.
// Nothing without a finite value.
std::optional<DisplayRange> histogramSpan(const Farray& values, const std::optional<DisplayRange>& current);
// The same from the values' Auto and full range, when the caller has them.
DisplayRange histogramSpan(const DisplayRange& automatic, const DisplayRange& full,
                           const std::optional<DisplayRange>& current);
// lower,upper,count
std::string valueHistogramCsv(const ValueHistogram& histogram);

// The picture of an image as RGB triples, element (x, y) at y * vbx + x
// (rows top first): the real plane through range and map when a range is
// given, else the byte plane through the map.
std::vector<Rgb> displayPixels(const VBfns& image, const std::optional<DisplayRange>& range, ColourMap map);

// How a picture is shown beside its values: without a range, the byte plane
// through the map; with one, the real plane through range and map.
struct ViewLook {
    std::optional<DisplayRange> range;
    ColourMap map = ColourMap::grey;
    // The colour of values that are not finite, apart from every map's colours.
    Rgb nonFinite{255, 0, 255};
    bool plain() const { return !range && map == ColourMap::grey; }
    bool operator==(const ViewLook&) const = default;
};

// How many of the values are infinite or not a number.
std::uint64_t nonFiniteCount(const Farray& values);

// A mark of the colour bar: the value shown at a place on it, the place in
// table entries from the bar's bottom edge (0) to its top edge (256); entry
// i fills [i, i + 1).
struct BarTick {
    double entry = 0.0;
    double value = 0.0;
    bool operator==(const BarTick&) const = default;
};

// What the colour bar of a picture is labelled with, bottom first.
struct BarScale {
    std::vector<BarTick> ticks;
    // The marks count byte levels: the bytes follow no order of the values.
    bool levels = false;
    bool operator==(const BarScale&) const = default;
};

// The byte levels 0, 64, 128, 192 and 255 at the middles of their entries,
// marked as levels.
BarScale levelScale();

// The marks for a picture shown through range, or without one through its
// byte plane. With a range the marks are the round values within it, the
// multiples of the smallest step of 1, 2 or 5 times a power of ten that gives
// at most six marks, each at its value's place on the bar. Without one, every
// mapping that made the bytes is read back from the picture itself: where
// each byte level holds values of its own, all above those of the levels
// below (the values themselves, as in an 8-bit image, among them), the bar
// reads round values at their places (within the level that holds one, or
// between the used levels around it): the multiples of a round step as with
// a range where they keep apart on the bar, else values of 1, 2 or 5 times a
// power of ten (and 0) near its ends, quarters and middle; failing both, the
// smallest value at the lowest level used, the largest at the highest and
// the values of the levels used near a quarter, half and three quarters;
// without that order the bar gives the levels. In a spectrum the zero
// frequency, which its byte plane leaves out, is left out here too when it
// breaks that order.
BarScale barScale(const VBfns& picture, const std::optional<DisplayRange>& range);

// Pixels [left, left + width) x [top, top + height) of the picture through
// look at the scale, laid out as viewRaster lays them out: enlarged, each
// element an exact block; reduced, the mean colour of up to 4 x 4 samples of
// the elements a pixel covers. Only the pixels asked for are made.
RgbRaster lookRaster(const VBfns& image, const ViewLook& look, ViewScale scale, int left, int top, int width,
                     int height);

// The whole picture through look at 1:1, as lookRaster lays it out.
RgbRaster lookPicture(const VBfns& image, const ViewLook& look);

// The longest length of 1, 2 or 5 times a power of ten that is at most
// `most`, as a scale bar shows it; 0 when most is not a finite length above 0.
double roundLength(double most);

// How a spectrum is shown.
enum class SpectrumMode { logMagnitude, powerDb, phase, real, imaginary };

// The image with its real plane made from the complex plane: 10 log10 |z|^2,
// atan2(im, re), re or im of each element, in the same place as the
// spectrum's magnitude (centred when vbfreq is 1). The byte plane shows the
// new values linearly from the smallest to the largest finite one; the
// complex plane, the name, the flag and the pixel size stay.
// logMagnitude gives a copy.
VBfns spectrumView(const VBfns& image, SpectrumMode mode);

// The values a spectrum shows in the log-magnitude mode: log10 of its
// magnitudes (the real plane) in the real plane, the byte plane and all else
// as they are, so that a display range over them shows what the bytes show.
// Zero magnitudes give -inf, which no range shows.
Farray logMagnitudes(const VBfns& spectrum);
VBfns logMagnitudeView(const VBfns& spectrum);

}  // namespace quvo
