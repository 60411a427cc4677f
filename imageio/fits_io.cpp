#include "fits_io.h"

#include "value_samples.h"

#include "cfile.h"
#include "file_names.h"
#include "image_export.h"
#include "memory_admission.h"
#include "plane_fill.h"

#include <fitsio.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace quvo {

namespace {

std::string fitsError(int status) {
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    // cfitsio keeps a stack of messages per thread; it is cleared so that
    // the next file starts without this one's.
    fits_clear_errmsg();
    return text;
}

struct FitsCloser {
    void operator()(fitsfile* f) const {
        int status = 0;
        fits_close_file(f, &status);
    }
};
using FitsFile = std::unique_ptr<fitsfile, FitsCloser>;

// CDELTn and CUNITn of axis n, when both are there and the unit is a length.
bool axisStep(fitsfile* f, int axis, double& metres) {
    int status = 0;
    double step = 0.0;
    char unit[FLEN_VALUE] = {};
    const std::string n = std::to_string(axis);
    fits_read_key_dbl(f, ("CDELT" + n).c_str(), &step, nullptr, &status);
    fits_read_key_str(f, ("CUNIT" + n).c_str(), unit, nullptr, &status);
    if (status != 0) {
        fits_clear_errmsg();
        return false;
    }
    double factor = 1.0;
    const auto parsed = parseUnit(unit, factor);
    if (!parsed || !std::isfinite(step) || step == 0.0)
        return false;
    // A negative step runs the axis backwards (as right ascension does); the
    // pixel is as wide either way.
    metres = std::fabs(step) * factor * unitMetres(*parsed);
    return true;
}

PixelSize fitsPixelSize(fitsfile* f) {
    double w = 0.0, h = 0.0;
    if (!axisStep(f, 1, w) || !axisStep(f, 2, h))
        return {};
    int status = 0;
    char unit[FLEN_VALUE] = {};
    fits_read_key_str(f, "CUNIT1", unit, nullptr, &status);
    double factor = 1.0;
    const LengthUnit first = parseUnit(unit, factor).value_or(LengthUnit::none);
    // Both axes in the first axis's unit.
    const double perUnit = unitMetres(first);
    return makePixelSize(roundSignificant(w / perUnit, 15), roundSignificant(h / perUnit, 15), first);
}

// An integer keyword of the current HDU, or fallback when it is not there.
long long keyValue(fitsfile* f, const char* key, long long fallback) {
    int status = 0;
    long long value = 0;
    fits_read_key_lnglng(f, key, &value, nullptr, &status);
    if (status != 0) {
        fits_clear_errmsg();
        return fallback;
    }
    return value;
}

// The bytes of an uncompressed image's samples, all planes.
long long sampleBytes(int bitpix, int naxis, const long long* axes) {
    long long bytes = std::abs(bitpix) / 8;
    for (int k = 0; k < naxis; ++k)
        bytes = axes[k] > 0 && bytes <= LLONG_MAX / axes[k] ? bytes * axes[k] : LLONG_MAX;
    return bytes;
}

// The bytes of the binary table that holds a compressed image: its rows and
// its heap (PCOUNT counts both the heap and any gap before it).
long long tableBytes(fitsfile* f) {
    const long long rowBytes = keyValue(f, "NAXIS1", 0), rows = keyValue(f, "NAXIS2", 0),
                    heap = keyValue(f, "PCOUNT", 0);
    if (rowBytes < 0 || rows < 0 || heap < 0 || (rows != 0 && rowBytes > (LLONG_MAX - heap) / rows))
        return LLONG_MAX;
    return rowBytes * rows + heap;
}

// What cfitsio holds for a tile it decompresses: the tile's values in their
// widest type and its compressed bytes, at most as many again.
constexpr std::uint64_t kTileBytesPerPixel = 2 * sizeof(double);

// A file that ends inside its header makes cfitsio run past the end: from a
// buffer it says so, from disk it reports a short read. Both are a cut file.
std::string openFailure(const std::string& name, int status) {
    if (status == END_OF_FILE || status == READ_ERROR)
        return name + ": truncated FITS file";
    return name + ": cannot read the FITS file: " + fitsError(status);
}

// The image of a file as its first image HDU gives it: the HDU is current
// on the file when located.
struct FitsImage {
    std::uint64_t w = 0, h = 0;
    long long planes = 1;
    long long tileRows = 1;  // rows read at once: a band of tiles when compressed
    ByteMapping mapping = ByteMapping::linear;
    bool sixteen = false;  // unsigned 16-bit samples without scaling or null
    PixelSize pixelSize;
};

// available: the bytes the file holds (0 when unknown). Finds the first HDU
// of an image of two or more axes and checks it against the file. An empty
// string when found, else "NAME: reason".
std::string locateImage(fitsfile* f, const std::string& name, std::uint64_t available, FitsImage& image) {
    int status = 0;
    int hdus = 0;
    fits_get_num_hdus(f, &hdus, &status);
    for (int hdu = 1; hdu <= hdus && status == 0; ++hdu) {
        int type = 0;
        fits_movabs_hdu(f, hdu, &type, &status);
        if (status != 0 || type != IMAGE_HDU)
            continue;
        int bitpix = 0, naxis = 0;
        long long axes[9] = {};
        fits_get_img_paramll(f, 9, &bitpix, &naxis, axes, &status);
        if (status != 0 || naxis < 2 || axes[0] < 1 || axes[1] < 1)
            continue;
        if (naxis >= 3 && axes[2] < 1)
            return name + ": the FITS image has NAXIS3 = " + std::to_string(axes[2]) + ": it holds no plane";
        image.planes = naxis >= 3 ? axes[2] : 1;
        const auto w = static_cast<std::uint64_t>(axes[0]);
        const auto h = static_cast<std::uint64_t>(axes[1]);
        if (std::string why = sizeRefusal(name, w, h); !why.empty())
            return why;
        // cfitsio reads zeros past the end of a buffer; a cut file must fail.
        // A tile-compressed image is stored as a binary table, whose rows
        // and heap are what must be there; an uncompressed one needs its
        // samples.
        const bool compressed = fits_is_compressed_image(f, &status) != 0;
        long long headStart = 0, dataStart = 0, dataEnd = 0;
        fits_get_hduaddrll(f, &headStart, &dataStart, &dataEnd, &status);
        const long long dataBytes = compressed ? tableBytes(f) : sampleBytes(bitpix, naxis, axes);
        if (status == 0 && available != 0 &&
            (dataStart < 0 || static_cast<std::uint64_t>(dataStart) > available ||
             static_cast<std::uint64_t>(dataBytes) > available - static_cast<std::uint64_t>(dataStart)))
            return name + ": truncated FITS file: its " + (compressed ? "compressed " : "") + "image needs " +
                   std::to_string(dataBytes) + " bytes of data, " +
                   std::to_string(available - std::min<std::uint64_t>(available, dataStart)) + " are there";
        // Rows are read a band of tiles at a time, so that each tile is
        // decompressed once; cfitsio holds a tile and its compressed bytes
        // while it does.
        image.tileRows = compressed ? std::clamp(keyValue(f, "ZTILE2", 1), 1LL, axes[1]) : 1;
        const long long tileWidth = compressed ? std::clamp(keyValue(f, "ZTILE1", axes[0]), 1LL, axes[0]) : 0;
        const std::uint64_t band = static_cast<std::uint64_t>(image.tileRows) * w;
        const std::uint64_t tile = static_cast<std::uint64_t>(tileWidth) * static_cast<std::uint64_t>(image.tileRows);
        if (std::string why = admissionRefusal(name, w, h, band * sizeof(double) + tile * kTileBytesPerPixel);
            !why.empty())
            return why;
        int equivalent = 0;
        fits_get_img_equivtype(f, &equivalent, &status);
        long long blank = 0;
        int noBlank = 0;
        fits_read_key_lnglng(f, "BLANK", &blank, nullptr, &noBlank);
        fits_clear_errmsg();
        // Bytes without scaling and without a null value show as they are.
        image.mapping = equivalent == BYTE_IMG && noBlank != 0 ? ByteMapping::asStored : ByteMapping::linear;
        image.sixteen = equivalent == USHORT_IMG && noBlank != 0;
        image.w = w;
        image.h = h;
        image.pixelSize = fitsPixelSize(f);
        return status != 0 ? name + ": cannot read the FITS file: " + fitsError(status) : std::string();
    }
    if (status == 0 && available != 0 && hdus > 0) {
        // Bytes after the last whole HDU are an extension cut inside its header.
        int type = 0;
        long long headStart = 0, dataStart = 0, dataEnd = 0;
        fits_movabs_hdu(f, hdus, &type, &status);
        fits_get_hduaddrll(f, &headStart, &dataStart, &dataEnd, &status);
        if (status == 0 && dataEnd >= 0 && static_cast<std::uint64_t>(dataEnd) < available)
            return name + ": truncated FITS file";
    }
    return status != 0 ? name + ": cannot read the FITS file: " + fitsError(status)
                       : name + ": the FITS file holds no image of two or more axes";
}

// Rows of plane `plane` (0 the first) of a located image, a band at a
// time: rows(first row, row count, values) takes each band as rows of w
// doubles. An empty string when done, else "NAME: reason".
std::string readPlaneRows(fitsfile* f, const FitsImage& image, const std::string& name, long long plane,
                          long long bandRows, const std::function<void(std::uint64_t, std::uint64_t, const double*)>& rows) {
    if (plane < 0 || plane >= image.planes)
        return name + " has " + std::to_string(image.planes) + " frames";
    int status = 0;
    const std::uint64_t band = static_cast<std::uint64_t>(bandRows);
    std::vector<double> values(static_cast<std::size_t>(band * image.w));
    double null = std::numeric_limits<double>::quiet_NaN();
    long long first[9] = {1, 1, plane + 1, 1, 1, 1, 1, 1, 1};
    for (std::uint64_t y = 0; y < image.h && status == 0; y += band) {
        const std::uint64_t count = std::min<std::uint64_t>(band, image.h - y);
        first[1] = static_cast<long long>(y) + 1;
        int anyNull = 0;
        fits_read_pixll(f, TDOUBLE, first, static_cast<long long>(image.w * count), &null, values.data(), &anyNull,
                        &status);
        if (status == 0)
            rows(y, count, values.data());
    }
    return status != 0 ? name + ": cannot read the FITS image: " + fitsError(status) : std::string();
}

FileOutcome readOpened(fitsfile* f, const std::string& name, std::uint64_t available, long long plane = 0) {
    FileOutcome out;
    FitsImage image;
    out.error = locateImage(f, name, available, image);
    if (!out.error.empty())
        return out;
    PlaneFill fill(static_cast<int>(image.w), static_cast<int>(image.h), image.mapping);
    if (image.sixteen)
        fill.setSourceDepth(SampleDepth::bits16);
    out.error = readPlaneRows(f, image, name, plane, image.tileRows, [&](std::uint64_t, std::uint64_t count, const double* in) {
        for (std::uint64_t r = 0; r < count; ++r) {
            float* grey = fill.rowBuffer();
            for (std::uint64_t x = 0; x < image.w; ++x)
                grey[x] = static_cast<float>(in[r * image.w + x]);
            fill.commitRow();
        }
    });
    if (!out.error.empty())
        return out;
    out.image = fill.finish(name);
    out.image->setpixelsize(image.pixelSize);
    return out;
}

}  // namespace

