// TIFF files read with libtiff straight into a container's planes: unsigned
// samples of 1 to 8 bits (grey, bilevel, palettes, RGB), 16 and 32-bit
// integers and floats.
#pragma once

#include "file_outcome.h"
#include "pixel_size.h"
#include "plane_fill.h"
#include "sample_depth.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quvo {

// From a file, or from size bytes at data; name is for the container and
// the messages.
FileOutcome readTiffFile(const std::string& path, const std::string& name);
FileOutcome readTiffData(const void* data, std::size_t size, const std::string& name);

// How a page's values are read: read, failed ("NAME: reason" in error), or
// needsPlanes for a page that only the full reader reads (colour spaces
// libtiff converts).
enum class PageValues { read, failed, needsPlanes };

// The pages of a TIFF that are frames, in order: every page (directory) of
// the first page's size, sample type and colour type; pages of another kind
// (a thumbnail, a mask) are none. The chain of directories is walked once,
// when the file is opened; a frame is then reached from its directory's
// offset, on handles kept for the next frame, any number of frames at once.
class TiffFrameFile {
public:
    // Null, with "NAME: reason" in error, for a file whose first page cannot
    // be read. The bytes at data are the caller's, kept while the reader lives.
    static std::unique_ptr<TiffFrameFile> open(const std::string& path, const std::string& name,
                                               std::string& error);
    static std::unique_ptr<TiffFrameFile> openData(const void* data, std::size_t size, const std::string& name,
                                                   std::string& error);
    ~TiffFrameFile();

    int frames() const { return static_cast<int>(offsets_.size()); }
    int width() const { return width_; }
    int height() const { return height_; }
    // What every frame's container is made with, from the first page's tags.
    ByteMapping mapping() const { return mapping_; }
    SampleDepth depth() const { return depth_; }
    const PixelSize& pixelSize() const { return pixelSize_; }

    // Frame `frame` (0 the first) as readTiffFile reads a single page.
    FileOutcome read(int frame);
    // Its grey values in element order (x * height + y), exactly the real
    // plane read() makes, decoded on the calling thread into out (width x
    // height floats, the caller's).
    PageValues readValues(int frame, float* out, std::string& error);
    // What readValues holds beside out while it reads a page.
    std::uint64_t valuesScratchBytes() const { return valuesScratch_; }

private:
    struct Handles;
    explicit TiffFrameFile(std::string name);
    std::string start();

    std::string name_;
    std::vector<std::uint64_t> offsets_;
    int width_ = 0, height_ = 0;
    ByteMapping mapping_ = ByteMapping::linear;
    SampleDepth depth_ = SampleDepth::float32;
    PixelSize pixelSize_;
    std::uint64_t valuesScratch_ = 0;
    std::unique_ptr<Handles> handles_;
};

// The pixel size its first image's tags give (see pixel_size_io.h).
PixelSize readTiffPixelSizeFile(const std::string& path);
PixelSize readTiffPixelSizeData(const void* data, std::size_t size);

// True when the bytes start like a TIFF (classic or BigTIFF, either order).
bool looksLikeTiff(const void* data, std::size_t size);

}  // namespace quvo
