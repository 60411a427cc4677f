#include "tiff_samples.h"

#include "pixel_limit.h"
#include "pixel_size_io.h"
#include "plane_fill.h"
#include "memory_admission.h"
#include "worker_pool.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quvo {

namespace {

// ---- opening, from a path or from memory, with errors kept for the caller --

struct ErrorSink {
    std::string first;
};

int keepError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* sink = static_cast<ErrorSink*>(user);
    if (sink && sink->first.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        sink->first = text;
        (void)module;
    }
    return 1;
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct MemoryFile {
    const unsigned char* data;
    toff_t size;
    toff_t pos = 0;
};

tmsize_t memRead(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (n <= 0 || f->pos >= f->size)
        return 0;
    const toff_t take = std::min<toff_t>(static_cast<toff_t>(n), f->size - f->pos);
    std::memcpy(buf, f->data + f->pos, static_cast<std::size_t>(take));
    f->pos += take;
    return static_cast<tmsize_t>(take);
}
tmsize_t memWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = f->pos;
    else if (whence == SEEK_END)
        base = f->size;
    // Offsets come from the file and may be anything; refuse what wraps.
    if (off > UINT64_MAX - base)
        return static_cast<toff_t>(-1);
    f->pos = base + off;
    return f->pos;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
int memMap(thandle_t, void**, toff_t*) { return 0; }
void memUnmap(thandle_t, void*, toff_t) {}

struct Options {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    explicit Options(ErrorSink& sink) {
        TIFFOpenOptionsSetErrorHandlerExtR(opts, keepError, &sink);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, dropWarning, nullptr);
        // No single block of libtiff's beyond what the largest accepted image
        // of four double samples would need.
        const std::uint64_t cap = maxPixels() * 32;
        TIFFOpenOptionsSetMaxSingleMemAlloc(
            opts, static_cast<tmsize_t>(std::min<std::uint64_t>(cap, INT64_MAX)));
    }
    ~Options() { TIFFOpenOptionsFree(opts); }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
};

struct Closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, Closer>;

// One open handle on the file, with what libtiff refers to kept beside it.
struct Handle {
    ErrorSink sink;
    Options options{sink};
    MemoryFile memory{nullptr, 0};
    TiffHandle tif;
    // A band of a page's samples and of their grey values, kept for the
    // next page the handle reads.
    std::vector<unsigned char> raw;
    std::vector<float> band;
};

// Opens the file once more; every thread that decodes has a handle of its own.
using HandleOpener = std::function<std::unique_ptr<Handle>()>;

std::unique_ptr<Handle> openFile(const std::string& path) {
    auto h = std::make_unique<Handle>();
    // Read, not mapped: several handles read the file at once, and a file
    // cut short under a mapping would end the program.
    h->tif.reset(TIFFOpenExt(path.c_str(), "rmD", h->options.opts));
    return h;
}

std::unique_ptr<Handle> openData(const void* data, std::size_t size, const std::string& name) {
    auto h = std::make_unique<Handle>();
    h->memory = MemoryFile{static_cast<const unsigned char*>(data), static_cast<toff_t>(size)};
    h->tif.reset(TIFFClientOpenExt(name.c_str(), "rmD", &h->memory, memRead, memWrite, memSeek, memClose, memSize,
                                   memMap, memUnmap, h->options.opts));
    return h;
}

// ---- samples to grey --------------------------------------------------------

template <class T>
T load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One row of grey values from the colour planes of a row: chan[c] points at
// the row's first sample of colour c, step is the distance in samples from
// one pixel to the next. Colour is (b + g + r) / 3, in integers for integer
// samples (truncated, as the BMP reader does it).
template <class T>
void greyRow(const unsigned char* const* chan, int colours, std::size_t step, int width, float* out) {
    const std::size_t bytes = step * sizeof(T);
    if (colours == 1 && step == 1) {
        // Grey samples side by side: a plain loop the compiler can widen;
        // 16-bit ones eight at a time where the instructions allow.
        const unsigned char* p = chan[0];
        int x0 = 0;
#if defined(__SSE2__)
        if constexpr (std::is_same_v<T, std::uint16_t>) {
            const __m128i zero = _mm_setzero_si128();
            for (; x0 + 8 <= width; x0 += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + static_cast<std::size_t>(x0) * 2));
                _mm_storeu_ps(out + x0, _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)));
                _mm_storeu_ps(out + x0 + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero)));
            }
        }
#endif
        for (int x = x0; x < width; ++x)
            out[x] = static_cast<float>(load<T>(p + static_cast<std::size_t>(x) * sizeof(T)));
        return;
    }
    if (colours == 1) {
        const unsigned char* p = chan[0];
        for (int x = 0; x < width; ++x, p += bytes)
            out[x] = static_cast<float>(load<T>(p));
        return;
    }
    const unsigned char* r = chan[0];
    const unsigned char* g = chan[1];
    const unsigned char* b = chan[2];
    for (int x = 0; x < width; ++x, r += bytes, g += bytes, b += bytes) {
        if constexpr (std::is_integral_v<T>) {
            const std::int64_t sum = static_cast<std::int64_t>(load<T>(b)) + load<T>(g) + load<T>(r);
            out[x] = static_cast<float>(sum / 3);
        } else {
            const double sum = static_cast<double>(load<T>(b)) + load<T>(g) + load<T>(r);
            out[x] = static_cast<float>(sum / 3.0);
        }
    }
}