bool looksLikeFits(const void* data, std::size_t size) {
    const auto* b = static_cast<const char*>(data);
    return size >= 30 && std::memcmp(b, "SIMPLE  =", 9) == 0 && b[29] == 'T';
}

bool isFitsName(std::string_view path) {
    return endsWithNoCase(path, ".fits") || endsWithNoCase(path, ".fit") || endsWithNoCase(path, ".fts");
}

namespace {

// What an open gave: its failure, or the image read from the opened file.
// available: the bytes the file holds (0 when unknown).
FileOutcome readAfterOpen(fitsfile* raw, int status, const std::string& name, std::uint64_t available) {
    if (status != 0) {
        if (raw) {
            int ignore = 0;
            fits_close_file(raw, &ignore);
        }
        return FileOutcome::refused(openFailure(name, status));
    }
    FitsFile f(raw);
    return readOpened(f.get(), name, available);
}

}  // namespace

namespace {

// Opens the file from disk and reads its image (of a cube, the first plane).
FileOutcome readDiskFile(const std::string& path, const std::string& name) {
    fitsfile* raw = nullptr;
    int status = 0;
    // The disk form takes the name as it stands: no extended file-name
    // syntax (filters, URLs, commands) is read out of it.
    fits_open_diskfile(&raw, path.c_str(), READONLY, &status);
    // The file's length bounds its data as a buffer's does, so that a cut
    // file reads the same from disk as from memory.
    std::error_code ec;
    const std::uintmax_t length = std::filesystem::file_size(path, ec);
    return readAfterOpen(raw, status, name, ec ? 0 : static_cast<std::uint64_t>(length));
}

}  // namespace

