// FITS images through cfitsio: the first HDU that holds an image of two or
// more axes is read (of a cube, its first plane), with BZERO and BSCALE
// applied and BLANK or NaN samples as not-a-number. Row 1 of the file is
// y = 0, as the first row of every other format is. CDELT1/2 with CUNIT1/2
// in m, mm, um, nm or Angstrom give the pixel size.
#pragma once

#include "file_outcome.h"
#include "sample_depth.h"
#include "vbfns1.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quvo {

FileOutcome readFitsFile(const std::string& path, const std::string& name);
// Plane `plane` (0 the first) of the image of a cube (NAXIS3 planes), and
// how many planes it has: 1 for an image of two axes, 0 with the reason in
// error for a file that cannot be read (or a cube of NAXIS3 = 0).
FileOutcome readFitsPlane(const std::string& path, const std::string& name, long long plane);
long long fitsPlaneCount(const std::string& path, const std::string& name, std::string& error);
FileOutcome readFitsData(const void* data, std::size_t size, const std::string& name);

// True when the bytes start as a FITS primary header does ("SIMPLE  =    T").
bool looksLikeFits(const void* data, std::size_t size);

// True for a name ending in .fits, .fit or .fts, any case.
bool isFitsName(std::string_view path);

// Writes the real plane as a FITS image of 32-bit floats (BITPIX -32), with
// CDELT1/2 and CUNIT1/2 when the image has a spatial pixel size. An empty
// string when done, else the reason.
std::string writeRealFits(const VBfns& image, const std::string& path);

// The same at depth: floats as above, or the values rounded and clipped as
// roundedSample does them, as bytes (BITPIX 8) or unsigned 16-bit samples
// (BITPIX 16 with BZERO 32768).
std::string writeFitsValues(const VBfns& image, SampleDepth depth, const std::string& path);

}  // namespace quvo
