#include "image_import.h"

#include "cfile.h"

#include "format_readers.h"
#include "memory_admission.h"
#include "netpbm_samples.h"
#include "tiff_samples.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace quvo {

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string lowerExtension(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return lowered(path.substr(dot + 1));
}

constexpr std::string_view kImportOnly[] = {"png", "tif", "tiff", "jpg", "jpeg", "pgm", "ppm", "pbm", "gif", "webp"};

// The readers of the formats held in memory, told by their first bytes.
struct MemoryFormat {
    bool (*looksLike)(const unsigned char*, std::size_t);
    ReaderOutcome (*read)(const unsigned char*, std::size_t, const std::string&);
};

constexpr MemoryFormat kMemoryFormats[] = {
    {looksLikePng, readPng}, {looksLikeJpeg, readJpeg}, {looksLikeGif, readGif},
    {looksLikeWebp, readWebp}, {looksLikeBmp, readBmp},
};

const MemoryFormat* memoryFormatOf(const unsigned char* head, std::size_t size) {
    for (const MemoryFormat& f : kMemoryFormats)
        if (f.looksLike(head, size))
            return &f;
    return nullptr;
}

ImportResult result(ReaderOutcome read) { return ImportResult{std::move(read.image), std::move(read.error)}; }

std::string unknownFormat(const std::string& name) {
    return name + ": not an image file quvo can read (unknown or unsupported format)";
}

ImportResult guarded(const std::string& name, const auto& read) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        ImportResult out;
        out.error = name + ": not enough memory for the image";
        return out;
    }
}

}  // namespace

bool isImportOnlyType(std::string_view path) {
    const std::string ext = lowerExtension(path);
    return std::find(std::begin(kImportOnly), std::end(kImportOnly), ext) != std::end(kImportOnly);
}

bool isImportType(std::string_view path) { return isImportOnlyType(path) || lowerExtension(path) == "bmp"; }

std::vector<std::string_view> importExtensions() {
    std::vector<std::string_view> all(std::begin(kImportOnly), std::end(kImportOnly));
    all.push_back("bmp");
    return all;
}

bool bmpNeedsImport(const std::string& path) {
    // The extension exactly as the container's dispatch compares it.
    if (!path.ends_with(".bmp"))
        return false;
    unsigned char h[54];
    {
        CFile in(path.c_str(), CFile::modeRead);
        if (!in.IsOpen() || !in.IsRegularFile() || in.Read(h, sizeof h) != sizeof h)
            return false;
    }
    if (h[0] != 'B' || h[1] != 'M')
        return false;
    auto u16 = [&](int at) { return static_cast<std::uint32_t>(h[at] | h[at + 1] << 8); };
    auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    const bool plain = u32(46) == 0 && u16(28) == 24 && u32(30) == 0 && u16(26) == 1;
    const bool topDown = static_cast<std::int32_t>(u32(22)) < 0;
    return !plain || topDown;
}

ImportResult importImageData(const void* data, std::size_t size, std::string_view, const std::string& name) {
    return guarded(name, [&]() -> ImportResult {
        if (!data || size == 0)
            return {nullptr, name + ": the file is empty"};
        const auto* bytes = static_cast<const unsigned char*>(data);
        if (looksLikeTiff(data, size))
            return result(readTiffData(data, size, name));
        if (looksLikeNetpbm(data, size))
            return result(readNetpbmData(data, size, name));
        if (const MemoryFormat* f = memoryFormatOf(bytes, size))
            return result(f->read(bytes, size, name));
        return {nullptr, unknownFormat(name)};
    });
}

ImportResult importImage(const std::string& path) {
    return guarded(path, [&]() -> ImportResult {
        unsigned char head[256] = {};
        std::size_t got = 0;
        // Opened without waiting, so that a FIFO or a device is refused, not waited on.
        CFile in(path.c_str(), CFile::modeRead);
        if (!in.IsOpen())
            return {nullptr, path + ": cannot open the file: " + std::strerror(errno)};
        if (!in.IsRegularFile())
            return {nullptr, path + ": not a regular file"};
        got = in.Read(head, sizeof head);
        if (got == 0)
            return {nullptr, path + ": the file is empty"};
        if (looksLikeTiff(head, got))
            return result(readTiffFile(path, path));
        if (looksLikeNetpbm(head, got))
            return result(readNetpbmFile(path, path));
        const MemoryFormat* f = memoryFormatOf(head, got);
        if (!f)
            return {nullptr, unknownFormat(path)};
        // The other formats are read from memory: the whole file, asked for first.
        const std::uint64_t length = in.GetLength();
        std::string why = memoryRefusal(path, length);
        if (!why.empty())
            return {nullptr, why};
        std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
        std::size_t have = 0;
        while (have < bytes.size()) {
            const std::size_t n = in.ReadAt(have, bytes.data() + have, bytes.size() - have);
            if (n == 0)
                break;
            have += n;
        }
        bytes.resize(have);
        return result(f->read(bytes.data(), bytes.size(), path));
    });
}

}  // namespace quvo
