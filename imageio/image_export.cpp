/*
 * Writes an image's planes, or a picture rendered from them, as PNG, TIFF, BMP or FITS, and
 * reports the result as an error text or a FileOutcome. Both planes are stored column by column
 * while the picture formats want rows, so the PNG and TIFF writers hand the encoder a callback
 * that transposes one band of rows at a time. PNG and TIFF are encoded wholly in memory and reach
 * the path through writeWholeFile only once encoding has succeeded. An empty error string means
 * success throughout, and the export functions turn std::bad_alloc into an error.
 */
#include "image_export.h"

#include "cdc.h"
#include "cfile.h"
#include "file_names.h"
#include "fits_io.h"
#include "memory_admission.h"
#include "pixel_size_io.h"
#include "png_writer.h"
#include "tiff_writer.h"
#include "value_samples.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace quvo {

namespace {

// Both planes must have storage even when an export reads just one of them. The writers below take
// raw plane pointers and index them without further checks, so the export functions call this
// first.
bool hasPixels(const VBfns& image) {
    return image.getvbx() >= 1 && image.getvby() >= 1 && image.byteplane().hasStorage() &&
           image.realplane().hasStorage();
}

// A PNG of the given rows, with the pixel size in its pHYs chunk when metric.
std::string writePng(PngLayout layout, const PngRowSource& rows, const PixelSize& size, const std::string& path) {
    // When dotsPerMetre returns false the layout keeps its own defaults, and x and y are not used.
    int x = 0, y = 0;
    if (dotsPerMetre(size, x, y)) {
        layout.dotsPerMetreX = x;
        layout.dotsPerMetreY = y;
    }
    // The encoder fills this buffer completely before the path is touched, so a failed encode
    // leaves a file already at the path as it was.
    EncodedFile file;
    const std::string error = encodePng(layout, rows, file);
    if (!error.empty())
        return path + ": cannot encode the picture as png: " + error;
    return writeWholeFile(path, file.data.get(), file.size);
}

// The byte plane as grey rows, top row first (the plane runs down columns).
std::string writeBytePng(const VBfns& image, const std::string& path) {
    const int w = image.getvbx();
    const int h = image.getvby();
    const unsigned char* plane = image.byteplane().data();
    // Called for the rows y0 up to but not including y1, with out pointing at the start of that
    // band. Pixel (x, y) lies at x * h + y in the plane: with h = 3, pixel (2, 1) is byte 7. Each
    // column piece is read in sequence and scattered into out at a stride of w.
    const PngRowSource rows = [=](int y0, int y1, unsigned char* out) {
        const std::size_t n = static_cast<std::size_t>(y1 - y0);
        for (int x = 0; x < w; ++x) {
            const unsigned char* column = plane + static_cast<std::size_t>(x) * h + y0;
            for (std::size_t k = 0; k < n; ++k)
                out[k * w + x] = column[k];
        }
    };
    return writePng({w, h, 1}, rows, image.getpixelsize(), path);
}

// A picture as grey, RGB or RGBA rows, as Qt's writer chose them: grey for a
// grey picture, RGBA where the picture has an alpha channel, else RGB.
std::string writePicturePng(const QImage& picture, const PixelSize& size, const std::string& path) {
    if (picture.isNull())
        return memoryShortage(path, 0);
    QImage img = picture;
    if (img.format() == QImage::Format_Grayscale8) {
        // Rows are copied one by one because QImage pads its scan lines to a multiple of 4 bytes,
        // while the encoder gets them packed: a picture 5 wide has 8-byte lines, of which 5 are
        // copied. Capturing img by reference is enough, since writePng finishes encoding before it
        // returns.
        const PngRowSource rows = [&img](int y0, int y1, unsigned char* out) {
            const auto n = static_cast<std::size_t>(img.width());
            for (int y = y0; y < y1; ++y, out += n)
                std::memcpy(out, img.constScanLine(y), n);
        };
        return writePng({img.width(), img.height(), 1}, rows, size, path);
    }
    // Both target formats store a pixel as one QRgb, so a single loop can read either. ARGB32 also
    // holds colours not multiplied by alpha, which is what PNG stores; a premultiplied picture
    // must be converted before its channels are read.
    const bool alpha = img.hasAlphaChannel();
    if (alpha && img.format() != QImage::Format_ARGB32)
        img = img.convertToFormat(QImage::Format_ARGB32);
    else if (!alpha && img.format() != QImage::Format_RGB32)
        img = img.convertToFormat(QImage::Format_RGB32);
    // convertToFormat gives a null image when it cannot allocate, so the check is repeated after
    // the conversion.
    if (img.isNull())
        return memoryShortage(path, 0);
    const int channels = alpha ? 4 : 3;
    const PngRowSource rows = [&img, channels](int y0, int y1, unsigned char* out) {
        for (int y = y0; y < y1; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x, out += channels) {
                out[0] = static_cast<unsigned char>(qRed(in[x]));
                out[1] = static_cast<unsigned char>(qGreen(in[x]));
                out[2] = static_cast<unsigned char>(qBlue(in[x]));
                if (channels == 4)
                    out[3] = static_cast<unsigned char>(qAlpha(in[x]));
            }
        }
    };
    return writePng({img.width(), img.height(), channels}, rows, size, path);
}

