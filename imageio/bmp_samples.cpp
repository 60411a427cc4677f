// BMP files of every kind Windows and OS/2 write: palettes of 1, 2, 4 and 8
// bits, run-length compression of 4 and 8 bits, 16 and 32 bits with or
// without bit fields, 24 bits, top-down rows. Every pixel is defined:
// pixels that a run-length file skips (by a delta, an end of line or an
// early end of the bitmap) take palette index 0, and an index past the
// palette is black. A channel of fewer than eight bits stands in the high
// bits of a byte, one of more gives its high eight bits.
#include "format_readers.h"

#include "plane_fill.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace quvo {

namespace {

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kJpeg = 4, kPng = 5, kAlphaBitfields = 6 };

std::uint32_t u16(const unsigned char* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }
std::uint32_t u32(const unsigned char* p) { return u16(p) | u16(p + 2) << 16; }

// One colour channel of a pixel value, as an 8-bit sample.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0, bits = 0;

    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (m == 0)
            return;
        shift = std::countr_zero(m);
        bits = std::bit_width(m >> shift);
    }
    unsigned operator()(std::uint32_t pixel) const {
        if (bits == 0)
            return 0;
        const std::uint32_t v = (pixel & mask) >> shift;
        return bits >= 8 ? v >> (bits - 8) : v << (8 - bits);
    }
};

struct Layout {
    std::int64_t width = 0, height = 0;
    bool topDown = false;
    unsigned bpp = 0;
    std::uint32_t compression = kRgb;
    Channel red, green, blue;
    float palette[256] = {};  // grey of each index; black past the table
    std::size_t pixelsAt = 0;
};

std::string describe(std::uint32_t compression) {
    switch (compression) {
    case kJpeg: return "JPEG";
    case kPng: return "PNG";
    default: return std::to_string(compression);
    }
}

constexpr std::string_view kCorrupt = "corrupt BMP file: ";

// Reads the headers and the palette; an empty string when they are sound.
std::string parse(const unsigned char* d, std::size_t size, Layout& l, bool& truncated) {
    truncated = false;
    if (size < 18) {
        truncated = true;
        return "";
    }
    const std::uint32_t headerSize = u32(d + 14);
    // 12 bytes (OS/2 1.x) or from 16 on: a shorter header ends inside the
    // fields that give the size and depth.
    if (headerSize < 12 || (headerSize > 12 && headerSize < 16) || headerSize > 4096)
        return "bad header size " + std::to_string(headerSize);
    if (size < 14 + static_cast<std::size_t>(headerSize)) {
        truncated = true;
        return "";
    }
    const bool core = headerSize == 12;
    const bool os2v2 = headerSize == 64 || (headerSize >= 16 && headerSize < 40);
    std::int64_t h = 0;
    if (core) {
        l.width = u16(d + 18);
        h = u16(d + 20);
        l.bpp = u16(d + 24);
    } else {
        l.width = static_cast<std::int32_t>(u32(d + 18));
        h = static_cast<std::int32_t>(u32(d + 22));
        l.bpp = u16(d + 28);
        l.compression = headerSize >= 20 ? u32(d + 30) : kRgb;
    }
    l.topDown = h < 0;
    l.height = h < 0 ? -h : h;
    if (l.width < 1 || l.height < 1)
        return "bad image size " + std::to_string(l.width) + " x " + std::to_string(h);
    if (os2v2 && l.compression > kRle4)
        return "unsupported compression " + std::to_string(l.compression) + " (OS/2)";
    const unsigned b = l.bpp;
    const std::uint32_t c = l.compression;
    const bool ok = ((b == 1 || b == 2 || b == 4 || b == 8 || b == 24) && c == kRgb) || (b == 8 && c == kRle8) ||
                    (b == 4 && c == kRle4) || ((b == 16 || b == 32) && (c == kRgb || c == kBitfields || c == kAlphaBitfields));
    if (!ok) {
        if (c != kRgb && c != kRle8 && c != kRle4 && c != kBitfields && c != kAlphaBitfields)
            return "unsupported compression " + describe(c);
        return "unsupported " + std::to_string(b) + " bits per pixel with compression " + describe(c);
    }

    // Bit fields stand in the header from version 4 on, else right after it.
    std::size_t paletteAt = 14 + headerSize;
    if (c == kBitfields || c == kAlphaBitfields) {
        const unsigned char* masks = d + 54;
        if (headerSize < 52) {
            const std::size_t count = c == kAlphaBitfields ? 4 : 3;
            if (size < paletteAt + 4 * count) {
                truncated = true;
                return "";
            }
            masks = d + paletteAt;
            paletteAt += 4 * count;
        }
        l.red = Channel(u32(masks));
        l.green = Channel(u32(masks + 4));
        l.blue = Channel(u32(masks + 8));
    } else if (b == 16) {
        l.red = Channel(0x7c00), l.green = Channel(0x03e0), l.blue = Channel(0x001f);
    } else if (b == 32) {
        l.red = Channel(0xff0000), l.green = Channel(0xff00), l.blue = Channel(0xff);
    }

    // Pixels that start inside the headers (offset 0 among them) would be
    // read from the headers themselves.
    const std::uint32_t offset = u32(d + 10);
    if (offset < paletteAt)
        return std::string(kCorrupt) + "the pixel data offset " + std::to_string(offset) + " points inside its headers";
    l.pixelsAt = offset;
    if (b <= 8) {
        const std::size_t entry = core ? 3 : 4;
        const std::uint32_t used = headerSize >= 36 ? u32(d + 46) : 0;
        std::size_t count = used == 0 || used > (1u << b) ? (1u << b) : used;
        // Entries that would overlap the pixels are not the palette's.
        count = std::min(count, (l.pixelsAt - paletteAt) / entry);
        if (paletteAt + count * entry > size) {
            truncated = true;
            return "";
        }
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* e = d + paletteAt + i * entry;
            l.palette[i] = static_cast<float>((unsigned{e[0]} + e[1] + e[2]) / 3);
        }
    }
    if (l.pixelsAt > size)
        truncated = true;
    return "";
}