using GreyRowFn = void (*)(const unsigned char* const*, int, std::size_t, int, float*);

GreyRowFn greyRowFor(std::uint16_t format, std::uint16_t bits) {
    if (format == SAMPLEFORMAT_UINT) {
        if (bits == 16) return greyRow<std::uint16_t>;
        if (bits == 32) return greyRow<std::uint32_t>;
    } else if (format == SAMPLEFORMAT_INT) {
        if (bits == 8) return greyRow<std::int8_t>;
        if (bits == 16) return greyRow<std::int16_t>;
        if (bits == 32) return greyRow<std::int32_t>;
    } else if (format == SAMPLEFORMAT_IEEEFP) {
        if (bits == 32) return greyRow<float>;
        if (bits == 64) return greyRow<double>;
    }
    return nullptr;
}

std::string sampleText(std::uint16_t format, std::uint16_t bits) {
    const char* kind = format == SAMPLEFORMAT_UINT     ? "unsigned integer"
                       : format == SAMPLEFORMAT_INT    ? "signed integer"
                       : format == SAMPLEFORMAT_IEEEFP ? "floating-point"
                                                       : "unknown-format";
    return std::to_string(bits) + "-bit " + kind;
}

// Samples of eight bits or fewer: grey expanded to 0..255 (white is 0 in a
// MinIsWhite file), palettes through their colour map, RGB by the grey rule
// on the expanded samples.
struct LowDepth {
    std::uint16_t bits = 8;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    float palette[256] = {};  // grey of each index; black past the map
};

unsigned sampleAt(const unsigned char* row, std::size_t index, unsigned bits) {
    if (bits == 8)
        return row[index];
    const std::size_t bit = index * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// Columns x0 .. x1 - 1 of a row; chan[c] is the start of the row of colour
// c's samples (for interleaved samples all the same row, first at c), step
// the samples from one pixel to the next.
void lowRow(const LowDepth& d, const unsigned char* const* chan, int colours, bool interleaved, std::size_t step,
            int x0, int x1, float* out) {
    const unsigned max = (1u << d.bits) - 1;
    const unsigned scale = 255 / max;
    for (int x = x0; x < x1; ++x) {
        const std::size_t at = static_cast<std::size_t>(x) * step;
        if (d.photometric == PHOTOMETRIC_PALETTE) {
            *out++ = d.palette[sampleAt(chan[0], at, d.bits)];
        } else if (colours == 1) {
            const unsigned v = sampleAt(chan[0], at, d.bits);
            *out++ = static_cast<float>((d.photometric == PHOTOMETRIC_MINISWHITE ? max - v : v) * scale);
        } else {
            unsigned sum = 0;
            for (int c = 0; c < 3; ++c)
                sum += sampleAt(chan[c], at + (interleaved ? c : 0), d.bits) * scale;
            *out++ = static_cast<float>(sum / 3);
        }
    }
}

// ---- the layout of the first page -------------------------------------------

struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    int colours = 1;  // 1 grey, 3 RGB (the samples read)
    bool tiled = false;
    std::uint32_t tileWidth = 0, tileHeight = 0;  // tiled
    std::uint32_t rowsPerStrip = 0;               // in strips
    bool operator==(const Layout&) const = default;
};

std::string reason(const ErrorSink& sink, const char* fallback) {
    return sink.first.empty() ? std::string(fallback) : sink.first;
}

// The layout of the first page as the handle sees it.
Layout layoutOf(TIFF* tif) {
    Layout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (l.photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && l.bits == 8) {
        // The JPEG codec gives RGB samples when asked.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        l.photometric = PHOTOMETRIC_RGB;
    }
    l.colours = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    l.tiled = TIFFIsTiled(tif) != 0;
    if (l.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &l.tileHeight);
    } else {
        std::uint32_t rps = l.height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        l.rowsPerStrip = std::max<std::uint32_t>(1, std::min(rps, l.height));
    }
    return l;
}

// Rows of grey values a row of tiles is turned into before it is handed on.
std::uint32_t bandRows(const Layout& l) { return std::min(l.tileHeight, l.height); }

// The most bytes a strip or tile of `stored` bytes can decode to, for the
// codecs whose output is bounded by their input; 0 for the others.
std::uint64_t mostDecoded(std::uint16_t compression, std::uint64_t stored) {
    const auto times = [](std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX / b ? UINT64_MAX : a * b; };
    switch (compression) {
    case COMPRESSION_PACKBITS:
        return times(stored, 64);  // two bytes repeat one up to 128 times
    case COMPRESSION_LZW:
        // A code takes at least 9 bits and stands for at most 4096 bytes.
        return times(stored * 8 / 9 + 1, 4096);
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
        return times(stored, kDeflateRatio) + 64;
    default:
        return 0;
    }
}

