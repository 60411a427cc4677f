/*
 * Serves bytes by position from an open file or a block of memory, and turns image rows stored
 * back to back into grey values. Both row functions walk the height in groups of 64 rows, fetch
 * each group with a single readAt and hand every row to the caller's convert callback. From there
 * readStoredFrame passes the rows through a PlaneFill to make an image, while readStoredValues
 * turns them into columns in the caller's own array. Running out of bytes or of memory comes back
 * as text, not as an exception.
 */
#include "frame_readers.h"

#include "cfile.h"
#include "plane_fill.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace quvo {

namespace {

class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string& path) : file_(path.c_str(), CFile::modeRead) {}
    // Has to succeed before the source is used: size_ stays 0 until here, and readAt refuses every
    // non-empty read against a size of 0.
    bool open(const std::string& path, std::string& error) {
        if (!file_.IsOpen()) {
            error = path + ": cannot open the file: " + std::strerror(errno);
            return false;
        }
        if (!file_.IsRegularFile()) {
            error = path + ": not a regular file";
            return false;
        }
        size_ = file_.GetLength();
        return true;
    }
    std::uint64_t size() const override { return size_; }
    bool readAt(std::uint64_t pos, void* out, std::size_t n) const override {
        // Written as a subtraction because pos + n could wrap round; the first test keeps size_ -
        // pos from doing so. With size_ 100, pos 90 and n 20, 20 > 10 refuses the read.
        if (pos > size_ || n > size_ - pos)
            return false;
        auto* to = static_cast<unsigned char*>(out);
        std::size_t have = 0;
        // One ReadAt may deliver less than was asked, so the rest is asked for again; no bytes at
        // all ends the attempt, as when the file has shrunk since open.
        while (have < n) {
            const std::size_t got = file_.ReadAt(pos + have, to + have, n - have);
            if (got == 0)
                return false;
            have += got;
        }
        return true;
    }

private:
    CFile file_;
    std::uint64_t size_ = 0;
};

class MemorySource : public ByteSource {
public:
    // The block is not copied, so it must outlive this source.
    MemorySource(const void* data, std::size_t size) : data_(static_cast<const unsigned char*>(data)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool readAt(std::uint64_t pos, void* out, std::size_t n) const override {
        if (pos > size_ || n > size_ - pos)
            return false;
        // An empty read may come with a null pointer, which memcpy must not be given even for a
        // length of zero.
        if (n != 0)
            std::memcpy(out, data_ + pos, n);
        return true;
    }

private:
    const unsigned char* data_;
    std::size_t size_;
};

}  // namespace

FileOutcome readStoredFrame(const ByteSource& source, std::uint64_t at, int width, int height,
                              std::uint64_t rowBytes, ByteMapping mapping, const std::string& name,
                              const char* format, const std::function<void(const unsigned char*, float*)>& convert) {
    // Rows are read 64 at a time, each group in one call.
    constexpr int kGroup = 64;
    FileOutcome out;
    // Besides the picture, the admission counts the buffer for one group of rows.
    out.error = admissionRefusal(name, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                                 rowBytes * kGroup);
    if (!out.error.empty())
        return out;
    try {
        PlaneFill fill(width, height, mapping);
        std::vector<unsigned char> rows;
        for (int y0 = 0; y0 < height; y0 += kGroup) {
            // The last group takes what is left: a height of 150 is read as 64, 64 and 22 rows.
            const int count = std::min(kGroup, height - y0);
            rows.resize(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(count));
            if (!source.readAt(at + static_cast<std::uint64_t>(y0) * rowBytes, rows.data(), rows.size())) {
                out.error = name + ": truncated " + format + " file";
                return out;
            }
            for (int r = 0; r < count; ++r) {
                convert(rows.data() + static_cast<std::size_t>(r) * rowBytes, fill.rowBuffer());
                fill.commitRow();
            }
        }
        out.image = fill.finish(name);
    } catch (const std::bad_alloc&) {
        out.error = outOfMemoryText(name, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    }
    return out;
}

// The array out must hold width * height floats, value (x, y) at x * height + y. After a failure
// it may already hold the groups read before it.
std::string readStoredValues(const ByteSource& source, std::uint64_t at, int width, int height, std::uint64_t rowBytes,
                             const std::string& name, const char* format,
                             const std::function<void(const unsigned char*, float*)>& convert, float* out) {
    constexpr int kGroup = 64;
    try {
        std::vector<unsigned char> rows;
        std::vector<float> band(static_cast<std::size_t>(kGroup) * static_cast<std::size_t>(width));
        const std::size_t h = static_cast<std::size_t>(height);
        for (int y0 = 0; y0 < height; y0 += kGroup) {
            const int count = std::min(kGroup, height - y0);
            rows.resize(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(count));
            if (!source.readAt(at + static_cast<std::uint64_t>(y0) * rowBytes, rows.data(), rows.size()))
                return name + ": truncated " + format + " file";
            for (int r = 0; r < count; ++r)
                convert(rows.data() + static_cast<std::size_t>(r) * rowBytes,
                        band.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width));
            // Each column receives its run of count values.
            for (int x = 0; x < width; ++x) {
                // With a height of 100, column 2 of the group starting at row 64 goes to out +
                // 264.
                float* dst = out + static_cast<std::size_t>(x) * h + static_cast<std::size_t>(y0);
                const float* src = band.data() + x;
                for (int r = 0; r < count; ++r)
                    dst[r] = src[static_cast<std::size_t>(r) * static_cast<std::size_t>(width)];
            }
        }
    } catch (const std::bad_alloc&) {
        return outOfMemoryText(name, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    }
    return {};
}

std::unique_ptr<ByteSource> fileSource(const std::string& path, std::string& error) {
    auto source = std::make_unique<FileSource>(path);
    if (!source->open(path, error))
        return nullptr;
    return source;
}

std::unique_ptr<ByteSource> memorySource(const void* data, std::size_t size) {
    return std::make_unique<MemorySource>(data, size);
}

}  // namespace quvo
