/*
 * Turns rows of pixels into a complete PNG in memory, in three passes over the worker pool. The
 * first pass fetches bands of rows and stores each one filtered, behind its filter type byte, in
 * one buffer; the second deflates fixed-size slices of that buffer; the third copies the slices
 * into the file as IDAT chunks. Each pass relies on the one before having finished, and its
 * workers share buffers without locks because each writes only its own range. Between the passes,
 * single-threaded code joins the slices' checksums and works out where each chunk starts.
 */
#include "png_writer.h"

#include "memory_admission.h"
#include "worker_pool.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <vector>

namespace quvo {

namespace {

// Deflate's window: each slice is primed with this much of what precedes it.
constexpr std::size_t kWindow = 32768;
// Bytes of filtered rows a slice deflates: large enough that the primed
// window costs little ratio, small enough to keep every worker busy.
constexpr std::size_t kSliceBytes = std::size_t{1} << 18;

// Bit k stands for PNG filter type k, so 1u << k tests a type, and the index chosen is itself the
// byte stored in front of the row.
constexpr unsigned kFilterNone = 1, kFilterSub = 2, kFilterUp = 4, kFilterAvg = 8, kFilterPaeth = 16;

// The distance from zero of a byte read as signed: 255 counts as 1, 128 as 128, 127 as 127.
inline unsigned weight(unsigned char v) { return v < 128 ? v : 256u - v; }

// Picks whichever of left (a), above (b) and upper left (c) lies nearest a + b - c. Ties must go
// to a, then b, then c, since a decoder repeats the same choice. With a = 10, b = 20, c = 15 the
// estimate is 15, the distances are 5, 5 and 0, and c is returned.
inline unsigned char paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return static_cast<unsigned char>(a);
    return static_cast<unsigned char>(pb <= pc ? b : c);
}

// The filters libpng tries for an image of this size: with one row nothing
// above, with one column nothing to the left.
unsigned filtersFor(int width, int height) {
    // Both limits can apply: a single row keeps None and Sub, a single column None and Up, and a 1
    // x 1 image None alone.
    unsigned f = kFilterNone | kFilterSub | kFilterUp | kFilterAvg | kFilterPaeth;
    if (height == 1)
        f &= ~(kFilterUp | kFilterAvg | kFilterPaeth);
    if (width == 1)
        f &= ~(kFilterSub | kFilterAvg | kFilterPaeth);
    return f;
}

// Returns the filter type and writes n filtered bytes to out. prev must hold n readable bytes even
// for the first row, where zeros stand in. out must not be the row itself, because later bytes
// still need the unfiltered ones to their left.
unsigned char filterRow(const unsigned char* row, const unsigned char* prev, std::size_t n, int bpp,
                        unsigned filters, unsigned char* out) {
    const std::size_t b = static_cast<std::size_t>(bpp);
    // The sum of each filter's bytes in one pass; the first of the least wins,
    // in libpng's order.
    std::size_t sums[5] = {0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const int x = row[i];
        const int a = i >= b ? row[i - b] : 0;
        const int up = prev[i];
        const int c = i >= b ? prev[i - b] : 0;
        sums[0] += weight(static_cast<unsigned char>(x));
        sums[1] += weight(static_cast<unsigned char>(x - a));
        sums[2] += weight(static_cast<unsigned char>(x - up));
        // The sum is taken in int, so it keeps its ninth bit: 200 and 100 average to 150.
        sums[3] += weight(static_cast<unsigned char>(x - ((a + up) >> 1)));
        sums[4] += weight(static_cast<unsigned char>(x - paeth(a, up, c)));
    }
    int best = -1;
    if (filters == kFilterNone || filters == kFilterSub || filters == kFilterUp || filters == kFilterAvg ||
        filters == kFilterPaeth) {
        for (int k = 0; k < 5; ++k)
            if (filters == (1u << k))
                best = k;
    } else {
        for (int k = 0; k < 5; ++k)
            if ((filters & (1u << k)) && (best < 0 || sums[k] < sums[best]))
                best = k;
    }
    // The winner is computed a second time, which spares keeping five candidate rows.
    for (std::size_t i = 0; i < n; ++i) {
        const int x = row[i];
        const int a = i >= b ? row[i - b] : 0;
        const int up = prev[i];
        const int c = i >= b ? prev[i - b] : 0;
        int v = x;
        switch (best) {
        case 1: v = x - a; break;
        case 2: v = x - up; break;
        case 3: v = x - ((a + up) >> 1); break;
        case 4: v = x - paeth(a, up, c); break;
        default: break;
        }
        // Differences wrap modulo 256, which decoding undoes: 3 after 5 gives -2, stored as 254,
        // and 254 + 5 wraps back to 3.
        out[i] = static_cast<unsigned char>(v);
    }
    return static_cast<unsigned char>(best);
}

// Stores v high byte first, as PNG and the zlib trailer need it, and returns the position after
// it.
unsigned char* put32(unsigned char* out, std::uint32_t v) {
    out[0] = static_cast<unsigned char>(v >> 24);
    out[1] = static_cast<unsigned char>(v >> 16);
    out[2] = static_cast<unsigned char>(v >> 8);
    out[3] = static_cast<unsigned char>(v);
    return out + 4;
}

using Piece = std::pair<const unsigned char*, std::size_t>;

// The 12 bytes are the length, type and CRC fields, four each, around the data.
std::size_t chunkSize(std::span<const Piece> pieces) {
    std::size_t length = 12;
    for (const Piece& p : pieces)
        length += p.second;
    return length;
}

// One chunk whose data are the given pieces one after another; returns its end.
unsigned char* putChunk(unsigned char* out, const char* type, std::span<const Piece> pieces) {
    // The length field counts the data alone, while the CRC below covers type and data but not the
    // length.
    out = put32(out, static_cast<std::uint32_t>(chunkSize(pieces) - 12));
    unsigned char* typed = out;
    std::memcpy(out, type, 4);
    out += 4;
    for (const auto& [data, n] : pieces) {
        if (n > 0)
            std::memcpy(out, data, n);
        out += n;
    }
    return put32(out, static_cast<std::uint32_t>(crc32_z(crc32(0, nullptr, 0), typed, static_cast<std::size_t>(out - typed))));
}

// The result of one slice, written by the one worker that deflates it. ok starts false, so a slice
// whose deflater could not be set up counts as failed.
struct Slice {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
    uLong adler = 1;
    bool ok = false;
};

void deflateSlice(const unsigned char* all, std::size_t begin, std::size_t end, bool last, int level, Slice& s) {
    z_stream z{};
    // Negative window bits ask for raw deflate without header or trailer, so that slices can be
    // put end to end; encodePng adds one header and one checksum for all.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK)
        return;
    bool ok = true;
    if (begin > 0) {
        // The second slice, for example, begins at byte 262144 and is primed with bytes 229376 to
        // 262143. The first has nothing before it.
        const std::size_t dict = std::min(kWindow, begin);
        ok = deflateSetDictionary(&z, all + begin - dict, static_cast<uInt>(dict)) == Z_OK;
    }
    const std::size_t n = end - begin;
    // A sync flush adds an empty stored block (5 bytes) to what Z_FINISH would give.
    const std::size_t room = deflateBound(&z, static_cast<uLong>(n)) + 16;
    std::unique_ptr<unsigned char[]> buffer = std::make_unique_for_overwrite<unsigned char[]>(room);
    z.next_in = const_cast<Bytef*>(all + begin);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = buffer.get();
    z.avail_out = static_cast<uInt>(room);
    const int rc = ok ? deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH) : Z_STREAM_ERROR;
    // Only the last slice may end the deflate stream; the others must return Z_OK with all input
    // taken, or rows would be missing from the middle.
    ok = ok && (last ? rc == Z_STREAM_END : rc == Z_OK) && z.avail_in == 0;
    s.size = room - z.avail_out;
    deflateEnd(&z);
    // Only what the slice holds stays taken until the file is put together.
    s.bytes = std::make_unique_for_overwrite<unsigned char[]>(s.size);
    std::memcpy(s.bytes.get(), buffer.get(), s.size);
    // Covers the slice's own uncompressed bytes, not the priming window, so that the sums can be
    // combined without counting anything twice.
    s.adler = adler32_z(adler32(0, nullptr, 0), all + begin, n);
    s.ok = ok;
}

}  // namespace