// Unlike the other formats, BMP is streamed straight to the file, so failures surface at three
// points: opening, savebmpfile (0 is success) and closing. The archive is closed before the file
// it stores into, and the result of closing the file is checked because a write can still fail
// there.
std::string writeBmp(VBfns& image, const std::string& path) {
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    if (!file.IsOpen())
        return file.ErrorText().empty() ? path + ": cannot create the file" : file.ErrorText();
    CArchive ar(&file, CArchive::store);
    const int result = image.savebmpfile(path.c_str(), ar);
    if (result != 0) {
        file.Abort();
        return path + ": the BMP writer failed (result " + std::to_string(result) + ")";
    }
    ar.Close();
    if (!file.Close())
        return file.ErrorText().empty() ? path + ": writing the file failed" : file.ErrorText();
    return {};
}

// ---- libtiff into memory ----------------------------------------------------

struct GrowingFile {
    // Length of bytes is the file's size; pos is the current offset and may lie beyond that end
    // after a seek.
    std::vector<unsigned char> bytes;
    toff_t pos = 0;
};

// Gives a short count near the end and 0 at or past it, as a file read would.
tmsize_t growRead(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<GrowingFile*>(h);
    if (n <= 0 || f->pos >= f->bytes.size())
        return 0;
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), f->bytes.size() - f->pos);
    std::memcpy(buf, f->bytes.data() + f->pos, take);
    f->pos += take;
    return static_cast<tmsize_t>(take);
}
tmsize_t growWrite(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<GrowingFile*>(h);
    if (n <= 0)
        return 0;
    // Writing may overwrite earlier bytes or extend the file. With 8 bytes held, pos 10 and n 4,
    // end is 14: the vector grows to 14 and bytes 8 and 9 become zero, like a gap in a file.
    const std::size_t end = static_cast<std::size_t>(f->pos) + static_cast<std::size_t>(n);
    try {
        if (end > f->bytes.size())
            f->bytes.resize(end);
    } catch (const std::bad_alloc&) {
        // The exception must not pass through libtiff's C code, so it becomes libtiff's failure
        // value here.
        return -1;
    }
    std::memcpy(f->bytes.data() + f->pos, buf, static_cast<std::size_t>(n));
    f->pos = end;
    return n;
}
// Only moves the offset; the buffer grows at the next write, not here.
toff_t growSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<GrowingFile*>(h);
    const toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
    f->pos = base + off;
    return f->pos;
}
// Nothing to release: the GrowingFile belongs to the caller and its bytes are still needed after
// libtiff has closed.
int growClose(thandle_t) { return 0; }
toff_t growSize(thandle_t h) { return static_cast<GrowingFile*>(h)->bytes.size(); }
// Returning 0 tells libtiff that mapping is unavailable, so it uses the read procedure. The vector
// may move when it grows, so a mapped pointer could not stay valid.
int growMap(thandle_t, void**, toff_t*) { return 0; }
void growUnmap(thandle_t, void*, toff_t) {}