// The strip or tile offsets and byte counts, two 64-bit numbers each, that
// libtiff reads into a handle on their first use (libtiff may have cut one
// large uncompressed strip into many). The handles are opened with that
// loading deferred ("D"), so that these are asked for from the directory's
// count before a handle reads them.
std::uint64_t strileBytes(TIFF* tif) { return std::uint64_t{TIFFNumberOfStrips(tif)} * 2 * sizeof(std::uint64_t); }

// The first handle's arrays, asked before damageOf reads them, so that a page
// of millions of strips is refused before it is looked at.
std::string strileRefusal(TIFF* tif, const std::string& name) { return memoryRefusal(name, strileBytes(tif)); }

// What libtiff keeps of its own for a handle (its directory, its codec's
// state, its read buffer), beside the strile arrays.
constexpr std::uint64_t kHandleState = 256 << 10;

// The handles' part of a read, one a source that decodes and the first:
// their strile arrays and libtiff's state.
std::uint64_t handleBytes(TIFF* tif, int sources) {
    return (strileBytes(tif) + kHandleState) * (static_cast<std::uint64_t>(sources) + 1);
}

// Why the page's tiles or strips cannot be what the file holds, or empty.
// Looks at the tags and the file's size only, so that a header that lies
// about a tile or strip is refused as a damaged file before any buffer or
// plane is asked for.
std::string damageOf(TIFF* tif, const Layout& l) {
    if (l.tiled) {
        // Tiles may overhang the image, but not by more than a lying header
        // would need to make a buffer of one tile larger than the image.
        const std::uint64_t tileArea = std::uint64_t{l.tileWidth} * l.tileHeight;
        if (l.tileWidth == 0 || l.tileHeight == 0 ||
            tileArea > std::max<std::uint64_t>(std::uint64_t{4} * l.width * l.height, 1u << 20))
            return "corrupt TIFF file: bad tile size " + std::to_string(l.tileWidth) + " x " +
                   std::to_string(l.tileHeight);
    }
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const std::uint64_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    const std::uint32_t groups = TIFFNumberOfStrips(tif);
    const std::uint64_t fullGroup = l.tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    const std::uint32_t stripsPerPlane = l.tiled ? 1 : (l.height + l.rowsPerStrip - 1) / l.rowsPerStrip;
    for (std::uint32_t g = 0; g < groups; ++g) {
        int err = 0;
        const std::uint64_t at = TIFFGetStrileOffsetWithErr(tif, g, &err);
        const std::uint64_t bytes = err ? 0 : TIFFGetStrileByteCountWithErr(tif, g, &err);
        if (err || bytes == 0)
            continue;
        if (at > fileSize || bytes > fileSize - at)
            return "truncated TIFF file";
        // What the strip or tile decodes to: the last strip of a plane may
        // hold fewer rows.
        std::uint64_t need = fullGroup;
        if (!l.tiled) {
            const std::uint32_t y0 = g % stripsPerPlane * l.rowsPerStrip;
            if (l.height - y0 < l.rowsPerStrip)
                need = TIFFVStripSize64(tif, l.height - y0);
        }
        // libtiff reads an uncompressed strip or tile whole from its offset,
        // whatever its byte count says.
        const std::uint64_t most = compression == COMPRESSION_NONE ? fileSize - at : mostDecoded(compression, bytes);
        if (most != 0 && need > most)
            return "truncated TIFF file";
    }
    return {};
}

// What one TiffRows holds: a strip or a tile a plane, and a row of tiles
// as grey values.
std::uint64_t rowsBufferBytes(TIFF* tif, const Layout& l) {
    const tmsize_t group = l.tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    return static_cast<std::uint64_t>(std::max<tmsize_t>(group, 0)) *
               (l.planar == PLANARCONFIG_SEPARATE ? l.colours : 1) +
           (l.tiled ? std::uint64_t{bandRows(l)} * l.width * sizeof(float) : 0);
}

// The rows of the page from one handle, a strip or a row of tiles at a time.
class TiffRows : public RowSource {
public:
    TiffRows(std::unique_ptr<Handle> handle, const Layout& l, GreyRowFn grey, const LowDepth* low)
        : h_(std::move(handle)),
          l_(l),
          grey_(grey),
          low_(low),
          planes_(l.planar == PLANARCONFIG_SEPARATE ? l.colours : 1),
          sampleBytes_(l.bits / 8),
          step_(l.planar == PLANARCONFIG_SEPARATE ? 1 : l.samples) {}

    // Checks the sizes and makes the buffers; an empty string when fine.
    std::string prepare() {
        TIFF* tif = h_->tif.get();
        if (l_.tiled) {
            const tmsize_t tileBytes = TIFFTileSize(tif);
            if (tileBytes <= 0)
                return reason(h_->sink, "bad tile size");
            buffers_.assign(planes_, std::vector<unsigned char>(tileBytes));
            band_.resize(static_cast<std::size_t>(bandRows(l_)) * l_.width);
        } else {
            const tmsize_t stripBytes = TIFFStripSize(tif);
            if (stripBytes <= 0)
                return reason(h_->sink, "bad strip size");
            buffers_.assign(planes_, std::vector<unsigned char>(stripBytes));
        }
        return {};
    }

