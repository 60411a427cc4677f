#include "image_import.h"

#include "cfile.h"

#include "container_reports.h"
#include "fits_io.h"
#include "format_readers.h"
#include "frame_readers.h"
#include "image_frames.h"
#include "memory_admission.h"
#include "netpbm_samples.h"
#include "pixel_size_io.h"
#include "tiff_samples.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <utility>
#include <vector>

namespace quvo {

namespace {

// The readers of the formats held in memory, told by their first bytes.
struct MemoryFormat {
    bool (*looksLike)(const unsigned char*, std::size_t);
    FileOutcome (*read)(const unsigned char*, std::size_t, const std::string&);
};

constexpr MemoryFormat kMemoryFormats[] = {
    {looksLikePng, readPng}, {looksLikeJpeg, readJpeg}, {looksLikeGif, readGif},
    {looksLikeWebp, readWebp}, {looksLikeBmp, readBmp},
};

// The first entry whose test accepts the bytes wins; null means that none did, which callers
// report as an unknown format.
const MemoryFormat* memoryFormatOf(const unsigned char* head, std::size_t size) {
    for (const MemoryFormat& f : kMemoryFormats)
        if (f.looksLike(head, size))
            return &f;
    return nullptr;
}

// The first frame of a series format.
FileOutcome firstFrame(FramesOpened opened) {
    if (!opened)
        return FileOutcome::refused(std::move(opened.error));
    return opened.reader->read(0);
}

std::string unknownFormat(const std::string& name) {
    return name + ": not an image file quvo can read (unknown or unsupported format)";
}

FileOutcome guarded(const std::string& name, const auto& read) {
    try {
        FileOutcome out = read();
        // Every success hands over a container.
        if (out && !out.image)
            return FileOutcome::refused(name + ": cannot read the file");
        return out;
    } catch (const std::bad_alloc&) {
        return FileOutcome::refused(memoryShortage(name, 0));
    }
}

// The refusal of a file opened for reading that is not there or no regular file.
std::string openRefusal(const CFile& in, const std::string& path) {
    if (!in.IsOpen())
        return path + ": cannot open the file: " + std::strerror(errno);
    if (!in.IsRegularFile())
        return path + ": not a regular file";
    return {};
}

// The pixel size from the file's header, for the readers that do not take
// it themselves.
FileOutcome withPixelSize(const auto& headerSize, FileOutcome read) {
    if (read && !read.image->getpixelsize().known())
        read.image->setpixelsize(headerSize());
    return read;
}

}  // namespace

FileOutcome importImageData(const void* data, std::size_t size, std::string_view, const std::string& name) {
    return withPixelSize([&] { return dataPixelSize(data, size); }, guarded(name, [&]() -> FileOutcome {
        if (!data || size == 0)
            return FileOutcome::refused(name + ": the file is empty");
        const auto* bytes = static_cast<const unsigned char*>(data);
        if (looksLikeFits(data, size))
            return readFitsData(data, size, name);
        if (looksLikeTiff(data, size))
            return readTiffData(data, size, name);
        if (looksLikeNetpbm(data, size))
            return readNetpbmData(data, size, name);
        if (const MemoryFormat* f = memoryFormatOf(bytes, size))
            return f->read(bytes, size, name);
        if (looksLikeDm(bytes, size) || looksLikeMrc(bytes, size, false))
            return firstFrame(openFramesData(data, size, name));
        return FileOutcome::refused(unknownFormat(name));
    }));
}

std::string cannotOpenReason(const std::string& path) {
    const CFile in(path.c_str(), CFile::modeRead);
    return openRefusal(in, path);
}

FileOutcome importImage(const std::string& path) {
    return withPixelSize([&] { return filePixelSize(path); }, guarded(path, [&]() -> FileOutcome {
        unsigned char head[256] = {};
        std::size_t got = 0;
        // Opened without waiting, so that a FIFO or a device is refused, not waited on.
        CFile in(path.c_str(), CFile::modeRead);
        if (std::string why = openRefusal(in, path); !why.empty())
            return FileOutcome::refused(std::move(why));
        got = in.Read(head, sizeof head);
        if (got == 0)
            return FileOutcome::refused(path + ": the file is empty");
        if (looksLikeFits(head, got))
            return readFitsFile(path, path);
        if (looksLikeTiff(head, got))
            return readTiffFile(path, path);
        if (looksLikeNetpbm(head, got))
            return readNetpbmFile(path, path);
        const MemoryFormat* f = memoryFormatOf(head, got);
        if (!f && (looksLikeDm(head, got) || looksLikeMrc(head, got, isMrcName(path))))
            return firstFrame(openFrames(path));
        if (!f)
            return FileOutcome::refused(unknownFormat(path));
        // The other formats are read from memory: the whole file, asked for first.
        const std::uint64_t length = in.GetLength();
        std::string why = memoryRefusal(path, length);
        if (!why.empty())
            return FileOutcome::refused(why);
        std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
        std::size_t have = 0;
        while (have < bytes.size()) {
            const std::size_t n = in.ReadAt(have, bytes.data() + have, bytes.size() - have);
            if (n == 0)
                break;
            have += n;
        }
        bytes.resize(have);
        return f->read(bytes.data(), bytes.size(), path);
    }));
}

FileOutcome readImageFile(const std::string& path) {
    FileOutcome out;
    out.image = std::make_unique<VBfns>();
    if (path == "pattern") {
        *out.image = makeTestPattern();
        return out;
    }
    // Without an extension the bytes tell the format, as on standard input.
    if (std::filesystem::path(path).extension().empty())
        return importImage(path);
    // The import for its types and for the bitmaps the BMP reader does not
    // take, whose refusal is the import's.
    if (readerFor(path) != Reader::container)
        return importImage(path);
    if (std::string why = cannotOpenReason(path); !why.empty())
        return FileOutcome::refused(std::move(why));
    // The container's readers, their boxes held so that a refusal is told
    // in one line.
    HeldMessages held;
    if (out.image->openfile(path.c_str()) == 0) {
        held.release();
        return out;
    }
    const FileFormat* format = formatOf(path);
    if (!format)
        return FileOutcome::refused(unknownFormat(path));
    // The import reads 24-bit bitmaps too, and says why one cannot be read
    // as it says it for every other file.
    if (format->reader == TypeReader::both)
        if (FileOutcome read = importImage(path); !read)
            return read;
    return FileOutcome::refused(path + ": " + firstContainerReport(held));
}

}  // namespace quvo