// A non-zero return marks the message as handled, which keeps libtiff from passing it on to its
// global handlers. Callers learn of failures from return values instead.
int quietTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Opens a TIFF that grows in memory; null when libtiff cannot start one.
TIFF* openGrowingTiff(GrowingFile& out, const char* name, bool big) {
    // The handlers are attached to this one handle rather than set globally, so other users of
    // libtiff in the process keep theirs. The options can be freed once the open call returns.
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, quietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, quietTiff, nullptr);
    // In the mode string, 8 asks for BigTIFF and m turns memory mapping off. The handle keeps the
    // address of out, so out must neither move nor be destroyed before TIFFClose.
    TIFF* t = TIFFClientOpenExt(name, big ? "w8m" : "wm", &out, growRead, growWrite, growSeek, growClose, growSize,
                                growMap, growUnmap, opts);
    TIFFOpenOptionsFree(opts);
    return t;
}

// One page of grey samples, one a pixel, rows of constant y, with the pixel
// size's tags: sampleBytes bytes of the given format, element k's written
// by put(k, to), deflated strip by strip on the workers. "" when written,
// else the reason.
template <class Put>
std::string writeTiffPage(TIFF* t, const VBfns& image, int sampleBytes, std::uint16_t format, Put put) {
    const int w = image.getvbx();
    const int h = image.getvby();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8 * sampleBytes);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    setTiffPixelSize(t, image.getpixelsize());
    // The plane runs down columns: a band of rows is read column by column.
    const std::size_t rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(sampleBytes);
    // Offsets in out are relative to the band, not the page. With w = 4 and 4-byte samples,
    // rowBytes is 16, and the sample at x = 2 in the band's second row goes to byte 16 + 8 = 24.
    // Since strips are prepared on workers, put must tolerate concurrent calls; those passed here
    // only read the plane and write their own element.
    const TiffRowSource rows = [=](int y0, int y1, unsigned char* out) {
        for (int x = 0; x < w; ++x) {
            const std::size_t column = static_cast<std::size_t>(x) * static_cast<std::size_t>(h);
            unsigned char* to = out + static_cast<std::size_t>(x) * static_cast<std::size_t>(sampleBytes);
            for (int y = y0; y < y1; ++y, to += rowBytes)
                put(column + static_cast<std::size_t>(y), to);
        }
    };
    std::string error;
    try {
        error = writeDeflatedStrips(t, {w, h, sampleBytes, format == SAMPLEFORMAT_IEEEFP}, rows);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    // Ends this page and leaves the handle ready for the tags of another, which is how TiffPages
    // gets several pages. It runs even after a strip error, and the earlier error is the one kept.
    if (TIFFWriteDirectory(t) != 1 && error.empty())
        error = "libtiff could not write the directory (out of memory?)";
    return error;
}

// Lets unique_ptr close the handle on each way out, including an exception.
struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// A grey TIFF of one page; what names the samples for a failure.
template <class Put>
std::string writeTiff(const VBfns& image, int sampleBytes, std::uint16_t format, const char* what,
                      const std::string& path, Put put) {
    // Declared before the handle so that it is destroyed after it: closing may still write into
    // this buffer.
    GrowingFile out;
    // Classic TIFF holds up to 4 GB; beyond that the file must be BigTIFF.
    const bool big = static_cast<std::uint64_t>(image.getvbx()) * image.getvby() * sampleBytes >
                     (std::uint64_t{1} << 31);
    std::unique_ptr<TIFF, TiffClose> t(openGrowingTiff(out, path.c_str(), big));
    if (!t)
        return path + ": cannot start the TIFF file";
    const std::string error = writeTiffPage(t.get(), image, sampleBytes, format, put);
    // Closing flushes what libtiff still holds, so it has to come before out.bytes is read.
    t.reset();
    if (!error.empty())
        return path + ": cannot encode the " + what + " as TIFF: " + error;
    return writeWholeFile(path, out.bytes.data(), out.bytes.size());
}