    int groupRows() const { return static_cast<int>(l_.tiled ? l_.tileHeight : l_.rowsPerStrip); }

    // The handle, for the next page.
    std::unique_ptr<Handle> release() { return std::move(h_); }

    std::string load(int group) override {
        TIFF* tif = h_->tif.get();
        // Each group's own complaint, not one left over from another.
        h_->sink.first.clear();
        const std::uint32_t y0 = static_cast<std::uint32_t>(group) * static_cast<std::uint32_t>(groupRows());
        const std::uint32_t rows = std::min<std::uint32_t>(groupRows(), l_.height - y0);
        if (!l_.tiled) {
            const tmsize_t want = static_cast<tmsize_t>(rows * rowBytes());
            for (int p = 0; p < planes_; ++p) {
                const tstrip_t s = TIFFComputeStrip(tif, y0, static_cast<std::uint16_t>(p));
                if (s >= TIFFNumberOfStrips(tif) || TIFFReadEncodedStrip(tif, s, buffers_[p].data(), want) < want)
                    return reason(h_->sink, "a strip cannot be read (truncated or corrupt data)");
            }
            return {};
        }
        const std::uint32_t tw = l_.tileWidth;
        const std::size_t tileRow = tw * step_ * sampleBytes_;
        const tmsize_t tileBytes = static_cast<tmsize_t>(buffers_[0].size());
        for (std::uint32_t x0 = 0; x0 < l_.width; x0 += tw) {
            for (int p = 0; p < planes_; ++p) {
                const ttile_t t = TIFFComputeTile(tif, x0, y0, 0, static_cast<std::uint16_t>(p));
                if (TIFFReadEncodedTile(tif, t, buffers_[p].data(), tileBytes) < 0)
                    return reason(h_->sink, "a tile cannot be read");
            }
            const int cols = static_cast<int>(std::min(tw, l_.width - x0));
            const std::size_t lowTileRow = (static_cast<std::size_t>(tw) * step_ * l_.bits + 7) / 8;
            for (std::uint32_t r = 0; r < rows; ++r) {
                if (low_) {
                    const unsigned char* chan[3];
                    for (int c = 0; c < l_.colours; ++c)
                        chan[c] = buffers_[planes_ > 1 ? c : 0].data() + r * lowTileRow;
                    lowRow(*low_, chan, l_.colours, planes_ == 1, step_, 0, cols,
                           band_.data() + static_cast<std::size_t>(r) * l_.width + x0);
                    continue;
                }
                const unsigned char* chan[3];
                for (int c = 0; c < l_.colours; ++c)
                    chan[c] = planes_ > 1 ? buffers_[c].data() + r * tileRow
                                          : buffers_[0].data() + r * tileRow + c * sampleBytes_;
                grey_(chan, l_.colours, step_, cols, band_.data() + static_cast<std::size_t>(r) * l_.width + x0);
            }
        }
        return {};
    }

    void row(int r, int x0, int x1, float* out) const override {
        const std::size_t at = static_cast<std::size_t>(r);
        if (l_.tiled) {
            std::memcpy(out, band_.data() + at * l_.width + x0, static_cast<std::size_t>(x1 - x0) * sizeof(float));
            return;
        }
        if (low_) {
            const unsigned char* chan[3];
            for (int c = 0; c < l_.colours; ++c)
                chan[c] = buffers_[planes_ > 1 ? c : 0].data() + at * rowBytes();
            lowRow(*low_, chan, l_.colours, planes_ == 1, step_, x0, x1, out);
            return;
        }
        const std::size_t skip = static_cast<std::size_t>(x0) * step_ * sampleBytes_;
        const unsigned char* chan[3];
        for (int c = 0; c < l_.colours; ++c)
            chan[c] = planes_ > 1 ? buffers_[c].data() + at * rowBytes() + skip
                                  : buffers_[0].data() + at * rowBytes() + skip + c * sampleBytes_;
        grey_(chan, l_.colours, step_, x1 - x0, out);
    }

private:
    std::size_t rowBytes() const { return (static_cast<std::size_t>(l_.width) * step_ * l_.bits + 7) / 8; }

    std::unique_ptr<Handle> h_;
    Layout l_;
    GreyRowFn grey_;
    const LowDepth* low_;  // for samples of eight bits or fewer
    int planes_;
    std::size_t sampleBytes_;
    std::size_t step_;  // samples from one pixel to the next within a plane
    std::vector<std::vector<unsigned char>> buffers_;  // a strip or a tile, per plane
    std::vector<float> band_;                          // a row of tiles as grey values
};

