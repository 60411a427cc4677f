/*
 * Opens a file or a block of memory as a run of frames behind one FrameReader, and builds on that
 * reader: one chosen frame, a whole series held as floats, or the summed power spectra of a range
 * of frames. The content decides which reader is made; what no series format claims goes to the
 * import and becomes a single frame. Values travel through readValues straight into the caller's
 * buffer where a reader can do that, else through the real plane of a container. Refusals come
 * back as text, and so does running out of memory while a stack is read.
 */
#include "image_frames.h"

#include "cfile.h"
#include "fits_io.h"
#include "format_readers.h"
#include "memory_admission.h"
#include "pixel_size_io.h"
#include "tiff_samples.h"
#include "block_cache.h"
#include "worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

namespace quvo {

namespace {

// The real plane of a frame read as a container, into out.
std::string copyReal(const FileOutcome& frame, int width, int height, int index, float* out) {
    if (!frame.image)
        return frame.error;
    // The caller's buffer is sized for width * height floats, so a frame of another size is
    // refused before the copy, which would otherwise overrun the buffer or leave part of it
    // unwritten. The text counts from 1: index 4 is reported as frame 5.
    if (frame.image->getvbx() != width || frame.image->getvby() != height)
        return frame.image->getname() + std::string(": frame ") + std::to_string(index + 1) +
               " is not of the first one's size";
    const float* real = frame.image->realplane().data();
    // Both factors are widened before they are multiplied: 50000 x 50000 is 2,500,000,000, too
    // much for a 32-bit int.
    std::copy(real, real + static_cast<std::size_t>(width) * static_cast<std::size_t>(height), out);
    return {};
}

}  // namespace

// The fallback for readers with no direct way to the floats: the frame is read as a container,
// which lives beside out until its real plane is copied.
std::string FrameReader::readValues(int index, float* out) {
    return copyReal(read(index), width(), height(), index, out);
}

namespace {

// A file of one image, read when it is opened and handed over on the first
// read; a later read reads the file again, so that the image is never held
// twice.
class SingleFrame : public FrameReader {
public:
    // width_ and height_ are taken from image_, as the parameter is empty once moved. This relies
    // on image_ being declared before them, since members are initialised in the order of their
    // declaration.
    SingleFrame(std::unique_ptr<VBfns> image, std::function<FileOutcome()> again)
        : image_(std::move(image)), width_(image_->getvbx()), height_(image_->getvby()), again_(std::move(again)) {}
    int frames() const override { return 1; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    // The first call gives the container away and leaves image_ null, which sends later calls to
    // again_. The size is held apart so that width() and height() still answer after that.
    FileOutcome read(int) override {
        if (image_)
            return {std::move(image_), {}};
        return again_();
    }

private:
    std::unique_ptr<VBfns> image_;
    int width_, height_;
    std::function<FileOutcome()> again_;
};

// Pages of a TIFF.
class TiffFrames : public FrameReader {
public:
    TiffFrames(std::unique_ptr<TiffFrameFile> file) : file_(std::move(file)) {}

