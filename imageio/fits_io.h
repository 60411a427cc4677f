// FITS images through cfitsio: the first HDU that holds an image of two or
// more axes is read (of a cube, its first plane), with BZERO and BSCALE
// applied and BLANK or NaN samples as not-a-number. Row 1 of the file is
// y = 0, as the first row of every other format is. CDELT1/2 with CUNIT1/2
// in m, mm, um, nm or Angstrom give the pixel size.
#pragma once

#include "file_outcome.h"
#include "pixel_size.h"
#include "plane_fill.h"
#include "sample_depth.h"
#include "vbfns1.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quvo {

FileOutcome readFitsFile(const std::string& path, const std::string& name);
FileOutcome readFitsData(const void* data, std::size_t size, const std::string& name);

// The planes of a FITS image (a cube's NAXIS3 planes, or the one plane of
// an image of two axes) on one open file: its HDU found and checked once,
// each plane then read from its own first pixel on, never the planes before.
class FitsPlanes {
public:
    // Null, with "NAME: reason" in error, for a file that cannot be read.
    static std::unique_ptr<FitsPlanes> open(const std::string& path, const std::string& name, std::string& error);
    ~FitsPlanes();

    long long planes() const;
    int width() const;
    int height() const;
    // What every plane's container is made with.
    ByteMapping mapping() const;
    SampleDepth depth() const;
    PixelSize pixelSize() const;

    // Plane `plane` (0 the first) as readFitsFile reads the first: the
    // container, with the file's pixel size.
    FileOutcome read(long long plane);
    // Its real values in element order (x * height + y), exactly the real
    // plane of read()'s container, into out; an empty string when done.
    std::string readValues(long long plane, float* out);

private:
    struct Open;
    explicit FitsPlanes(std::unique_ptr<Open> open);
    std::unique_ptr<Open> open_;
};

// True when the bytes start as a FITS primary header does ("SIMPLE  =    T").
bool looksLikeFits(const void* data, std::size_t size);

// True for a name ending in .fits, .fit or .fts, any case.
bool isFitsName(std::string_view path);

// Writes the real plane as a FITS image of 32-bit floats (BITPIX -32), with
// CDELT1/2 and CUNIT1/2 when the image has a spatial pixel size.
FileOutcome writeRealFits(const VBfns& image, const std::string& path);

// The same at depth: floats as above, or the values rounded and clipped as
// roundedSample does them, as bytes (BITPIX 8) or unsigned 16-bit samples
// (BITPIX 16 with BZERO 32768).
FileOutcome writeFitsValues(const VBfns& image, SampleDepth depth, const std::string& path);

}  // namespace quvo