unsigned char filterPngRow(const unsigned char* row, const unsigned char* prev, std::size_t rowBytes, int bpp,
                           unsigned char* out) {
    // A size of 2 x 2 rules no filter out, so all five compete whatever image the row comes from.
    return filterRow(row, prev, rowBytes, bpp, filtersFor(2, 2), out);
}

std::string encodePng(const PngLayout& layout, const PngRowSource& rows, EncodedFile& out, int level) {
    const int w = layout.width, h = layout.height, ch = layout.channels;
    // Sizes of at least 1 also guarantee at least one slice, which the zlib header and checksum
    // need to travel in.
    if (w < 1 || h < 1 || (ch != 1 && ch != 3 && ch != 4) || (layout.bitDepth != 8 && layout.bitDepth != 16))
        return "nothing to encode as png";
    // The filters work on the bytes of whole pixels, whatever the depth.
    const int bpp = ch * (layout.bitDepth / 8);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(bpp);
    // One more byte a row for the filter type: 100 RGB pixels of 8 bits take 300 bytes, and 301
    // here.
    const std::size_t stride = rowBytes + 1;
    const std::size_t total = stride * static_cast<std::size_t>(h);
    // The filtered rows beside the deflated slices, then the slices beside
    // the file (the rows are let go first): at most about twice the rows,
    // asked for before any is taken.
    const std::uint64_t most = std::uint64_t{total} * 2 + (total / kSliceBytes + 1) * 1024;
    const std::string refusal = memoryRefusal("the PNG", most);
    if (!refusal.empty())
        return refusal;
    std::unique_ptr<unsigned char[]> filtered;
    std::vector<Slice> slices;
    try {
        filtered = std::make_unique_for_overwrite<unsigned char[]>(total);
        const unsigned filters = filtersFor(w, h);
        // Bands of rows; each band reads the row above its first itself.
        constexpr int kRowsPerBand = 64;
        // Rounded up: 130 rows make 3 bands, the last holding rows 128 and 129.
        const std::size_t bands = (static_cast<std::size_t>(h) + kRowsPerBand - 1) / kRowsPerBand;
        workers::parallelFor(bands, 1, [&](std::size_t first, std::size_t endBand) {
            // One row more than a band, so that the row above always sits in front and row y0
            // always starts at rowBytes.
            std::vector<unsigned char> raw(rowBytes * (kRowsPerBand + 1));
            for (std::size_t band = first; band < endBand; ++band) {
                const int y0 = static_cast<int>(band) * kRowsPerBand;
                const int y1 = std::min(h, y0 + kRowsPerBand);
                if (y0 > 0)
                    rows(y0 - 1, y1, raw.data());
                else {
                    std::fill(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(rowBytes), 0);
                    rows(0, y1, raw.data() + rowBytes);
                }
                for (int y = y0; y < y1; ++y) {
                    const unsigned char* row = raw.data() + static_cast<std::size_t>(y - y0 + 1) * rowBytes;
                    unsigned char* dst = filtered.get() + static_cast<std::size_t>(y) * stride;
                    dst[0] = filterRow(row, row - rowBytes, rowBytes, bpp, filters, dst + 1);
                }
            }
        });
        // Slices are cut by bytes, not at row ends: 600000 bytes give two of 262144 and one of
        // 75712.
        slices.resize((total + kSliceBytes - 1) / kSliceBytes);
        workers::parallelFor(slices.size(), 1, [&](std::size_t first, std::size_t end) {
            for (std::size_t k = first; k < end; ++k)
                deflateSlice(filtered.get(), k * kSliceBytes, std::min(total, (k + 1) * kSliceBytes),
                             k + 1 == slices.size(), level, slices[k]);
        });
        filtered.reset();
        uLong adler = adler32(0, nullptr, 0);
        for (std::size_t k = 0; k < slices.size(); ++k) {
            if (!slices[k].ok)
                return "zlib could not deflate the png rows";
            const std::size_t begin = k * kSliceBytes;
            const std::size_t n = std::min(total, begin + kSliceBytes) - begin;
            // The order matters: each step appends the next slice's sum, and needs that slice's
            // uncompressed length.
            adler = adler32_combine(adler, slices[k].adler, static_cast<z_off_t>(n));
        }

        // The zlib header as zlib writes it for this level (FLEVEL, FCHECK),
        // in the first slice's IDAT chunk; the Adler-32 of all rows in the last.
        const unsigned flevel = level == Z_DEFAULT_COMPRESSION ? 2 : level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
        unsigned header = (0x78u << 8) | (flevel << 6);
        // Makes the 16-bit header a multiple of 31, as zlib requires. Level 6 gives 0x7880, which
        // leaves 3, so 28 is added and the result is 0x789C.
        header += 31 - header % 31;
        const unsigned char head[2] = {static_cast<unsigned char>(header >> 8), static_cast<unsigned char>(header)};
        unsigned char tail[4];
        put32(tail, static_cast<std::uint32_t>(adler));
        // The pieces point into head, tail and the slice, so they must stay alive until the chunk
        // is written. A lone slice carries both header and checksum.
        auto idat = [&](std::size_t k) {
            return std::array<Piece, 3>{Piece{head, k == 0 ? 2 : 0}, Piece{slices[k].bytes.get(), slices[k].size},
                                        Piece{tail, k + 1 == slices.size() ? 4 : 0}};
        };

        unsigned char ihdr[13];
        put32(ihdr, static_cast<std::uint32_t>(w));
        put32(ihdr + 4, static_cast<std::uint32_t>(h));
        ihdr[8] = static_cast<unsigned char>(layout.bitDepth);
        ihdr[9] = static_cast<unsigned char>(ch == 1 ? 0 : ch == 3 ? 2 : 6);
        ihdr[10] = ihdr[11] = ihdr[12] = 0;
        unsigned char phys[9];
        const bool withPhys = layout.dotsPerMetreX > 0 && layout.dotsPerMetreY > 0;
        put32(phys, static_cast<std::uint32_t>(layout.dotsPerMetreX));
        put32(phys + 4, static_cast<std::uint32_t>(layout.dotsPerMetreY));
        phys[8] = 1;  // per metre

        // Where each slice's chunk starts, so that the workers write them in place.
        std::vector<std::size_t> at(slices.size() + 1);
        const std::array<Piece, 1> ihdrData{Piece{ihdr, 13}}, physData{Piece{phys, 9}};
        // The first IDAT starts at 33, or at 54 with pHYs; each later entry adds one whole chunk,
        // and the final entry is where IEND goes.
        at[0] = 8 + chunkSize(ihdrData) + (withPhys ? chunkSize(physData) : 0);
        for (std::size_t k = 0; k < slices.size(); ++k)
            at[k + 1] = at[k] + chunkSize(idat(k));
        out.size = at.back() + chunkSize({});
        out.data = std::make_unique_for_overwrite<unsigned char[]>(out.size);
        static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        std::memcpy(out.data.get(), signature, 8);
        unsigned char* p = putChunk(out.data.get() + 8, "IHDR", ihdrData);
        if (withPhys)
            putChunk(p, "pHYs", physData);
        workers::parallelFor(slices.size(), 1, [&](std::size_t first, std::size_t end) {
            for (std::size_t k = first; k < end; ++k) {
                putChunk(out.data.get() + at[k], "IDAT", idat(k));
                // Let go only after the copy, since the pieces point at these bytes.
                slices[k].bytes.reset();
            }
        });
        putChunk(out.data.get() + at.back(), "IEND", {});
    } catch (const std::bad_alloc&) {
        // Drops a partly built file, so that a shortage leaves out empty.
        out = {};
        return memoryShortage("the PNG", most);
    }
    return {};
}

}  // namespace quvo
