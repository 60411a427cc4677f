#include "tiff_samples.h"

#include "pixel_limit.h"
#include "plane_fill.h"

#include <tiffio.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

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

// ---- the layout of the first page -------------------------------------------

struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    int colours = 1;  // 1 grey, 3 RGB (the samples read)
};

std::string reason(const ErrorSink& sink, const char* fallback) {
    return sink.first.empty() ? std::string(fallback) : sink.first;
}

// Reads the page into the planes; an empty string when done, else the reason.
std::string readPixels(TIFF* tif, const Layout& l, GreyRowFn grey, PlaneFill& fill, const ErrorSink& sink) {
    const int width = static_cast<int>(l.width);
    const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.colours : 1;
    const std::size_t sampleBytes = l.bits / 8;
    // In a contiguous layout every pixel holds all samples; apart, one each.
    const std::size_t step = l.planar == PLANARCONFIG_SEPARATE ? 1 : l.samples;

    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        // Tiles may overhang the image, but not by more than a lying header
        // would need to make a buffer of one tile larger than the image.
        const std::uint64_t tileArea = std::uint64_t{tw} * th;
        if (tw == 0 || th == 0 || tileArea > std::max<std::uint64_t>(std::uint64_t{4} * l.width * l.height, 1u << 20))
            return "bad tile size " + std::to_string(tw) + " x " + std::to_string(th);
        const tmsize_t tileBytes = TIFFTileSize(tif);
        if (tileBytes <= 0)
            return reason(sink, "bad tile size");
        std::vector<std::vector<unsigned char>> tile(planes, std::vector<unsigned char>(tileBytes));
        std::vector<float> band(static_cast<std::size_t>(th) * l.width);
        const std::size_t tileRow = tw * step * sampleBytes;
        for (std::uint32_t y0 = 0; y0 < l.height; y0 += th) {
            const std::uint32_t rows = std::min(th, l.height - y0);
            for (std::uint32_t x0 = 0; x0 < l.width; x0 += tw) {
                for (int p = 0; p < planes; ++p) {
                    const ttile_t t = TIFFComputeTile(tif, x0, y0, 0, static_cast<std::uint16_t>(p));
                    if (TIFFReadEncodedTile(tif, t, tile[p].data(), tileBytes) < 0)
                        return reason(sink, "a tile cannot be read");
                }
                const int cols = static_cast<int>(std::min(tw, l.width - x0));
                for (std::uint32_t r = 0; r < rows; ++r) {
                    const unsigned char* chan[3];
                    for (int c = 0; c < l.colours; ++c)
                        chan[c] = planes > 1 ? tile[c].data() + r * tileRow
                                             : tile[0].data() + r * tileRow + c * sampleBytes;
                    grey(chan, l.colours, step, cols, band.data() + static_cast<std::size_t>(r) * l.width + x0);
                }
            }
            for (std::uint32_t r = 0; r < rows; ++r) {
                std::memcpy(fill.rowBuffer(), band.data() + static_cast<std::size_t>(r) * l.width,
                            l.width * sizeof(float));
                fill.commitRow();
            }
        }
        return {};
    }

    std::uint32_t rps = l.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
    rps = std::max<std::uint32_t>(1, std::min(rps, l.height));
    const tmsize_t stripBytes = TIFFStripSize(tif);
    if (stripBytes <= 0)
        return reason(sink, "bad strip size");
    const std::size_t rowBytes = static_cast<std::size_t>(l.width) * step * sampleBytes;
    std::vector<std::vector<unsigned char>> strip(planes, std::vector<unsigned char>(stripBytes));
    for (std::uint32_t y0 = 0; y0 < l.height; y0 += rps) {
        const std::uint32_t rows = std::min(rps, l.height - y0);
        for (int p = 0; p < planes; ++p) {
            const tstrip_t s = TIFFComputeStrip(tif, y0, static_cast<std::uint16_t>(p));
            const tmsize_t want = static_cast<tmsize_t>(rows * rowBytes);
            if (s >= TIFFNumberOfStrips(tif) || TIFFReadEncodedStrip(tif, s, strip[p].data(), want) < want)
                return reason(sink, "a strip cannot be read (truncated or corrupt data)");
        }
        for (std::uint32_t r = 0; r < rows; ++r) {
            const unsigned char* chan[3];
            for (int c = 0; c < l.colours; ++c)
                chan[c] = planes > 1 ? strip[c].data() + r * rowBytes
                                     : strip[0].data() + r * rowBytes + c * sampleBytes;
            grey(chan, l.colours, step, width, fill.rowBuffer());
            fill.commitRow();
        }
    }
    return {};
}

TiffOutcome readOpened(TIFF* tif, const std::string& name, const ErrorSink& sink) {
    TiffOutcome out;
    if (!tif) {
        out.error = name + ": not a readable TIFF file: " + reason(sink, "cannot open");
        return out;
    }
    Layout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

    // Eight bits or fewer of unsigned samples: palettes, bilevel and the rest
    // are Qt's reader's, which keeps them in a QImage as they are.
    if (l.format == SAMPLEFORMAT_UINT && l.bits <= 8) {
        out.eightBit = true;
        return out;
    }
    const GreyRowFn grey = greyRowFor(l.format, l.bits);
    if (!grey) {
        out.error = name + ": unsupported TIFF sample format: " + sampleText(l.format, l.bits);
        return out;
    }
    if (l.photometric == PHOTOMETRIC_MINISBLACK && l.samples >= 1) {
        l.colours = 1;
    } else if (l.photometric == PHOTOMETRIC_RGB && l.samples >= 3) {
        l.colours = 3;
    } else {
        out.error = name + ": unsupported TIFF colour type (photometric " + std::to_string(l.photometric) +
                    ", " + std::to_string(l.samples) + " samples per pixel) for " + sampleText(l.format, l.bits) +
                    " samples";
        return out;
    }
    if (l.samples > 16) {
        out.error = name + ": unsupported TIFF with " + std::to_string(l.samples) + " samples per pixel";
        return out;
    }
    if (l.width < 1 || l.height < 1) {
        out.error = name + ": bad TIFF image size " + std::to_string(l.width) + " x " + std::to_string(l.height);
        return out;
    }
    if (!withinPixelLimit(l.width, l.height) || std::uint64_t{l.width} * l.height > INT_MAX) {
        out.error = name + ": image too large: " + pixelLimitText(l.width, l.height);
        return out;
    }
    try {
        PlaneFill fill(static_cast<int>(l.width), static_cast<int>(l.height), ByteMapping::linear);
        const std::string problem = readPixels(tif, l, grey, fill, sink);
        if (!problem.empty()) {
            out.error = name + ": corrupt TIFF file: " + problem;
            return out;
        }
        out.image = fill.finish(name);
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

TiffOutcome readTiffFile(const std::string& path, const std::string& name) {
    ErrorSink sink;
    Options options(sink);
    TiffHandle tif(TIFFOpenExt(path.c_str(), "r", options.opts));
    return readOpened(tif.get(), name, sink);
}

TiffOutcome readTiffData(const void* data, std::size_t size, const std::string& name) {
    ErrorSink sink;
    Options options(sink);
    MemoryFile file{static_cast<const unsigned char*>(data), static_cast<toff_t>(size)};
    TiffHandle tif(TIFFClientOpenExt(name.c_str(), "rm", &file, memRead, memWrite, memSeek, memClose,
                                     memSize, memMap, memUnmap, options.opts));
    return readOpened(tif.get(), name, sink);
}

}  // namespace quvo