// The page as libtiff's RGBA conversion gives it, one thread; the alpha the
// conversion keeps plays no part.
FileOutcome readConverted(TIFF* tif, const Layout& l, const std::string& name) {
    FileOutcome out;
    if (l.width < 1 || l.height < 1) {
        out.error = name + ": bad TIFF image size " + std::to_string(l.width) + " x " + std::to_string(l.height);
        return out;
    }
    out.error = sizeRefusal(name, l.width, l.height);
    if (out.error.empty())
        out.error = strileRefusal(tif, name);
    if (out.error.empty()) {
        const std::string damage = damageOf(tif, l);
        if (!damage.empty())
            out.error = name + ": " + damage;
    }
    if (!out.error.empty())
        return out;
    const std::uint64_t pixels = std::uint64_t{l.width} * l.height;
    out.error = admissionRefusal(name, l.width, l.height, pixels * 4 + handleBytes(tif, 1));
    if (!out.error.empty())
        return out;
    try {
        std::vector<std::uint32_t> raster(static_cast<std::size_t>(pixels));
        if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, raster.data(), ORIENTATION_TOPLEFT, 1)) {
            out.error = name + ": corrupt TIFF file: the image cannot be converted";
            return out;
        }
        PlaneFill fill(static_cast<int>(l.width), static_cast<int>(l.height), ByteMapping::asStored);
        for (std::uint32_t y = 0; y < l.height; ++y) {
            const std::uint32_t* in = raster.data() + static_cast<std::size_t>(y) * l.width;
            float* grey = fill.rowBuffer();
            for (std::uint32_t x = 0; x < l.width; ++x)
                grey[x] = static_cast<float>((TIFFGetB(in[x]) + TIFFGetG(in[x]) + TIFFGetR(in[x])) / 3);
            fill.commitRow();
        }
        out.image = fill.finish(name);
        out.error.clear();
    } catch (const std::bad_alloc&) {
        out.error = outOfMemoryText(name, l.width, l.height);
    }
    return out;
}

// How a page is read: its layout as the rows take it, and the conversion of
// its samples to grey.
struct PagePlan {
    Layout l;
    Layout asOpened;  // what every other handle must find
    std::optional<LowDepth> low;
    GreyRowFn grey = nullptr;
    bool converted = false;  // through libtiff's RGBA conversion
};

// Reads the tags of the page the handle is on and checks them against the
// file; an empty string when its rows can be read (or it is one for the
// RGBA conversion), else "NAME: reason".
std::string planPage(TIFF* tif, const std::string& name, PagePlan& plan) {
    Layout& l = plan.l;
    l = layoutOf(tif);
    plan.asOpened = l;
    std::optional<LowDepth>& low = plan.low;

    // Eight bits or fewer of unsigned samples: grey, bilevel, palettes and RGB.
    if (l.format == SAMPLEFORMAT_UINT && (l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8)) {
        low.emplace();
        low->bits = l.bits;
        low->photometric = l.photometric;
        if (l.photometric == PHOTOMETRIC_MINISWHITE) {
            l.photometric = PHOTOMETRIC_MINISBLACK;
        } else if (l.photometric == PHOTOMETRIC_PALETTE) {
            std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
            if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
                return name + ": corrupt TIFF file: a palette image without a colour map";
            const int count = 1 << l.bits;
            // Colour maps hold 16-bit colours; some writers put 8-bit ones.
            bool eight = true;
            for (int i = 0; i < count; ++i)
                eight = eight && red[i] < 256 && green[i] < 256 && blue[i] < 256;
            const unsigned div = eight ? 1 : 257;
            for (int i = 0; i < count; ++i)
                low->palette[i] = static_cast<float>((blue[i] / div + green[i] / div + red[i] / div) / 3);
            l.photometric = PHOTOMETRIC_MINISBLACK;
            l.colours = 1;
        }
    }
    plan.grey = low ? greyRow<std::uint8_t> : greyRowFor(l.format, l.bits);
    if (!plan.grey)
        return name + ": unsupported TIFF sample format: " + sampleText(l.format, l.bits);
    // Other colour spaces of 8-bit samples (YCbCr, CMYK, CIE L*a*b* and the
    // like) through libtiff's conversion to RGB.
    char refusal[1024] = {};  // where libtiff says why it cannot convert
    if (low && l.bits == 8 && l.photometric != PHOTOMETRIC_MINISBLACK && l.photometric != PHOTOMETRIC_RGB &&
        TIFFRGBAImageOK(tif, refusal)) {
        plan.converted = true;
        return {};
    }
    if (!(l.photometric == PHOTOMETRIC_MINISBLACK && l.samples >= 1) &&
        !(l.photometric == PHOTOMETRIC_RGB && l.samples >= 3))
        return name + ": unsupported TIFF colour type (photometric " + std::to_string(l.photometric) + ", " +
               std::to_string(l.samples) + " samples per pixel) for " + sampleText(l.format, l.bits) + " samples";
    if (l.samples > 16)
        return name + ": unsupported TIFF with " + std::to_string(l.samples) + " samples per pixel";
    if (l.width < 1 || l.height < 1)
        return name + ": bad TIFF image size " + std::to_string(l.width) + " x " + std::to_string(l.height);
    if (std::string why = sizeRefusal(name, l.width, l.height); !why.empty())
        return why;
    if (std::string why = strileRefusal(tif, name); !why.empty())
        return why;
    if (std::string damage = damageOf(tif, l); !damage.empty())
        return name + ": " + damage;
    return {};
}

