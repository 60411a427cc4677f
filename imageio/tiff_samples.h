// TIFF files read with libtiff straight into a container's planes: unsigned
// samples of 1 to 8 bits (grey, bilevel, palettes, RGB), 16 and 32-bit
// integers and floats.
#pragma once

#include "pixel_size.h"
#include "file_outcome.h"

#include <cstddef>
#include <string>

namespace quvo {

// From a file, or from size bytes at data; name is for the container and
// the messages.
FileOutcome readTiffFile(const std::string& path, const std::string& name);
FileOutcome readTiffData(const void* data, std::size_t size, const std::string& name);

// The pixel size its first image's tags give (see pixel_size_io.h).
PixelSize readTiffPixelSizeFile(const std::string& path);
PixelSize readTiffPixelSizeData(const void* data, std::size_t size);

// True when the bytes start like a TIFF (classic or BigTIFF, either order).
bool looksLikeTiff(const void* data, std::size_t size);

}  // namespace quvo