// Samples are copied bit for bit, so NaN and infinities pass through unchanged and nothing is
// rounded.
std::string writeFloatTiff(const VBfns& image, const std::string& path) {
    const float* values = image.realplane().data();
    return writeTiff(image, 4, SAMPLEFORMAT_IEEEFP, "real plane", path,
                     [values](std::size_t k, unsigned char* to) { std::memcpy(to, values + k, 4); });
}

// The real values rounded to whole samples of 8 or 16 bits, as a grey TIFF.
std::string writeWholeTiff(const VBfns& image, SampleDepth depth, const std::string& path) {
    // The lambdas copy this pointer and top by value; the plane itself is not copied and must stay
    // unchanged until writeTiff returns.
    const float* values = image.realplane().data();
    const unsigned top = sampleTop(depth);
    if (depth == SampleDepth::bits8)
        return writeTiff(image, 1, SAMPLEFORMAT_UINT, "values", path, [=](std::size_t k, unsigned char* to) {
            *to = static_cast<unsigned char>(roundedSample(values[k], top));
        });
    return writeTiff(image, 2, SAMPLEFORMAT_UINT, "values", path, [=](std::size_t k, unsigned char* to) {
        const auto v = static_cast<std::uint16_t>(roundedSample(values[k], top));
        std::memcpy(to, &v, 2);  // libtiff marks the file with the host's order
    });
}

// The real values rounded to whole samples of 8 or 16 bits as a grey PNG.
std::string writeWholePng(const VBfns& image, SampleDepth depth, const std::string& path) {
    const int w = image.getvbx();
    const int h = image.getvby();
    const float* values = image.realplane().data();
    const unsigned top = sampleTop(depth);
    const bool wide = depth == SampleDepth::bits16;
    const PngRowSource rows = [=](int y0, int y1, unsigned char* out) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < w; ++x) {
                // Samples are produced row by row, so the plane index jumps by h from one x to the
                // next. PNG stores 16-bit samples high byte first whatever the host's order:
                // 0x1234 is written as 0x12, 0x34.
                const unsigned v = roundedSample(values[static_cast<std::size_t>(x) * h + y], top);
                if (wide)
                    *out++ = static_cast<unsigned char>(v >> 8);
                *out++ = static_cast<unsigned char>(v);
            }
    };
    PngLayout layout{w, h, 1};
    layout.bitDepth = wide ? 16 : 8;
    return writePng(layout, rows, image.getpixelsize(), path);
}

}  // namespace

// The buffer and the handle live together on the heap, so the address given to libtiff holds for
// as long as file_ does.
struct TiffPages::File {
    GrowingFile out;
    TIFF* tif = nullptr;
};

// The caller chooses BigTIFF because the total size of the pages to come is not known here. If the
// open fails, tif stays null, and add and write then report failure.
TiffPages::TiffPages(bool real, bool big) : real_(real), file_(std::make_unique<File>()) {
    file_->tif = openGrowingTiff(file_->out, "pages", big);
}

// Covers an object dropped without write; after write the handle is null and there is nothing left
// to close.
TiffPages::~TiffPages() {
    if (file_->tif)
        TIFFClose(file_->tif);
}

// Appends one page, of the real plane as 32-bit floats or of the byte plane, as fixed at
// construction. Only success or failure is returned; the reason text from writeTiffPage is
// dropped.
bool TiffPages::add(const VBfns& image) {
    if (!file_->tif)
        return false;
    const float* values = image.realplane().data();
    const unsigned char* bytes = image.byteplane().data();
    if (real_)
        return writeTiffPage(file_->tif, image, 4, SAMPLEFORMAT_IEEEFP,
                             [values](std::size_t k, unsigned char* to) { std::memcpy(to, values + k, 4); })
            .empty();
    return writeTiffPage(file_->tif, image, 1, SAMPLEFORMAT_UINT,
                         [bytes](std::size_t k, unsigned char* to) { *to = bytes[k]; })
        .empty();
}