FileOutcome readOpened(const HandleOpener& open, const std::string& name) {
    FileOutcome out;
    std::unique_ptr<Handle> first = open();
    if (!first->tif) {
        out.error = name + ": not a readable TIFF file: " + reason(first->sink, "cannot open");
        return out;
    }
    PagePlan plan;
    out.error = planPage(first->tif.get(), name, plan);
    if (!out.error.empty())
        return out;
    const Layout& l = plan.l;
    const Layout& asOpened = plan.asOpened;
    const std::optional<LowDepth>& low = plan.low;
    const GreyRowFn grey = plan.grey;
    if (plan.converted)
        return readConverted(first->tif.get(), l, name);
    {
        TIFF* tif = first->tif.get();
        // Buffers of the sources that decode at once: one for a page of few
        // strips (a single strip as large as the page), one a worker else.
        const int sources = PlaneFill::sourcesFor(static_cast<int>(l.height),
                                                  static_cast<int>(l.tiled ? l.tileHeight : l.rowsPerStrip));
        out.error = admissionRefusal(name, l.width, l.height,
                                     rowsBufferBytes(tif, l) * static_cast<std::uint64_t>(sources) +
                                         handleBytes(tif, sources));
        if (!out.error.empty())
            return out;
    }
    const LowDepth* lowDepth = low ? &*low : nullptr;
    try {
        auto rows = std::make_unique<TiffRows>(std::move(first), l, grey, lowDepth);
        std::string problem = rows->prepare();
        if (problem.empty()) {
            const int groupRows = rows->groupRows();
            PlaneFill fill(static_cast<int>(l.width), static_cast<int>(l.height),
                           low ? ByteMapping::asStored : ByteMapping::linear);
            if (l.bits == 16 && l.format == SAMPLEFORMAT_UINT)
                fill.setSourceDepth(SampleDepth::bits16);
            // The first handle serves the first thread; the others open the
            // file again and must find the same page in it.
            problem = fill.fillGroups(groupRows, [&](std::string& why) -> std::unique_ptr<RowSource> {
                if (rows)
                    return std::move(rows);
                std::unique_ptr<Handle> more = open();
                if (!more->tif || !(layoutOf(more->tif.get()) == asOpened)) {
                    why = "the file changed while it was read";
                    return nullptr;
                }
                auto next = std::make_unique<TiffRows>(std::move(more), l, grey, lowDepth);
                why = next->prepare();
                if (!why.empty())
                    return nullptr;
                return next;
            });
            if (problem.empty()) {
                out.image = fill.finish(name);
                // Unsigned samples deeper than a byte reach their type's largest value at white.
                if (l.format == SAMPLEFORMAT_UINT && l.bits > 8 && l.bits <= 32)
                    out.white = static_cast<double>((std::uint64_t{1} << l.bits) - 1);
            }
        }
        if (!problem.empty())
            out.error = name + ": corrupt TIFF file: " + problem;
    } catch (const std::bad_alloc&) {
        out.error = outOfMemoryText(name, l.width, l.height);
    }
    return out;
}

}  // namespace

bool looksLikeTiff(const void* data, std::size_t size) {
    if (size < 4)
        return false;
    const auto* b = static_cast<const unsigned char*>(data);
    return (b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
           (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43));
}

FileOutcome readTiffFile(const std::string& path, const std::string& name) {
    return readOpened([&path] { return openFile(path); }, name);
}

FileOutcome readTiffData(const void* data, std::size_t size, const std::string& name) {
    return readOpened([&] { return openData(data, size, name); }, name);
}

namespace {

// The pages that are frames, those of the first page's size and samples,
// and where each one's directory starts: the chain is walked once, and a
// page is reached again straight from its offset. A page whose tags cannot
// be read ends the list, as the end of the chain does.
std::string framePages(Handle& h, const std::string& name, std::vector<std::uint64_t>& offsets) {
    if (!h.tif)
        return name + ": not a readable TIFF file: " + reason(h.sink, "cannot open");
    TIFF* tif = h.tif.get();
    const Layout first = layoutOf(tif);
    int page = 0;
    do {
        const Layout l = page == 0 ? first : layoutOf(tif);
        if (l.width == first.width && l.height == first.height && l.bits == first.bits &&
            l.samples == first.samples && l.format == first.format && l.photometric == first.photometric)
            offsets.push_back(TIFFCurrentDirOffset(tif));
        ++page;
        // libtiff refuses a chain of directories that comes back on itself.
    } while (page < 1 << 20 && TIFFReadDirectory(tif) == 1);
    return {};
}


}  // namespace

