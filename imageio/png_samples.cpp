// PNG through libpng, with no transform but the unpacking of sub-byte
// samples: the samples as stored become grey (tRNS, alpha and gamma play no
// part), grey samples of 1, 2 and 4 bits are expanded to 0..255 as the
// format defines it, and 16-bit samples stay exact.
#include "format_readers.h"

#include "memory_admission.h"
#include "plane_fill.h"
#include "png_chunks.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace quvo {

namespace {

struct Source {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos;
    bool ranOut = false;
    char message[200] = {};
};

[[noreturn]] void onError(png_structp png, png_const_charp text) {
    auto* src = static_cast<Source*>(png_get_error_ptr(png));
    std::snprintf(src->message, sizeof src->message, "%s", text ? text : "");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<Source*>(png_get_io_ptr(png));
    if (n > src->size - src->pos) {
        src->ranOut = true;
        png_error(png, "the data end early");
    }
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

std::uint32_t big32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The bytes of image data the chunks hold, walking them without decoding.
std::uint64_t idatBytes(const unsigned char* data, std::size_t size) {
    std::uint64_t total = 0;
    std::size_t at = 8;
    while (size - at >= 12) {
        const std::uint64_t len = big32(data + at);
        const bool idat = std::memcmp(data + at + 4, "IDAT", 4) == 0;
        const std::uint64_t avail = size - at - 8;
        if (idat)
            total += std::min(len, avail);
        if (len + 12 > size - at || std::memcmp(data + at + 4, "IEND", 4) == 0)
            break;
        at += static_cast<std::size_t>(len) + 12;
    }
    return total;
}

// The filtered bytes the rows of all passes take, the filter bytes included.
std::uint64_t rawBytes(std::uint64_t w, std::uint64_t h, unsigned bitsPerPixel, bool interlaced) {
    auto rows = [&](std::uint64_t pw, std::uint64_t ph) {
        return pw == 0 || ph == 0 ? 0 : ph * (1 + (pw * bitsPerPixel + 7) / 8);
    };
    if (!interlaced)
        return rows(w, h);
    static const int x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
    static const int y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    std::uint64_t total = 0;
    for (int p = 0; p < 7; ++p)
        total += rows((w + dx[p] - 1 - x0[p]) / dx[p], (h + dy[p] - 1 - y0[p]) / dy[p]);
    return total;
}

struct Layout {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, channels = 1;
    bool interlaced = false;
    float palette[256] = {};  // grey of each index; black past the table
};

// One row of grey values from a row as libpng gives it (sub-byte samples
// one a byte).
void greyRow(const Layout& l, const unsigned char* in, float* out) {
    const int n = static_cast<int>(l.width);
    const int c = l.channels;
    if (l.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (int x = 0; x < n; ++x)
            out[x] = l.palette[in[x]];
        return;
    }
    const bool colour = (l.colourType & PNG_COLOR_MASK_COLOR) != 0;
    if (l.depth == 16) {
        auto s = [&](int x, int k) { return unsigned{in[2 * (x * c + k)]} << 8 | in[2 * (x * c + k) + 1]; };
        for (int x = 0; x < n; ++x)
            out[x] = static_cast<float>(colour ? (s(x, 2) + s(x, 1) + s(x, 0)) / 3 : s(x, 0));
        return;
    }
    if (colour) {
        for (int x = 0; x < n; ++x) {
            const unsigned char* p = in + x * c;
            out[x] = static_cast<float>((unsigned{p[2]} + p[1] + p[0]) / 3);
        }
        return;
    }
    // Grey of 1, 2, 4 or 8 bits: expanded to 0..255.
    const unsigned scale = 255u / ((1u << l.depth) - 1);
    for (int x = 0; x < n; ++x)
        out[x] = static_cast<float>(in[x * c] * scale);
}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

void skipUnreadPngChunks(png_structp png) {
    static const png_byte kUnread[] = "iCCP\0iTXt\0pCAL\0sCAL\0sPLT\0tEXt\0zTXt\0eXIf";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnread, static_cast<int>(sizeof kUnread / 5));
}

bool looksLikePng(const unsigned char* data, std::size_t size) {
    return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

FileOutcome readPng(const unsigned char* data, std::size_t size, const std::string& name) {
    FileOutcome out;
    // The size stated in the header is judged before libpng reads further
    // chunks, whatever they hold.
    if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
        out.error = sizeRefusal(name, big32(data + 16), big32(data + 20));
        if (!out.error.empty())
            return out;
    }
    Source src{data, size, 0};
    Reader r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, onError, onWarning);
    if (!r.png || !(r.info = png_create_info_struct(r.png))) {
        out.error = memoryShortage(name, 0);
        return out;
    }
    png_set_read_fn(r.png, &src, readBytes);
    // The pixel limit bounds the size, not libpng's million-pixel default.
    png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
    skipUnreadPngChunks(r.png);

