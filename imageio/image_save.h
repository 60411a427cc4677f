// The image files quvo-tool writes, for every caller that writes them
// (quvo-tool's -o, --real and --complex; the Python module): each gives an
// outcome that is true when the file is written, else holds the reason,
// which names the file. Every file is written to a temporary file and renamed, so a
// failed write leaves an existing file as it was.
#pragma once

#include "file_outcome.h"
#include "vbfns1.h"

#include <string>

namespace quvo {

// The byte plane; the extension decides the format: .png and .tif/.tiff
// through the export, .bmp and .img through the container's own writers, as
// Save does.
FileOutcome saveImageFile(VBfns& image, const std::string& path);

// The real plane: a .tif/.tiff as a 32-bit float TIFF, .fits (.fit, .fts) as
// FITS, any other name as raw little-endian float32 in element order.
FileOutcome saveRealFile(VBfns& image, const std::string& path);

// The complex plane as little-endian float32 (re, im) pairs in element order.
FileOutcome saveComplexFile(const VBfns& image, const std::string& path);

}  // namespace quvo
