// TIFF files read with libtiff straight into a container's planes: unsigned
// samples of 1 to 8 bits (grey, bilevel, palettes, RGB), 16 and 32-bit
// integers and floats.
#pragma once

#include "reader_outcome.h"

#include <cstddef>
#include <string>

namespace quvo {

// From a file, or from size bytes at data; name is for the container and
// the messages.
ReaderOutcome readTiffFile(const std::string& path, const std::string& name);
ReaderOutcome readTiffData(const void* data, std::size_t size, const std::string& name);

// True when the bytes start like a TIFF (classic or BigTIFF, either order).
bool looksLikeTiff(const void* data, std::size_t size);

}  // namespace quvo