namespace {

// Uncompressed grey strips in the machine's byte order are read a band of
// rows at a time from their place in the file into a buffer that stays in
// the cache, and made grey from there, with no copy of a whole strip. False
// when the page is not of that kind; else problem says what failed, if
// anything.
bool plainStrips(TIFF* tif, const PagePlan& plan) {
    const Layout& l = plan.l;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    return !l.tiled && compression == COMPRESSION_NONE && !plan.low && l.samples == 1 && l.colours == 1 &&
           l.bits % 8 == 0 && !TIFFIsByteSwapped(tif);
}

bool readPlainStrips(Handle& h, const PagePlan& plan, float* out, std::string& problem) {
    TIFF* tif = h.tif.get();
    const Layout& l = plan.l;
    if (!plainStrips(tif, plan))
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(l.width) * (l.bits / 8);
    const std::size_t stride = columnBandStride(l.width);
    std::vector<unsigned char>& raw = h.raw;
    std::vector<float>& band = h.band;
    raw.resize(rowBytes * kColumnBandRows);
    band.resize(stride * kColumnBandRows);
    thandle_t file = TIFFClientdata(tif);
    const std::uint64_t fileSize = TIFFGetSizeProc(tif)(file);
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    const char* const cut = "a strip cannot be read (truncated or corrupt data)";
    for (std::uint32_t y0 = 0; y0 < l.height; y0 += kColumnBandRows) {
        const std::uint32_t n = std::min<std::uint32_t>(kColumnBandRows, l.height - y0);
        // The band's rows, from as many strips as they lie in.
        for (std::uint32_t r = 0; r < n;) {
            const std::uint32_t y = y0 + r;
            const std::uint32_t s = y / l.rowsPerStrip;
            int err = 0;
            const std::uint64_t at = s < strips ? TIFFGetStrileOffsetWithErr(tif, s, &err) : 0;
            const std::uint32_t rows = std::min(n - r, (s + 1) * l.rowsPerStrip - y);
            const std::uint64_t from = at + std::uint64_t{y - s * l.rowsPerStrip} * rowBytes;
            const std::size_t bytes = rows * rowBytes;
            if (s >= strips || err || at == 0 || from > fileSize || bytes > fileSize - from ||
                TIFFGetSeekProc(tif)(file, from, SEEK_SET) != from ||
                TIFFGetReadProc(tif)(file, raw.data() + r * rowBytes, static_cast<tmsize_t>(bytes)) !=
                    static_cast<tmsize_t>(bytes)) {
                problem = cut;
                return true;
            }
            r += rows;
        }
        for (std::uint32_t r = 0; r < n; ++r) {
            const unsigned char* chan[1] = {raw.data() + r * rowBytes};
            plan.grey(chan, 1, 1, static_cast<int>(l.width), band.data() + r * stride);
        }
        rowsToColumns(band.data(), stride, static_cast<int>(n), static_cast<int>(l.width), l.height,
                      static_cast<int>(y0), out);
    }
    return true;
}

}  // namespace

struct TiffFrameFile::Handles {
    HandleOpener open;
    std::mutex lock;
    std::vector<std::unique_ptr<Handle>> idle;  // open, on any page

    // A handle of the file on the page whose directory is at offset; null,
    // with the reason in error, when there is none.
    std::unique_ptr<Handle> borrow(std::uint64_t offset, const std::string& name, std::string& error) {
        std::unique_ptr<Handle> h;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!idle.empty()) {
                h = std::move(idle.back());
                idle.pop_back();
            }
        }
        if (!h)
            h = open();
        if (!h->tif) {
            error = name + ": not a readable TIFF file: " + reason(h->sink, "cannot open");
            return nullptr;
        }
        h->sink.first.clear();
        if (!TIFFSetSubDirectory(h->tif.get(), offset)) {
            error = name + ": corrupt TIFF file: " + reason(h->sink, "a page's directory cannot be read again");
            return nullptr;
        }
        return h;
    }
    void giveBack(std::unique_ptr<Handle> h) {
        std::lock_guard<std::mutex> hold(lock);
        idle.push_back(std::move(h));
    }
};

TiffFrameFile::TiffFrameFile(std::string name) : name_(std::move(name)), handles_(std::make_unique<Handles>()) {}
TiffFrameFile::~TiffFrameFile() = default;

std::unique_ptr<TiffFrameFile> TiffFrameFile::open(const std::string& path, const std::string& name,
                                                   std::string& error) {
    auto file = std::unique_ptr<TiffFrameFile>(new TiffFrameFile(name));
    file->handles_->open = [path] { return openFile(path); };
    error = file->start();
    return error.empty() ? std::move(file) : nullptr;
}

std::unique_ptr<TiffFrameFile> TiffFrameFile::openData(const void* data, std::size_t size, const std::string& name,
                                                       std::string& error) {
    auto file = std::unique_ptr<TiffFrameFile>(new TiffFrameFile(name));
    file->handles_->open = [=] { return quvo::openData(data, size, name); };
    error = file->start();
    return error.empty() ? std::move(file) : nullptr;
}