// Closing first completes the TIFF in memory. The handle is then cleared so that the destructor
// does not close it twice, which also means that no page can be added afterwards.
FileOutcome TiffPages::write(const std::string& path) {
    if (!file_->tif)
        return FileOutcome::refused(path + ": cannot start the TIFF file");
    TIFFClose(file_->tif);
    file_->tif = nullptr;
    return FileOutcome::of(writeWholeFile(path, file_->out.bytes.data(), file_->out.bytes.size()));
}


FileOutcome exportImage(VBfns& image, ExportKind kind, const std::string& path) {
    if (!hasPixels(image))
        return FileOutcome::refused(path + ": the image is empty, nothing to write");
    try {
        // There is no default case: a value outside the listed kinds falls out of the switch to
        // the final refusal.
        switch (kind) {
        case ExportKind::bytesPng:
            return FileOutcome::of(writeBytePng(image, path));
        case ExportKind::bytesTiff:
            // Written here rather than by Qt, whose writer gives every image
            // the screen's density and cannot give a resolution per unit.
            return FileOutcome::of(
                writeTiff(image, 1, SAMPLEFORMAT_UINT, "byte plane", path,
                          [bytes = image.byteplane().data()](std::size_t k, unsigned char* to) { *to = bytes[k]; }));
        case ExportKind::bytesBmp:
            return FileOutcome::of(writeBmp(image, path));
        case ExportKind::realTiff:
            return FileOutcome::of(writeFloatTiff(image, path));
        case ExportKind::realFits:
            return writeRealFits(image, path);
        }
    } catch (const std::bad_alloc&) {
        return FileOutcome::refused(memoryShortage(path, 0));
    }
    return FileOutcome::refused(path + ": unknown export");
}

// An image whose getfreq() is 1 is given as floats whatever depth its source had; otherwise the
// source's depth is kept.
SampleDepth valueDepth(const VBfns& image, SampleDepth source) {
    return image.getfreq() == 1 ? SampleDepth::float32 : source;
}

const char* depthWords(SampleDepth depth) {
    switch (depth) {
    case SampleDepth::bits8: return "8-bit";
    case SampleDepth::bits16: return "16-bit";
    // Leaves the switch for the final return, which also serves a value outside the enumeration.
    case SampleDepth::float32: break;
    }
    return "32-bit float";
}

// The name's ending picks the format and depth picks the sample type. Unsuitable combinations are
// refused before anything is encoded, so a float image sent to a .png name produces an error and
// no file.
FileOutcome exportValues(const VBfns& image, SampleDepth depth, const std::string& path) {
    FileOutcome done;
    if (!hasPixels(image)) {
        done.error = path + ": the image is empty, nothing to write";
        return done;
    }
    if (!holdsValues(path)) {
        done.error = path + ": the values are written as " + typeList(Listed::values) + "; the name must end so";
        return done;
    }
    if (depth == SampleDepth::float32 && !holdsFloatValues(path)) {
        done.error = path + ": a PNG holds 8 or 16-bit values, and these are 32-bit floats: write them as .tif or "
                            ".fits";
        return done;
    }
    try {
        // The order of the tests matters: FITS names are taken out first, a remaining name that
        // can hold floats goes to the TIFF writers, and what is left goes to PNG, where depth can
        // no longer be float32.
        if (isFitsName(path))
            done.error = writeFitsValues(image, depth, path).error;
        else if (holdsFloatValues(path))
            done.error = depth == SampleDepth::float32 ? writeFloatTiff(image, path) : writeWholeTiff(image, depth, path);
        else
            done.error = writeWholePng(image, depth, path);
    } catch (const std::bad_alloc&) {
        done.error = memoryShortage(path, 0);
    }
    // Clipped samples are counted in a separate pass over the whole real plane, and only once the
    // file has been written; after a failure the field keeps its initial value.
    if (done.error.empty())
        done.clipped = clippedSamples(image.realplane().data(),
                                      static_cast<std::size_t>(image.getvbx()) * static_cast<std::size_t>(image.getvby()),
                                      depth);
    return done;
}

