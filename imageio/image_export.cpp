#include "image_export.h"

#include "cdc.h"
#include "cfile.h"
#include "file_names.h"
#include "fits_io.h"
#include "memory_admission.h"
#include "pixel_size_io.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace quvo {

namespace {

bool hasPixels(const VBfns& image) {
    return image.getvbx() >= 1 && image.getvby() >= 1 && image.byteplane().hasStorage() &&
           image.realplane().hasStorage();
}

// The byte plane as a grey QImage, top row first.
QImage bytePicture(const VBfns& image) {
    const int w = image.getvbx();
    const int h = image.getvby();
    QImage img(w, h, QImage::Format_Grayscale8);
    if (img.isNull())
        return img;
    const unsigned char* plane = image.byteplane().data();
    for (int y = 0; y < h; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < w; ++x)
            row[x] = plane[static_cast<std::size_t>(x) * h + y];
    }
    return img;
}

// PNG bytes without their pHYs chunk. Qt writes one for every image, from the
// screen's density when nothing else is set, and an image without a pixel
// size must not come back with one.
void dropPhys(QByteArray& png) {
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.constData()) + at;
        const qsizetype length = static_cast<qsizetype>(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                                        std::uint32_t{p[2]} << 8 | p[3]);
        if (length > png.size() - at - 12)
            return;
        if (std::memcmp(p + 4, "pHYs", 4) == 0) {
            png.remove(at, length + 12);
            return;
        }
        if (std::memcmp(p + 4, "IDAT", 4) == 0)
            return;
        at += length + 12;
    }
}

// The picture as PNG with the pixel size in its pHYs chunk, when metric.
std::string writePng(QImage img, const PixelSize& size, const std::string& path) {
    if (img.isNull())
        return memoryShortage(path, 0);
    int x = 0, y = 0;
    const bool withSize = dotsPerMetre(size, x, y);
    if (withSize) {
        img.setDotsPerMeterX(x);
        img.setDotsPerMeterY(y);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(img))
        return path + ": cannot encode the picture as png: " + writer.errorString().toStdString();
    buffer.close();
    if (!withSize)
        dropPhys(bytes);
    return writeWholeFile(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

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
    std::vector<unsigned char> bytes;
    toff_t pos = 0;
};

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
    const std::size_t end = static_cast<std::size_t>(f->pos) + static_cast<std::size_t>(n);
    try {
        if (end > f->bytes.size())
            f->bytes.resize(end);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::memcpy(f->bytes.data() + f->pos, buf, static_cast<std::size_t>(n));
    f->pos = end;
    return n;
}
toff_t growSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<GrowingFile*>(h);
    const toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
    f->pos = base + off;
    return f->pos;
}
int growClose(thandle_t) { return 0; }
toff_t growSize(thandle_t h) { return static_cast<GrowingFile*>(h)->bytes.size(); }
int growMap(thandle_t, void**, toff_t*) { return 0; }
void growUnmap(thandle_t, void*, toff_t) {}

int quietTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The real plane as a grey TIFF of 32-bit floats, or the byte plane as one
// of 8-bit samples, rows of constant y, with the pixel size's tags.
std::string writeTiff(const VBfns& image, bool real, const std::string& path) {
    const int w = image.getvbx();
    const int h = image.getvby();
    const int sampleBytes = real ? 4 : 1;
    GrowingFile out;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, quietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, quietTiff, nullptr);
    // Classic TIFF holds up to 4 GB; beyond that the file must be BigTIFF.
    const bool big = static_cast<std::uint64_t>(w) * h * sampleBytes > (std::uint64_t{1} << 31);
    TIFF* t = TIFFClientOpenExt(path.c_str(), big ? "w8m" : "wm", &out, growRead, growWrite, growSeek, growClose,
                                growSize, growMap, growUnmap, opts);
    TIFFOpenOptionsFree(opts);
    if (!t)
        return path + ": cannot start the TIFF file";
    const std::uint32_t rowsPerStrip = static_cast<std::uint32_t>(std::max(1, (1 << 16) / (w * sampleBytes)));
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8 * sampleBytes);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, real ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    setTiffPixelSize(t, image.getpixelsize());
    const float* values = image.realplane().data();
    const unsigned char* bytes = image.byteplane().data();
    bool ok = true;
    try {
        std::vector<unsigned char> row(static_cast<std::size_t>(w) * sampleBytes);
        for (int y = 0; y < h && ok; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t k = static_cast<std::size_t>(x) * h + y;
                if (real)
                    std::memcpy(row.data() + static_cast<std::size_t>(x) * 4, values + k, 4);
                else
                    row[x] = bytes[k];
            }
            ok = TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    ok = TIFFWriteDirectory(t) == 1 && ok;
    TIFFClose(t);
    if (!ok)
        return path + ": cannot encode the " + (real ? "real" : "byte") + " plane as TIFF (out of memory?)";
    return writeWholeFile(path, out.bytes.data(), out.bytes.size());
}

}  // namespace

std::string exportImage(VBfns& image, ExportKind kind, const std::string& path) {
    if (!hasPixels(image))
        return path + ": the image is empty, nothing to write";
    try {
        switch (kind) {
        case ExportKind::bytesPng:
            return writePng(bytePicture(image), image.getpixelsize(), path);
        case ExportKind::bytesTiff:
            // Written here rather than by Qt, whose writer gives every image
            // the screen's density and cannot give a resolution per unit.
            return writeTiff(image, false, path);
        case ExportKind::bytesBmp:
            return writeBmp(image, path);
        case ExportKind::realTiff:
            return writeTiff(image, true, path);
        case ExportKind::realFits:
            return writeRealFits(image, path);
        }
    } catch (const std::bad_alloc&) {
        return memoryShortage(path, 0);
    }
    return path + ": unknown export";
}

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
    const RgbRaster& r = dc.last;
    QImage img(r.width, r.height, QImage::Format_RGB32);
    if (img.isNull())
        return img;
    for (int y = 0; y < r.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        const std::uint32_t* in = r.pixels.data() + static_cast<std::size_t>(y) * r.width;
        for (int x = 0; x < r.width; ++x)
            row[x] = 0xff000000u | in[x];  // the raster leaves the top byte clear
    }
    return img;
}

std::string exportPicture(const QImage& picture, const PixelSize& size, const std::string& path) {
    try {
        return writePng(picture, size, path);
    } catch (const std::bad_alloc&) {
        return memoryShortage(path, 0);
    }
}

std::string exportView(VBfns& image, bool colour, const std::string& path) {
    return exportView(image, colour, ViewLook{}, path);
}

std::string exportView(VBfns& image, bool colour, const ViewLook& look, const std::string& path) {
    if (!hasPixels(image))
        return path + ": the image is empty, nothing to write";
    try {
        return writePng(viewPicture(image, colour, look), image.getpixelsize(), path);
    } catch (const std::bad_alloc&) {
        return memoryShortage(path, 0);
    }
}

void prepareImageFormats() { (void)QImageWriter::supportedImageFormats(); }

}  // namespace quvo
