#include "image_import.h"

#include "cfile.h"

#include "netpbm_samples.h"
#include "pixel_limit.h"
#include "plane_fill.h"
#include "tiff_samples.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>
#include <utility>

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

// Qt's name of the format an extension stands for.
QByteArray qtFormat(std::string_view hint) {
    while (!hint.empty() && hint.front() == '.')
        hint.remove_prefix(1);
    const std::string ext = lowered(hint);
    if (ext == "tif")
        return "tiff";
    if (ext == "jpg")
        return "jpeg";
    return QByteArray::fromStdString(ext);
}

// Qt refuses images above its allocation limit (128 MB unless told); the
// pixel limit is what bounds an image here, at up to eight bytes a pixel
// (16-bit RGBA, the widest form Qt's readers give for our formats).
int allocationLimitMB() {
    const std::uint64_t mb = (maxPixels() * 8 + (1u << 20) - 1) >> 20;
    return static_cast<int>(std::min<std::uint64_t>(mb, INT_MAX));
}

// ---- QImage to planes -------------------------------------------------------

// The picture's rows, converted by convert(scan line, x0, x1, grey values
// of columns x0 .. x1 - 1).
template <class Convert>
class ImageRows : public RowSource {
public:
    ImageRows(const QImage& img, Convert convert) : img_(img), convert_(convert) {}
    std::string load(int) override { return {}; }
    void row(int r, int x0, int x1, float* out) const override { convert_(img_.constScanLine(r), x0, x1, out); }

private:
    const QImage& img_;
    Convert convert_;
};

// The image is decoded whole: one group of all its rows.
template <class Convert>
void fillRows(PlaneFill& fill, const QImage& img, Convert convert) {
    fill.fillGroups(img.height(), [&](std::string&) -> std::unique_ptr<RowSource> {
        return std::make_unique<ImageRows<Convert>>(img, convert);
    });
}