    Layout l;
    std::optional<PlaneFill> fill;
    std::vector<unsigned char> rows;  // one row, or the whole image when interlaced
    std::vector<png_bytep> rowStarts;  // of an interlaced image
    if (setjmp(png_jmpbuf(r.png))) {
        out.error = src.ranOut ? name + ": truncated PNG file"
                               : name + ": cannot read the PNG file: " + std::string(src.message);
        // "Not enough image data": the image data end before the pixels do.
        if (!src.ranOut && std::strstr(src.message, "Not enough image data"))
            out.error = name + ": truncated PNG file";
        return out;
    }
    png_read_info(r.png, r.info);
    int interlace = 0;
    png_get_IHDR(r.png, r.info, &l.width, &l.height, &l.depth, &l.colourType, &interlace, nullptr, nullptr);
    l.interlaced = interlace != PNG_INTERLACE_NONE;
    if (l.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp table = nullptr;
        int count = 0;
        if (png_get_PLTE(r.png, r.info, &table, &count))
            for (int i = 0; i < std::min(count, 256); ++i)
                l.palette[i] = static_cast<float>((unsigned{table[i].blue} + table[i].green + table[i].red) / 3);
    }
    const unsigned bitsPerPixel = static_cast<unsigned>(png_get_channels(r.png, r.info)) * l.depth;
    if (l.depth < 8)
        png_set_packing(r.png);
    if (l.interlaced)
        png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    l.channels = png_get_channels(r.png, r.info);
    const std::size_t rowBytes = png_get_rowbytes(r.png, r.info);

    // What the data can hold at most is known before anything is allocated.
    if (idatBytes(data, size) * kDeflateRatio + 64 < rawBytes(l.width, l.height, bitsPerPixel, l.interlaced)) {
        out.error = name + ": truncated PNG file";
        return out;
    }
    const std::uint64_t scratch = static_cast<std::uint64_t>(rowBytes) * (l.interlaced ? l.height : 1);
    out.error = admissionRefusal(name, l.width, l.height, scratch);
    if (!out.error.empty())
        return out;
    try {
        fill.emplace(static_cast<int>(l.width), static_cast<int>(l.height),
                     l.depth == 16 ? ByteMapping::linear : ByteMapping::asStored);
        if (l.depth == 16)
            fill->setSourceDepth(SampleDepth::bits16);
        rows.assign(static_cast<std::size_t>(scratch), 0);
        if (l.interlaced)
            rowStarts.resize(l.height);
    } catch (const std::bad_alloc&) {
        out.error = outOfMemoryText(name, l.width, l.height);
        return out;
    }
    if (l.interlaced) {
        for (png_uint_32 y = 0; y < l.height; ++y)
            rowStarts[y] = rows.data() + static_cast<std::size_t>(y) * rowBytes;
        png_read_image(r.png, rowStarts.data());
        for (png_uint_32 y = 0; y < l.height; ++y) {
            greyRow(l, rowStarts[y], fill->rowBuffer());
            fill->commitRow();
        }
    } else {
        for (png_uint_32 y = 0; y < l.height; ++y) {
            png_read_row(r.png, rows.data(), nullptr);
            greyRow(l, rows.data(), fill->rowBuffer());
            fill->commitRow();
        }
    }
    out.error.clear();
    out.image = fill->finish(name);
    if (l.depth == 16)
        out.white = 65535.0;
    return out;
}

}  // namespace quvo
