// TIFF files whose samples QImage cannot keep (16 and 32-bit integers,
// floats) read with libtiff straight into a container's planes.
#pragma once

#include "reader_outcome.h"

#include <cstddef>
#include <string>

namespace quvo {

// From a file, or from size bytes at data; name is for the container and
// the messages. Unsigned samples of 8 bits or fewer are left to Qt's reader.
ReaderOutcome readTiffFile(const std::string& path, const std::string& name);
ReaderOutcome readTiffData(const void* data, std::size_t size, const std::string& name);

// True when the bytes start like a TIFF (classic or BigTIFF, either order).
bool looksLikeTiff(const void* data, std::size_t size);

}  // namespace quvo
