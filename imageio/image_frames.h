// The frames of a file: every page of a multi-page TIFF, every frame of an
// animated GIF as it is shown, the planes of a FITS cube, the sections of an
// MRC file and the planes of a DM3/DM4 image. A file of any other type is a
// single frame. Frames are counted from 0 here; people count them from 1.
#pragma once

#include "frame_readers.h"
#include "image_import.h"
#include "pixel_size.h"
#include "plane_fill.h"
#include "power_sum.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quvo {

struct FramesOpened {
    std::unique_ptr<FrameReader> reader;  // set when the file can be read
    std::string error;                    // else "NAME: reason"
    std::string note;                     // what the reading changed ("complex data ... magnitude")

    explicit operator bool() const { return reader != nullptr; }
};

// Opens the frames of the file at path, or of size bytes at data (kept by
// the caller while the reader lives). The format is told from the content,
// as the import tells it; frames read with the pixel size of the file.
FramesOpened openFrames(const std::string& path);
FramesOpened openFramesData(const void* data, std::size_t size, const std::string& name);

// "NAME has N frames", the refusal of a frame number beyond them.
std::string frameCountText(const std::string& name, int frames);

// Frame number frame (from 1) of the input at path, as quvo-tool's --frame
// reads it: through the frame readers for the files the import reads, and
// as the one frame of every other input (readImageFile's).
FileOutcome readImageFrame(const std::string& path, int frame);

// Gives a stack's block of values back to the pool.
struct StackBlockFree {
    std::size_t bytes = 0;
    void operator()(float* block) const noexcept;
};

// A series held in memory, compactly: each frame's real values alone (four
// bytes a pixel), its container made when that frame is shown.
class ImageStack {
public:
    ImageStack(int width, int height, int frames, std::string name);

    int frames() const { return frames_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& name() const { return name_; }
    const PixelSize& pixelSize() const { return size_; }
    const std::string& note() const { return note_; }

    // Frame k's real values in element order (x * height + y).
    const float* values(int k) const { return values_.get() + static_cast<std::size_t>(k) * pixels(); }
    // The container of frame k: its three planes, the file's pixel size.
    std::unique_ptr<VBfns> container(int k) const;

    // Everything it holds, asked for before a stack is read.
    static std::uint64_t bytesFor(std::uint64_t width, std::uint64_t height, std::uint64_t frames);

private:
    friend struct StackRead;
    std::size_t pixels() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); }

    int width_, height_, frames_;
    std::string name_;
    PixelSize size_;
    ByteMapping mapping_ = ByteMapping::linear;
    SampleDepth depth_ = SampleDepth::float32;
    std::string note_;
    // Not zero-filled: every frame is written by its reader, each page first
    // touched by the thread that fills it. A block of the pool's, on huge
    // pages: faulting in hundreds of megabytes 4 KiB at a time costs more
    // than decoding them.
    std::unique_ptr<float[], StackBlockFree> values_;
};

struct StackResult {
    std::unique_ptr<ImageStack> stack;
    std::string error;

    explicit operator bool() const { return stack != nullptr; }
};

// Reads every frame of an opened file into a stack; the memory of the whole
// series is asked for first.
StackResult readStack(FramesOpened& opened, const std::string& name);
StackResult importStack(const std::string& path);

// What adding frames' power spectra of reader takes beside the sum: the
// frames read ahead, the reader's own buffers for the frame it reads and
// the transform's scratch.
std::uint64_t framePowerBytes(const FrameReader& reader);

// Adds |F|^2 of frames first .. end - 1 of reader to power, in order, each
// frame read on a thread of its own while the one before is transformed
// (where the reader reads frames at once). An empty string when all are
// added, else "NAME: reason" with failed set to the frame (from 0).
std::string addFramePowers(FrameReader& reader, int first, int end, PowerSum& power, int& failed);

}  // namespace quvo
