// TIFF files read with libtiff straight into a container's planes: unsigned
// samples of 1 to 8 bits (grey, bilevel, palettes, RGB), 16 and 32-bit
// integers and floats.
#pragma once

#include "pixel_size.h"
#include "file_outcome.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quvo {

// From a file, or from size bytes at data; name is for the container and
// the messages.
FileOutcome readTiffFile(const std::string& path, const std::string& name);
FileOutcome readTiffData(const void* data, std::size_t size, const std::string& name);

// Page `page` (0 the first) of the file: a frame of a multi-page file.
FileOutcome readTiffPage(const std::string& path, const std::string& name, int page);
FileOutcome readTiffPageData(const void* data, std::size_t size, const std::string& name, int page);

// Page `page`'s grey values in element order (x * height + y), exactly the
// real plane readTiffPage makes, decoded on the calling thread into out
// (width x height floats, the caller's). needsPlanes for a page that only
// the full reader reads (colour spaces libtiff converts); failed with
// "NAME: reason" in error.
enum class PageValues { read, failed, needsPlanes };
PageValues readTiffPageValues(const std::string& path, const std::string& name, int page, int width, int height,
                              float* out, std::string& error);
PageValues readTiffPageValuesData(const void* data, std::size_t size, const std::string& name, int page, int width,
                                  int height, float* out, std::string& error);

// The pages that are frames, in order: every page (directory) of the first
// page's size, sample type and colour type; pages of another kind (a
// thumbnail, a mask) are none. Empty, with the reason in error, for a file
// that cannot be opened.
std::vector<int> tiffFramePages(const std::string& path, const std::string& name, std::string& error);
std::vector<int> tiffFramePagesData(const void* data, std::size_t size, const std::string& name,
                                    std::string& error);

// The pixel size its first image's tags give (see pixel_size_io.h).
PixelSize readTiffPixelSizeFile(const std::string& path);
PixelSize readTiffPixelSizeData(const void* data, std::size_t size);

// True when the bytes start like a TIFF (classic or BigTIFF, either order).
bool looksLikeTiff(const void* data, std::size_t size);

}  // namespace quvo