FileOutcome readFitsFile(const std::string& path, const std::string& name) {
    return readDiskFile(path, name);
}

struct FitsPlanes::Open {
    FitsFile file;
    std::string name;
    std::uint64_t available = 0;
    FitsImage image;
    std::mutex lock;  // one call at a time on the file
};

FitsPlanes::FitsPlanes(std::unique_ptr<Open> open) : open_(std::move(open)) {}
FitsPlanes::~FitsPlanes() = default;

std::unique_ptr<FitsPlanes> FitsPlanes::open(const std::string& path, const std::string& name, std::string& error) {
    fitsfile* raw = nullptr;
    int status = 0;
    // As readDiskFile opens it: the name as it stands, the file's length
    // bounding its data.
    fits_open_diskfile(&raw, path.c_str(), READONLY, &status);
    if (status != 0) {
        if (raw) {
            int ignore = 0;
            fits_close_file(raw, &ignore);
        }
        error = openFailure(name, status);
        return nullptr;
    }
    auto open = std::make_unique<Open>();
    open->file.reset(raw);
    open->name = name;
    std::error_code ec;
    const std::uintmax_t length = std::filesystem::file_size(path, ec);
    open->available = ec ? 0 : static_cast<std::uint64_t>(length);
    error = locateImage(open->file.get(), name, open->available, open->image);
    if (!error.empty())
        return nullptr;
    return std::unique_ptr<FitsPlanes>(new FitsPlanes(std::move(open)));
}

