// TIFF files whose samples QImage cannot keep (16 and 32-bit integers,
// floats) read with libtiff straight into a container's planes.
#pragma once

#include "vbfns1.h"

#include <cstddef>
#include <memory>
#include <string>

namespace quvo {

struct TiffOutcome {
    std::unique_ptr<VBfns> image;  // the container, when read here
    std::string error;             // the reason, when the file cannot be read
    bool eightBit = false;         // neither: 8 bits or fewer, for Qt's reader
};

// From a file, or from size bytes at data; name is for the container and
// the messages.
TiffOutcome readTiffFile(const std::string& path, const std::string& name);
TiffOutcome readTiffData(const void* data, std::size_t size, const std::string& name);

// True when the bytes start like a TIFF (classic or BigTIFF, either order).
bool looksLikeTiff(const void* data, std::size_t size);

}  // namespace quvo