namespace {

QImage pictureOf(const RgbRaster& r) {
    QImage img(r.width, r.height, QImage::Format_RGB32);
    if (img.isNull())
        return img;
    for (int y = 0; y < r.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        // The raster is packed row by row with no padding, whereas scanLine accounts for QImage's
        // own layout. Setting the top byte makes each pixel opaque: 0x00112233 becomes 0xff112233.
        const std::uint32_t* in = r.pixels.data() + static_cast<std::size_t>(y) * r.width;
        for (int x = 0; x < r.width; ++x)
            row[x] = 0xff000000u | in[x];  // the raster leaves the top byte clear
    }
    return img;
}

}  // namespace

// A grey view with a look that is not plain is built from displayPixels using the look's range and
// map. Otherwise the image renders itself into a memory device and its last raster is taken; a
// colour view goes this way and ignores the look. A null picture comes back for an empty image, a
// failed render or one that drew nothing.
QImage viewPicture(VBfns& image, bool colour, const ViewLook& look) {
    if (!colour && !look.plain() && hasPixels(image)) {
        const std::vector<Rgb> pixels = displayPixels(image, look.range, look.map);
        QImage img(image.getvbx(), image.getvby(), QImage::Format_RGB32);
        if (img.isNull())
            return img;
        for (int y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            const Rgb* in = pixels.data() + static_cast<std::size_t>(y) * img.width();
            for (int x = 0; x < img.width(); ++x)
                row[x] = qRgb(in[x].r, in[x].g, in[x].b);
        }
        return img;
    }
    CMemDC dc;
    if (!hasPixels(image) || (colour ? image.renderrgb2(&dc) : image.render(&dc)) != 0 || dc.draws == 0)
        return {};
    return pictureOf(dc.last);
}

// Differs from viewPicture only for a grey view that has a look or contains non-finite values;
// those go through lookPicture. The scan for non-finite values runs only when the look is plain,
// since any other look already decides the path.
QImage windowPicture(VBfns& image, bool colour, const ViewLook& look) {
    if (colour || !hasPixels(image) || (look.plain() && nonFiniteCount(image.realplane()) == 0))
        return viewPicture(image, colour, look);
    return pictureOf(lookPicture(image, look));
}

// Catches std::bad_alloc itself, so it can also be called directly with a picture made elsewhere.
FileOutcome exportPicture(const QImage& picture, const PixelSize& size, const std::string& path) {
    try {
        return FileOutcome::of(writePicturePng(picture, size, path));
    } catch (const std::bad_alloc&) {
        return FileOutcome::refused(memoryShortage(path, 0));
    }
}

FileOutcome exportView(VBfns& image, bool colour, const std::string& path) {
    return exportView(image, colour, ViewLook{}, path);
}

FileOutcome exportView(VBfns& image, bool colour, const ViewLook& look, const std::string& path) {
    if (!hasPixels(image))
        return FileOutcome::refused(path + ": the image is empty, nothing to write");
    // This guard is for viewPicture, whose pixel buffers may fail to allocate before exportPicture
    // and its own handler are entered.
    try {
        return exportPicture(viewPicture(image, colour, look), image.getpixelsize(), path);
    } catch (const std::bad_alloc&) {
        return FileOutcome::refused(memoryShortage(path, 0));
    }
}

// The list is discarded; asking for it makes Qt load its image format plugins at a moment the
// caller chooses.
void prepareImageFormats() { (void)QImageWriter::supportedImageFormats(); }

}  // namespace quvo