std::string TiffFrameFile::start() {
    std::unique_ptr<Handle> h = handles_->open();
    if (std::string why = framePages(*h, name_, offsets_); !why.empty())
        return why;
    // The first frame's tags say what every frame is; they are checked
    // against the file here, so that a file whose first page cannot be read
    // is refused when it is opened.
    if (!TIFFSetSubDirectory(h->tif.get(), offsets_[0]))
        return name_ + ": corrupt TIFF file: " + reason(h->sink, "the first page cannot be read");
    PagePlan plan;
    if (std::string why = planPage(h->tif.get(), name_, plan); !why.empty())
        return why;
    width_ = static_cast<int>(plan.l.width);
    height_ = static_cast<int>(plan.l.height);
    if (width_ < 1 || height_ < 1)
        return name_ + ": bad TIFF image size " + std::to_string(plan.l.width) + " x " + std::to_string(plan.l.height);
    // As readOpened makes a page's planes.
    mapping_ = plan.low ? ByteMapping::asStored : ByteMapping::linear;
    depth_ = plan.low                                                               ? SampleDepth::bits8
             : plan.l.bits == 16 && plan.l.format == SAMPLEFORMAT_UINT ? SampleDepth::bits16
                                                                                    : SampleDepth::float32;
    pixelSize_ = tiffPixelSize(h->tif.get());
    // What readValues holds beside its output: a handle, a band of grey rows
    // on their way to the columns, and the samples read (a band of them for
    // plain strips, else a strip or a tile a plane).
    {
        TIFF* tif = h->tif.get();
        const std::uint64_t band = columnBandStride(plan.l.width) * kColumnBandRows * sizeof(float);
        const std::uint64_t samples = plainStrips(tif, plan)
                                          ? std::uint64_t{plan.l.width} * (plan.l.bits / 8) * kColumnBandRows
                                          : rowsBufferBytes(tif, plan.l);
        valuesScratch_ = kHandleState + strileBytes(tif) + band + samples;
    }
    handles_->giveBack(std::move(h));
    return {};
}

FileOutcome TiffFrameFile::read(int frame) {
    const std::uint64_t offset = offsets_[static_cast<std::size_t>(frame)];
    const HandleOpener& open = handles_->open;
    return readOpened(
        [&open, offset] {
            std::unique_ptr<Handle> h = open();
            if (h->tif && !TIFFSetSubDirectory(h->tif.get(), offset))
                h->tif.reset();
            return h;
        },
        name_);
}

// The page's rows decoded a strip or a row of tiles at a time and turned to
// grey by the rules of readOpened, sixteen rows at a time into their columns.
PageValues TiffFrameFile::readValues(int frame, float* out, std::string& error) {
    std::unique_ptr<Handle> h = handles_->borrow(offsets_[static_cast<std::size_t>(frame)], name_, error);
    if (!h)
        return PageValues::failed;
    PagePlan plan;
    error = planPage(h->tif.get(), name_, plan);
    if (!error.empty())
        return PageValues::failed;
    if (plan.converted) {
        handles_->giveBack(std::move(h));
        return PageValues::needsPlanes;
    }
    const Layout& l = plan.l;
    if (l.width != static_cast<std::uint32_t>(width_) || l.height != static_cast<std::uint32_t>(height_)) {
        error = name_ + ": a page is not of the first one's size";
        return PageValues::failed;
    }
    try {
        std::string problem;
        if (readPlainStrips(*h, plan, out, problem)) {
            if (!problem.empty()) {
                error = name_ + ": corrupt TIFF file: " + problem;
                return PageValues::failed;
            }
            handles_->giveBack(std::move(h));
            return PageValues::read;
        }
        TiffRows rows(std::move(h), l, plan.grey, plan.low ? &*plan.low : nullptr);
        problem = rows.prepare();
        const std::size_t stride = columnBandStride(l.width);
        std::vector<float> band(stride * kColumnBandRows);
        const int groupRows = rows.groupRows();
        const std::size_t hgt = static_cast<std::size_t>(height_);
        int bandTop = 0, inBand = 0;
        for (int y0 = 0; problem.empty() && y0 < height_; y0 += groupRows) {
            problem = rows.load(y0 / groupRows);
            const int inGroup = std::min(groupRows, height_ - y0);
            for (int r = 0; problem.empty() && r < inGroup; ++r) {
                rows.row(r, 0, width_, band.data() + static_cast<std::size_t>(inBand) * stride);
                if (++inBand == kColumnBandRows || y0 + r + 1 == height_) {
                    rowsToColumns(band.data(), stride, inBand, width_, hgt, bandTop, out);
                    bandTop += inBand;
                    inBand = 0;
                }
            }
        }
        if (!problem.empty()) {
            error = name_ + ": corrupt TIFF file: " + problem;
            return PageValues::failed;
        }
        handles_->giveBack(rows.release());
    } catch (const std::bad_alloc&) {
        error = outOfMemoryText(name_, l.width, l.height);
        return PageValues::failed;
    }
    return PageValues::read;
}

PixelSize readTiffPixelSizeFile(const std::string& path) {
    const auto h = openFile(path);
    return h->tif ? tiffPixelSize(h->tif.get()) : PixelSize{};
}

PixelSize readTiffPixelSizeData(const void* data, std::size_t size) {
    const auto h = openData(data, size, "memory");
    return h->tif ? tiffPixelSize(h->tif.get()) : PixelSize{};
}

}  // namespace quvo