ImportResult fromQImage(QImage img, const std::string& name) {
    ImportResult out;
    const int w = img.width();
    const int h = img.height();
    if (w < 1 || h < 1) {
        out.error = name + ": the image is empty";
        return out;
    }
    out.error = sizeRefusal(name, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
    if (!out.error.empty())
        return out;
    switch (img.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_Indexed8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
        break;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        // Same palette, one byte an index.
        img = img.convertToFormat(QImage::Format_Indexed8);
        break;
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
        img = img.convertToFormat(QImage::Format_RGBA64);
        break;
    default:
        img = img.convertToFormat(QImage::Format_ARGB32);
        break;
    }
    if (img.isNull()) {
        out.error = name + ": not enough memory to convert the image";
        return out;
    }

    const bool deep = img.format() == QImage::Format_Grayscale16 || img.format() == QImage::Format_RGBX64 ||
                      img.format() == QImage::Format_RGBA64;
    PlaneFill fill(w, h, deep ? ByteMapping::linear : ByteMapping::asStored);
    switch (img.format()) {
    case QImage::Format_Grayscale8:
        fillRows(fill, img, [](const uchar* in, int x0, int x1, float* row) {
            for (int x = x0; x < x1; ++x)
                *row++ = in[x];
        });
        break;
    case QImage::Format_Grayscale16:
        fillRows(fill, img, [](const uchar* in, int x0, int x1, float* row) {
            const auto* p = reinterpret_cast<const quint16*>(in);
            for (int x = x0; x < x1; ++x)
                *row++ = p[x];
        });
        break;
    case QImage::Format_Indexed8: {
        // Palette entries are 8-bit colours; an index past the table is black.
        float grey[256] = {};
        const QList<QRgb> table = img.colorTable();
        for (qsizetype i = 0; i < std::min<qsizetype>(table.size(), 256); ++i)
            grey[i] = static_cast<float>((qBlue(table[i]) + qGreen(table[i]) + qRed(table[i])) / 3);
        fillRows(fill, img, [&grey](const uchar* in, int x0, int x1, float* row) {
            for (int x = x0; x < x1; ++x)
                *row++ = grey[in[x]];
        });
        break;
    }
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
        fillRows(fill, img, [](const uchar* in, int x0, int x1, float* row) {
            const auto* p = reinterpret_cast<const QRgba64*>(in);
            for (int x = x0; x < x1; ++x)
                *row++ = static_cast<float>((unsigned{p[x].blue()} + p[x].green() + p[x].red()) / 3);
        });
        break;
    default:  // RGB32, ARGB32
        fillRows(fill, img, [](const uchar* in, int x0, int x1, float* row) {
            const auto* p = reinterpret_cast<const QRgb*>(in);
            for (int x = x0; x < x1; ++x)
                *row++ = static_cast<float>((qBlue(p[x]) + qGreen(p[x]) + qRed(p[x])) / 3);
        });
        break;
    }
    out.image = fill.finish(name);
    return out;
}

// The size a PNG header states, when the bytes begin with one. libpng refuses
// widths over a million before Qt can tell the size, which would hide the
// reason for a lying header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngHeaderSize(const unsigned char* b, std::size_t n) {
    static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (n < 24 || std::memcmp(b, kSignature, 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0)
        return std::nullopt;
    auto big32 = [](const unsigned char* p) {
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    };
    return std::pair{big32(b + 16), big32(b + 20)};
}

ImportResult readWithQt(QImageReader& reader, const std::string& name, const unsigned char* head, std::size_t headSize) {
    ImportResult out;
    if (const auto stated = pngHeaderSize(head, headSize)) {
        out.error = sizeRefusal(name, stated->first, stated->second);
        if (!out.error.empty())
            return out;
    }
    reader.setAllocationLimit(allocationLimitMB());
    reader.setAutoTransform(false);
    if (!reader.canRead()) {
        out.error = name + ": not an image file quvo can read (unknown or unsupported format)";
        return out;
    }
    // A lying header is refused before anything is allocated for it.
    const QSize size = reader.size();
    if (size.isValid()) {
        out.error =
            sizeRefusal(name, static_cast<std::uint64_t>(size.width()), static_cast<std::uint64_t>(size.height()));
        if (!out.error.empty())
            return out;
    }
    QImage img;
    if (!reader.read(&img) || img.isNull()) {
        const QString why = reader.errorString();
        out.error = name + ": cannot read the image: " +
                    (why.isEmpty() ? std::string("corrupt or truncated data") : why.toStdString());
        return out;
    }
    return fromQImage(std::move(img), name);
}

// What a reader of deeper samples decided, or nothing when the file is Qt's
// reader's.
std::optional<ImportResult> decided(ReaderOutcome read) {
    if (read.eightBit)
        return std::nullopt;
    return ImportResult{std::move(read.image), std::move(read.error)};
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

ImportResult importImageData(const void* data, std::size_t size, std::string_view hint, const std::string& name) {
    return guarded(name, [&]() -> ImportResult {
        if (!data || size == 0)
            return {nullptr, name + ": the file is empty"};
        if (looksLikeTiff(data, size)) {
            if (auto read = decided(readTiffData(data, size, name)))
                return std::move(*read);
            hint = "tiff";
        }
        if (looksLikeNetpbm(data, size)) {
            if (auto read = decided(readNetpbmData(data, size, name)))
                return std::move(*read);
        }
        if (size > static_cast<std::size_t>(INT_MAX))
            return {nullptr, name + ": the file is too large"};
        const QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(size));
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, qtFormat(hint));
        return readWithQt(reader, name, static_cast<const unsigned char*>(data), size);
    });
}

ImportResult importImage(const std::string& path) {
    return guarded(path, [&]() -> ImportResult {
        unsigned char head[256] = {};
        std::size_t got = 0;
        {
            // Opened without waiting, so that a FIFO or a device is refused, not waited on.
            CFile in(path.c_str(), CFile::modeRead);
            if (!in.IsOpen())
                return {nullptr, path + ": cannot open the file: " + std::strerror(errno)};
            if (!in.IsRegularFile())
                return {nullptr, path + ": not a regular file"};
            got = in.Read(head, sizeof head);
        }
        if (got == 0)
            return {nullptr, path + ": the file is empty"};
        if (looksLikeTiff(head, got)) {
            if (auto read = decided(readTiffFile(path, path)))
                return std::move(*read);
        }
        if (looksLikeNetpbm(head, got)) {
            if (auto read = decided(readNetpbmFile(path, path)))
                return std::move(*read);
        }
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            return {nullptr, path + ": cannot open the file: " + file.errorString().toStdString()};
        QImageReader reader(&file, qtFormat(lowerExtension(path)));
        return readWithQt(reader, path, head, got);
    });
}

}  // namespace quvo
