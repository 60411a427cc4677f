// The frame readers of the formats that hold series: a reader is opened on
// a file once (its header, its tags or its list of pages read and checked)
// and then gives any of its frames as a container. Every frame of a series
// has the size of the first.
#pragma once

#include "file_outcome.h"
#include "pixel_size.h"
#include "sample_depth.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quvo {

enum class ByteMapping;

struct FrameTraits {
    PixelSize pixelSize;
    ByteMapping mapping;
    SampleDepth depth;
};

class FrameReader {
public:
    virtual ~FrameReader() = default;
    virtual int frames() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Frame index (0 the first, below frames()), named name.
    virtual FileOutcome read(int index) = 0;
    // Frame index's real values in element order (x * height + y) into out
    // (width() x height() floats): exactly the real plane of read()'s
    // container, without making the container where the format allows. An
    // empty string when done, else "NAME: reason".
    virtual std::string readValues(int index, float* out);
    // True when readValues may run for several frames at once.
    virtual bool valuesInParallel() const { return false; }
    // What readValues holds of its own beside out while it reads a frame.
    virtual std::uint64_t valuesScratchBytes() const { return 0; }
    // What every frame's container is made with, when the reader knows it
    // without making one: a stack then reads every frame's values alone.
    virtual std::optional<FrameTraits> traits() const { return std::nullopt; }
};

// Bytes read at any place, from a file or from memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // False when the n bytes at pos are not all there.
    virtual bool readAt(std::uint64_t pos, void* out, std::size_t n) const = 0;
};

// The source of an open regular file, or of size bytes at data (which must
// outlive it); null from the file, with the reason in error, when it cannot
// be opened.
std::unique_ptr<ByteSource> fileSource(const std::string& path, std::string& error);
std::unique_ptr<ByteSource> memorySource(const void* data, std::size_t size);

// A frame stored as rows of samples from byte `at` of source on, top row
// first: each row of rowBytes bytes made grey by convert, the planes'
// memory asked for first. A source that ends early is "NAME: truncated
// <format> file".
FileOutcome readStoredFrame(const ByteSource& source, std::uint64_t at, int width, int height,
                              std::uint64_t rowBytes, ByteMapping mapping, const std::string& name,
                              const char* format, const std::function<void(const unsigned char*, float*)>& convert);

// readStoredFrame's real plane alone, into out (width x height floats in
// element order); an empty string when done.
std::string readStoredValues(const ByteSource& source, std::uint64_t at, int width, int height, std::uint64_t rowBytes,
                             const std::string& name, const char* format,
                             const std::function<void(const unsigned char*, float*)>& convert, float* out);

// The readers of each format; null with "NAME: reason" in error when the
// file cannot be read.
std::unique_ptr<FrameReader> openGifFrames(const unsigned char* data, std::size_t size, const std::string& name,
                                           std::string& error);
std::unique_ptr<FrameReader> openMrcFrames(std::unique_ptr<ByteSource> source, const std::string& name,
                                           std::string& error);
std::unique_ptr<FrameReader> openDmFrames(std::unique_ptr<ByteSource> source, const std::string& name,
                                          std::string& error);

// True for a DM reader whose image holds complex values (read as their
// magnitude).
bool dmFramesAreComplex(const FrameReader& reader);

// MRC files carry no mark of their own beyond MRC2014's "MAP " at byte 208;
// older ones are told by their name (.mrc, .mrcs, .st, .ali, .map)
// and a header that makes sense.
bool looksLikeMrc(const unsigned char* head, std::size_t size, bool mrcName);
bool isMrcName(const std::string& path);
// DM3 and DM4 start with their version (3 or 4) and a byte-order word.
bool looksLikeDm(const unsigned char* head, std::size_t size);

}  // namespace quvo