    int frames() const override { return file_->frames(); }
    int width() const override { return file_->width(); }
    int height() const override { return file_->height(); }
    FileOutcome read(int index) override {
        FileOutcome out = file_->read(index);
        if (out.image)
            out.image->setpixelsize(file_->pixelSize());
        return out;
    }
    std::string readValues(int index, float* out) override {
        std::string error;
        // Any result but needsPlanes ends here, with error as the answer. needsPlanes sends the
        // page through a container instead, where copyReal checks its size.
        if (file_->readValues(index, out, error) != PageValues::needsPlanes)
            return error;
        return copyReal(file_->read(index), width(), height(), index, out);
    }
    // Because of this, StackRead may call readValues from several pool threads at once on this one
    // object, and addFramePowers calls it from a second thread. An override that kept state
    // between calls would need a lock.
    bool valuesInParallel() const override { return true; }
    std::uint64_t valuesScratchBytes() const override { return file_->valuesScratchBytes(); }
    // Lets a stack learn pixel size, mapping and depth without making a container of frame 0
    // first.
    std::optional<FrameTraits> traits() const override {
        return FrameTraits{file_->pixelSize(), file_->mapping(), file_->depth()};
    }

private:
    std::unique_ptr<TiffFrameFile> file_;
};

// The planes of a FITS cube, on one open file.
class FitsFrames : public FrameReader {
public:
    explicit FitsFrames(std::unique_ptr<FitsPlanes> planes) : planes_(std::move(planes)) {}
    // The count fits an int because openFrames refuses a cube of more than INT32_MAX planes before
    // it makes this reader.
    int frames() const override { return static_cast<int>(planes_->planes()); }
    int width() const override { return planes_->width(); }
    int height() const override { return planes_->height(); }
    FileOutcome read(int index) override { return planes_->read(index); }
    std::string readValues(int index, float* out) override { return planes_->readValues(index, out); }
    std::optional<FrameTraits> traits() const override {
        return FrameTraits{planes_->pixelSize(), planes_->mapping(), planes_->depth()};
    }

private:
    std::unique_ptr<FitsPlanes> planes_;
};

FramesOpened fromReader(std::unique_ptr<FrameReader> reader, std::string error) {
    // The reader is tested through out below, since the parameter is empty after this move.
    FramesOpened out{std::move(reader), std::move(error), {}};
    if (out.reader && dmFramesAreComplex(*out.reader))
        out.note = "complex data, read as their magnitude";
    return out;
}

// Reads at once, so that a refusal shows on opening and not on the first read. readFile is also
// kept for later reads, so whatever it captures must stay valid while the reader lives.
FramesOpened single(const std::function<FileOutcome()>& readFile) {
    FileOutcome read = readFile();
    if (!read)
        return {nullptr, std::move(read.error), {}};
    return {std::make_unique<SingleFrame>(std::move(read.image), readFile), {}, {}};
}

}  // namespace

std::string frameCountText(const std::string& name, int frames) {
    return name + " has " + std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

FileOutcome readImageFrame(const std::string& path, int frame) {
    // "pattern" has no extension either, so it is excepted before that test. It goes to
    // readImageFile as one frame: frame 1 is the picture, frame 2 is refused with "pattern has 1
    // frame".
    const bool imported = path != "pattern" && (std::filesystem::path(path).extension().empty() ||
                                                readerFor(path) == Reader::import);
    if (!imported)
        return frame == 1 ? readImageFile(path) : FileOutcome::refused(frameCountText(path, 1));
    FramesOpened opened = openFrames(path);
    if (!opened)
        return FileOutcome::refused(opened.error);
    // With 5 frames, 1 to 5 pass and reach the reader as 0 to 4; 0 and 6 are refused.
    if (frame < 1 || frame > opened.reader->frames())
        return FileOutcome::refused(frameCountText(path, opened.reader->frames()));
    return opened.reader->read(frame - 1);
}

FramesOpened openFrames(const std::string& path) {
    unsigned char head[256] = {};
    std::size_t got = 0;
    {
        CFile in(path.c_str(), CFile::modeRead);
        if (!in.IsOpen())
            return {nullptr, path + ": cannot open the file: " + std::strerror(errno), {}};
        if (!in.IsRegularFile())
            return {nullptr, path + ": not a regular file", {}};
        // A short file gives fewer than 256 bytes, so the format tests get the count read and not
        // the size of head. The block ends here so that this handle is gone before a reader opens
        // the path again.
        got = in.Read(head, sizeof head);
    }
    std::string error;
    if (looksLikeTiff(head, got)) {
        auto file = TiffFrameFile::open(path, path, error);
        if (!file)
            return {nullptr, error, {}};
        return {std::make_unique<TiffFrames>(std::move(file)), {}, {}};
    }
    if (looksLikeFits(head, got)) {
        auto planes = FitsPlanes::open(path, path, error);
        if (!planes)
            return {nullptr, error, {}};
        if (planes->planes() > INT32_MAX)
            return {nullptr, path + ": the FITS cube has more planes than quvo counts", {}};
        return {std::make_unique<FitsFrames>(std::move(planes)), {}, {}};
    }
    if (looksLikeGif(head, got)) {
        // GIF frames are composed once, from the whole file in memory.
        auto source = fileSource(path, error);
        if (!source)
            return {nullptr, error, {}};
        // Asked before the vector is made, so that a file too large for memory is refused with a
        // reason instead of failing in the allocation.
        if (std::string why = memoryRefusal(path, source->size()); !why.empty())
            return {nullptr, why, {}};
        std::vector<unsigned char> bytes(static_cast<std::size_t>(source->size()));
        if (!source->readAt(0, bytes.data(), bytes.size()))
            return {nullptr, path + ": cannot read the file", {}};
        // bytes is freed when this block returns, so the reader must not go on using the pointer
        // it is given here.
        auto reader = openGifFrames(bytes.data(), bytes.size(), path, error);
        return fromReader(std::move(reader), error);
    }
    // DM is tested first in both places, so content that passes both tests is opened as DM. The
    // file's name only helps to tell MRC.
    if (looksLikeDm(head, got) || looksLikeMrc(head, got, isMrcName(path))) {
        auto source = fileSource(path, error);
        if (!source)
            return {nullptr, error, {}};
        auto reader = looksLikeDm(head, got) ? openDmFrames(std::move(source), path, error)
                                             : openMrcFrames(std::move(source), path, error);
        return fromReader(std::move(reader), error);
    }
    // importImage calls openFrames for DM and MRC content, so both must have been taken above;
    // otherwise the two functions would call each other without end. path is captured by value, as
    // the reader outlives this call.
    return single([path] { return importImage(path); });
}

FramesOpened openFramesData(const void* data, std::size_t size, const std::string& name) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string error;
    if (data && looksLikeTiff(data, size)) {
        auto file = TiffFrameFile::openData(data, size, name, error);
        if (!file)
            return {nullptr, error, {}};
        return {std::make_unique<TiffFrames>(std::move(file)), {}, {}};
    }
    // The reader is made first: its error is set on the way.
    std::unique_ptr<FrameReader> reader;
    // FITS data takes the last branch and is a single frame here, unlike in openFrames; the test
    // for it before MRC keeps it from being claimed as MRC. Null data matches nothing and is left
    // for importImageData to refuse.
    if (data && looksLikeGif(bytes, size))
        reader = openGifFrames(bytes, size, name, error);
    else if (data && looksLikeDm(bytes, size))
        reader = openDmFrames(memorySource(data, size), name, error);
    // Without a name to tell it, an MRC file in memory needs MRC2014's mark.
    else if (data && !looksLikeFits(data, size) && looksLikeMrc(bytes, size, false))
        reader = openMrcFrames(memorySource(data, size), name, error);
    else
        return single([=] { return importImageData(data, size, {}, name); });
    return fromReader(std::move(reader), error);
}

// ---- stacks -------------------------------------------------------------------

ImageStack::ImageStack(int width, int height, int frames, std::string name)
    : width_(width), height_(height), frames_(frames), name_(std::move(name)) {}

std::uint64_t ImageStack::bytesFor(std::uint64_t width, std::uint64_t height, std::uint64_t frames) {
    // The values of every frame, and the container of the one read or shown.
    const std::uint64_t pixels = width * height;
    // For 100 frames of 4096 x 4096 the first term is 16,777,216 * 4 * 100 = 6,710,886,400 bytes.
    // The 64-bit parameters keep such products from wrapping as an int would.
    return pixels * sizeof(float) * frames + pixels * kPlaneBytesPerPixel;
}

// The deleter carries the block's size because the pool wants it back with the pointer; it must be
// the size given to allocateBlock.
void StackBlockFree::operator()(float* block) const noexcept { workers::freeBlock(block, bytes); }

std::unique_ptr<VBfns> ImageStack::container(int k) const {
    // The stack holds floats alone, so the byte plane is made anew on each call, by the mapping
    // found when the stack was read.
    auto image = containerOfValues(values(k), width_, height_, mapping_, name_);
    image->setpixelsize(size_);
    image->setsampledepth(depth_);
    return image;
}

// A friend of ImageStack, so that it can fill the private members that have no setters. The stack
// stays local until every frame is in, so an early return frees what was read and no caller sees a
// partly filled one.
struct StackRead {
    static StackResult read(FramesOpened& opened, const std::string& name) {
        StackResult out;
        FrameReader& reader = *opened.reader;
        const std::uint64_t w = static_cast<std::uint64_t>(reader.width());
        const std::uint64_t h = static_cast<std::uint64_t>(reader.height());
        const std::uint64_t frames = static_cast<std::uint64_t>(reader.frames());
        // Width and height are checked before the products below are formed from them.
        if (std::string why = sizeRefusal(name, w, h); !why.empty())
            return {nullptr, why};
        // A frame's container is made while the one before is copied in.
        out.error = memoryRefusal(name, ImageStack::bytesFor(w, h, frames) + w * h * kPlaneBytesPerPixel);
        if (!out.error.empty())
            return out;
        try {
            auto stack = std::make_unique<ImageStack>(reader.width(), reader.height(), reader.frames(), name);
            stack->note_ = opened.note;
            const std::size_t bytes = static_cast<std::size_t>(w * h * frames) * sizeof(float);
            stack->values_ = {static_cast<float*>(workers::allocateBlock(bytes)), StackBlockFree{bytes}};
            // What the file says of all frames, from the reader when it knows
            // it, else from the first frame's container.
            std::size_t firstRead = 0;
            if (const std::optional<FrameTraits> traits = reader.traits()) {
                stack->size_ = traits->pixelSize;
                stack->mapping_ = traits->mapping;
                stack->depth_ = traits->depth;
            } else {
                // Without traits, frame 0 is read as a container, as its pixel size and depth are
                // needed too. Its values go into the stack at the same time, and firstRead = 1
                // keeps it from being read again.
                FileOutcome first = reader.read(0);
                if (std::string why = copyReal(first, reader.width(), reader.height(), 0, stack->values_.get());
                    !why.empty())
                    return {nullptr, why};
                stack->size_ = first.image->getpixelsize();
                stack->depth_ = first.image->getsampledepth();
                // Bytes as stored when the reader made them so: every byte its value.
                const float* real = first.image->realplane().data();
                const unsigned char* bytes = first.image->byteplane().data();
                bool asStored = true;
                // Stops at the first difference. Reals 0, 17 and 255 with the same bytes keep
                // asStored; a real of 300 or 0.5 equals no byte and makes the mapping linear for
                // the whole stack.
                for (std::size_t i = 0; i < w * h && asStored; ++i)
                    asStored = static_cast<float>(bytes[i]) == real[i];
                stack->mapping_ = asStored ? ByteMapping::asStored : ByteMapping::linear;
                firstRead = 1;
            }
            // The others straight into their values, several at once where the
            // reader allows; the first frame's failure is the one reported.
            const std::size_t rest = static_cast<std::size_t>(frames) - firstRead;
            std::vector<std::string> errors(rest);
            // i counts the frames still to read and k the frames of the stack: with firstRead 1, i
            // = 0 is frame 1. Each i writes its own error string and its own stretch of values, so
            // ranges on different threads do not overlap.
            const auto readRange = [&](std::size_t a, std::size_t b) {
                for (std::size_t i = a; i < b; ++i) {
                    const std::size_t k = i + firstRead;
                    errors[i] = reader.readValues(static_cast<int>(k), stack->values_.get() + static_cast<std::size_t>(w * h) * k);
                }
            };
            if (reader.valuesInParallel())
                workers::parallelFor(rest, 1, readRange);
            else
                readRange(0, rest);
            // Searched in frame order after all reads have ended, so the error reported does not
            // depend on which thread failed first.
            for (std::string& why : errors)
                if (!why.empty())
                    return {nullptr, std::move(why)};
            out.stack = std::move(stack);
        } catch (const std::bad_alloc&) {
            out.error = memoryShortage(name, 0);
        }
        return out;
    }
};

namespace {

// Frames read ahead of the transform.
constexpr int kFramesAhead = 2;

}  // namespace

std::uint64_t framePowerBytes(const FrameReader& reader) {
    const auto width = static_cast<std::uint64_t>(reader.width());
    const auto height = static_cast<std::uint64_t>(reader.height());
    // The factor is the three slots of the ring in addFramePowers: for 2048 x 2048 that is
    // 4,194,304 * 4 * 3 = 50,331,648 bytes. The reader's scratch counts once, as one thread reads
    // at a time.
    return PowerSum::scratchFor(width, height) + width * height * sizeof(float) * (kFramesAhead + 1) +
           reader.valuesScratchBytes();
}

std::string addFramePowers(FrameReader& reader, int first, int end, PowerSum& power, int& failed) {
    const int w = reader.width(), h = reader.height();
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const auto added = [&](int k, const float* values) {
        if (power.addValues(values, w, h, {}))
            return true;
        failed = k;
        return false;
    };
    // Reading ahead gains nothing for a single frame, so that case also takes the plain loop with
    // one buffer.
    if (!reader.valuesInParallel() || end - first < 2) {
        std::vector<float> values(n);
        for (int k = first; k < end; ++k) {
            if (std::string why = reader.readValues(k, values.data()); !why.empty()) {
                failed = k;
                return why;
            }
            if (!added(k, values.data()))
                return {};
        }
        return {};
    }
    // A ring of frames: the reading thread fills the next free slot while
    // this one transforms the oldest full one.
    constexpr int kSlots = kFramesAhead + 1;
    // Frame k lives in slot k % 3, so frame first + 3 reuses the slot of frame first and has to
    // wait until that one is added.
    std::vector<float> slots(n * kSlots);
    std::mutex lock;
    std::condition_variable changed;
    // Frames from done up to, not including, read are those filled and not yet added; there are at
    // most kSlots of them. Both counters and stop change under lock.
    int read = first, done = first;  // frames read (or failed), frames added
    bool stop = false;
    std::string why;
    std::exception_ptr readFailure;
    std::thread reading([&] {
        for (int k = first; k < end; ++k) {
            {
                std::unique_lock<std::mutex> hold(lock);
                // With done = 5, frames 5, 6 and 7 may be read; frame 8 waits, as its slot still
                // holds frame 5.
                changed.wait(hold, [&] { return stop || k - done < kSlots; });
                if (stop)
                    return;
            }
            std::string problem;
            std::exception_ptr thrown;
            try {
                // Runs without the lock, so that the transform can go on meanwhile. The other
                // thread leaves this slot alone until read has passed k.
                problem = reader.readValues(k, slots.data() + n * static_cast<std::size_t>(k % kSlots));
            } catch (...) {
                // Rethrown by the caller's thread, as a read there would throw.
                thrown = std::current_exception();
            }
            std::lock_guard<std::mutex> hold(lock);
            if (thrown) {
                readFailure = thrown;
                failed = k;
                stop = true;
            } else if (!problem.empty()) {
                why = std::move(problem);
                failed = k;
                stop = true;
            }
            // Moved on after a failure too, so that the adding thread wakes for frame k and finds
            // that it failed.
            read = k + 1;
            changed.notify_all();
            if (stop)
                return;
        }
    });
    bool ok = true;
    for (int k = first; k < end && ok; ++k) {
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return read > k || stop; });
            // A failed read does not drop the good frames before it: if frame 6 fails while 4 is
            // being added, 5 is still added and the loop ends at 6.
            if (read <= k || (stop && failed == k))
                break;
        }
        try {
            ok = added(k, slots.data() + n * static_cast<std::size_t>(k % kSlots));
        } catch (...) {
            {
                // stop is set under the lock so that the reading thread cannot miss it between
                // testing its condition and going to sleep. The join must come before the rethrow:
                // destroying a std::thread that is still joinable ends the program.
                std::lock_guard<std::mutex> hold(lock);
                stop = true;
            }
            changed.notify_all();
            reading.join();
            throw;
        }
        std::lock_guard<std::mutex> hold(lock);
        // Frees the slot of frame k for frame k + 3.
        done = k + 1;
        if (!ok)
            stop = true;
        changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    changed.notify_all();
    // The thread uses slots, lock and the other locals by reference, so it has to end before they
    // do. After the join, readFailure and why can be read without the lock.
    reading.join();
    if (readFailure)
        std::rethrow_exception(readFailure);
    return why;
}

StackResult readStack(FramesOpened& opened, const std::string& name) { return StackRead::read(opened, name); }

StackResult importStack(const std::string& path) {
    FramesOpened opened = openFrames(path);
    if (!opened)
        return {nullptr, opened.error};
    return readStack(opened, path);
}

}  // namespace quvo