// The palette indices of a run-length file, rows in file order, index 0
// where the file skips; false when the data end before the bitmap does.
bool expandRuns(const unsigned char* p, const unsigned char* end, const Layout& l, std::vector<unsigned char>& idx) {
    const std::int64_t w = l.width, h = l.height;
    const bool four = l.compression == kRle4;
    std::int64_t x = 0, y = 0;
    auto put = [&](unsigned value) {
        if (x < w && y < h)
            idx[static_cast<std::size_t>(y * w + x)] = static_cast<unsigned char>(value);
        ++x;
    };
    while (y < h) {
        if (end - p < 2)
            return y == h - 1 && x >= w;
        const unsigned count = p[0], value = p[1];
        p += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count && x < w; ++i)
                put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // delta
            if (end - p < 2)
                return false;
            x += p[0];
            y += p[1];
            p += 2;
        } else {  // absolute run of value indices, padded to a whole word
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            const std::size_t padded = (bytes + 1) & ~std::size_t{1};
            if (static_cast<std::size_t>(end - p) < bytes)
                return false;
            for (unsigned i = 0; i < value; ++i)
                put(four ? (i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 15) : p[i]);
            p += std::min(padded, static_cast<std::size_t>(end - p));
        }
    }
    return true;
}

// One row of grey values from a stored row of an uncompressed file.
void greyRow(const Layout& l, const unsigned char* in, float* out) {
    const std::int64_t w = l.width;
    switch (l.bpp) {
    case 1:
    case 2:
    case 4: {
        const unsigned b = l.bpp, perByte = 8 / b, low = (1u << b) - 1;
        for (std::int64_t x = 0; x < w; ++x) {
            const unsigned shift = 8 - b * (static_cast<unsigned>(x % perByte) + 1);
            out[x] = l.palette[(in[x / perByte] >> shift) & low];
        }
        break;
    }
    case 8:
        for (std::int64_t x = 0; x < w; ++x)
            out[x] = l.palette[in[x]];
        break;
    case 24:
        for (std::int64_t x = 0; x < w; ++x, in += 3)
            out[x] = static_cast<float>((unsigned{in[0]} + in[1] + in[2]) / 3);
        break;
    default: {  // 16 and 32 bits, by their channels
        const unsigned bytes = l.bpp / 8;
        for (std::int64_t x = 0; x < w; ++x, in += bytes) {
            const std::uint32_t v = bytes == 2 ? u16(in) : u32(in);
            out[x] = static_cast<float>((l.blue(v) + l.green(v) + l.red(v)) / 3);
        }
        break;
    }
    }
}

}  // namespace

bool looksLikeBmp(const unsigned char* data, std::size_t size) {
    return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

FileOutcome readBmp(const unsigned char* data, std::size_t size, const std::string& name) {
    FileOutcome out;
    Layout l;
    bool truncated = false;
    const std::string bad = parse(data, size, l, truncated);
    if (!bad.empty()) {
        out.error = name + (bad.starts_with(kCorrupt) ? ": " : ": cannot read the BMP file: ") + bad;
        return out;
    }
    if (truncated) {
        out.error = name + ": truncated BMP file";
        return out;
    }
    const std::uint64_t w = static_cast<std::uint64_t>(l.width), h = static_cast<std::uint64_t>(l.height);
    out.error = sizeRefusal(name, w, h);
    if (!out.error.empty())
        return out;
    const bool runs = l.compression == kRle8 || l.compression == kRle4;
    const std::uint64_t stride = (w * l.bpp + 31) / 32 * 4;
    const std::uint64_t rest = size - l.pixelsAt;
    // Every stored row, the last one's padding aside, lies in the file.
    if (!runs && rest < stride * (h - 1) + (w * l.bpp + 7) / 8) {
        out.error = name + ": truncated BMP file";
        return out;
    }
    out.error = admissionRefusal(name, w, h, runs ? w * h : 0);
    if (!out.error.empty())
        return out;
    try {
        std::vector<unsigned char> indices;
        if (runs) {
            // Expanded in full first: a file cut short is refused before
            // the planes are made.
            indices.assign(static_cast<std::size_t>(w * h), 0);
            if (!expandRuns(data + l.pixelsAt, data + size, l, indices)) {
                out.error = name + ": truncated BMP file";
                return out;
            }
        }
        PlaneFill fill(static_cast<int>(w), static_cast<int>(h), ByteMapping::asStored);
        for (std::uint64_t r = 0; r < h; ++r) {
            // Row r from the top is stored row r of a top-down file, else
            // row h - 1 - r.
            const std::uint64_t stored = l.topDown ? r : h - 1 - r;
            float* grey = fill.rowBuffer();
            if (runs) {
                const unsigned char* in = indices.data() + stored * w;
                for (std::uint64_t x = 0; x < w; ++x)
                    grey[x] = l.palette[in[x]];
            } else {
                greyRow(l, data + l.pixelsAt + stored * stride, grey);
            }
            fill.commitRow();
        }
        out.image = fill.finish(name);
        out.error.clear();
    } catch (const std::bad_alloc&) {
        out.error = outOfMemoryText(name, w, h);
    }
    return out;
}

}  // namespace quvo