long long FitsPlanes::planes() const { return open_->image.planes; }
int FitsPlanes::width() const { return static_cast<int>(open_->image.w); }
int FitsPlanes::height() const { return static_cast<int>(open_->image.h); }
ByteMapping FitsPlanes::mapping() const { return open_->image.mapping; }
SampleDepth FitsPlanes::depth() const {
    // As PlaneFill makes the container of a plane.
    return open_->image.sixteen                            ? SampleDepth::bits16
           : open_->image.mapping == ByteMapping::asStored ? SampleDepth::bits8
                                                           : SampleDepth::float32;
}
PixelSize FitsPlanes::pixelSize() const { return open_->image.pixelSize; }

FileOutcome FitsPlanes::read(long long plane) {
    std::lock_guard<std::mutex> hold(open_->lock);
    return readOpened(open_->file.get(), open_->name, open_->available, plane);
}

std::string FitsPlanes::readValues(long long plane, float* out) {
    std::lock_guard<std::mutex> hold(open_->lock);
    const FitsImage& image = open_->image;
    // Bands of whole rows of tiles, about as many rows as go to the columns at once.
    const long long bandRows =
        image.tileRows >= kColumnBandRows ? image.tileRows : kColumnBandRows / image.tileRows * image.tileRows;
    const std::size_t stride = columnBandStride(image.w);
    try {
        std::vector<float> band(stride * static_cast<std::size_t>(kColumnBandRows));
        return readPlaneRows(open_->file.get(), image, open_->name, plane, bandRows,
                             [&](std::uint64_t y0, std::uint64_t count, const double* in) {
                                 for (std::uint64_t r0 = 0; r0 < count; r0 += kColumnBandRows) {
                                     const std::uint64_t n = std::min<std::uint64_t>(kColumnBandRows, count - r0);
                                     for (std::uint64_t r = 0; r < n; ++r)
                                         for (std::uint64_t x = 0; x < image.w; ++x)
                                             band[r * stride + x] = static_cast<float>(in[(r0 + r) * image.w + x]);
                                     rowsToColumns(band.data(), stride, static_cast<int>(n), static_cast<int>(image.w),
                                                   image.h, static_cast<int>(y0 + r0), out);
                                 }
                             });
    } catch (const std::bad_alloc&) {
        return outOfMemoryText(open_->name, image.w, image.h);
    }
}

FileOutcome readFitsData(const void* data, std::size_t size, const std::string& name) {
    fitsfile* raw = nullptr;
    int status = 0;
    // Opened read-only: cfitsio neither writes nor grows the buffer.
    void* buffer = const_cast<void*>(data);
    std::size_t length = size;
    fits_open_memfile(&raw, name.c_str(), READONLY, &buffer, &length, 0, nullptr, &status);
    return readAfterOpen(raw, status, name, size);
}

namespace {

std::string fitsValuesText(const VBfns& image, SampleDepth depth, const std::string& path) {
    const int w = image.getvbx();
    const int h = image.getvby();
    const float* plane = image.realplane().data();
    if (w < 1 || h < 1 || !plane)
        return path + ": the image is empty, nothing to write";
    // Made in memory, then written through the file that replaces the
    // target only when complete.
    void* buffer = nullptr;
    std::size_t length = 0;
    fitsfile* raw = nullptr;
    int status = 0;
    fits_create_memfile(&raw, &buffer, &length, 0, std::realloc, &status);
    std::string error;
    const char* what = depth == SampleDepth::float32 ? "the real plane" : "the values";
    {
        FitsFile f(raw);
        long axes[2] = {w, h};
        // cfitsio writes BZERO 32768 for unsigned 16-bit samples itself.
        const int bitpix = depth == SampleDepth::bits8 ? BYTE_IMG : depth == SampleDepth::bits16 ? USHORT_IMG : FLOAT_IMG;
        fits_create_img(raw, bitpix, 2, axes, &status);
        const PixelSize& size = image.getpixelsize();
        if (size.known() && !size.perUnit) {
            // FITS spells the angstrom out.
            const char* unit = size.unit == LengthUnit::angstrom ? "Angstrom" : unitWord(size.unit);
            double step1 = size.width, step2 = size.height;
            fits_write_key(raw, TDOUBLE, "CDELT1", &step1, "pixel width", &status);
            fits_write_key(raw, TDOUBLE, "CDELT2", &step2, "pixel height", &status);
            fits_write_key(raw, TSTRING, "CUNIT1", const_cast<char*>(unit), nullptr, &status);
            fits_write_key(raw, TSTRING, "CUNIT2", const_cast<char*>(unit), nullptr, &status);
        }
        try {
            const unsigned top = sampleTop(depth);
            std::vector<float> row(static_cast<std::size_t>(w));
            std::vector<unsigned char> bytes(depth == SampleDepth::bits8 ? static_cast<std::size_t>(w) : 0);
            std::vector<unsigned short> shorts(depth == SampleDepth::bits16 ? static_cast<std::size_t>(w) : 0);
            long first[2] = {1, 1};
            for (int y = 0; y < h && status == 0; ++y) {
                first[1] = y + 1;
                for (int x = 0; x < w; ++x) {
                    const float v = plane[static_cast<std::size_t>(x) * h + y];
                    if (depth == SampleDepth::bits8)
                        bytes[static_cast<std::size_t>(x)] = static_cast<unsigned char>(roundedSample(v, top));
                    else if (depth == SampleDepth::bits16)
                        shorts[static_cast<std::size_t>(x)] = static_cast<unsigned short>(roundedSample(v, top));
                    else
                        row[static_cast<std::size_t>(x)] = v;
                }
                if (depth == SampleDepth::bits8)
                    fits_write_pix(raw, TBYTE, first, w, bytes.data(), &status);
                else if (depth == SampleDepth::bits16)
                    fits_write_pix(raw, TUSHORT, first, w, shorts.data(), &status);
                else
                    fits_write_pix(raw, TFLOAT, first, w, row.data(), &status);
            }
        } catch (const std::bad_alloc&) {
            error = memoryShortage(path, 0);
        }
        if (status != 0 && error.empty())
            error = path + ": cannot encode " + what + " as FITS: " + fitsError(status);
        int closing = 0;
        fits_close_file(f.release(), &closing);
        if (closing != 0 && error.empty())
            error = path + ": cannot encode " + what + " as FITS: " + fitsError(closing);
    }
    if (error.empty())
        error = writeWholeFile(path, buffer, length);
    std::free(buffer);
    return error;
}

}  // namespace

FileOutcome writeRealFits(const VBfns& image, const std::string& path) {
    return writeFitsValues(image, SampleDepth::float32, path);
}

FileOutcome writeFitsValues(const VBfns& image, SampleDepth depth, const std::string& path) {
    return FileOutcome::of(fitsValuesText(image, depth, path));
}

}  // namespace quvo
