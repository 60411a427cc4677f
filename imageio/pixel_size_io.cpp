/*
 * Finds the physical size of a pixel in PNG and TIFF headers, and prepares such a size for
 * writing. The two lookups, by path and in memory, tell the format by its signature and pass TIFF
 * on to its own reader and PNG to libpng. For TIFF a size described in OME or ImageJ text comes
 * before the resolution tags. Whatever is missing, malformed or merely a usual screen resolution
 * gives an empty PixelSize, which callers test with known(). Results are rounded to the digits
 * their source can carry.
 */
#include "pixel_size_io.h"

#include "cfile.h"
#include "png_chunks.h"
#include "tiff_samples.h"

#include <QString>
#include <QXmlStreamReader>

#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace quvo {

namespace {

// The tolerance is needed because whole counts miss the round figure: 2835 pixels per metre are
// 72.009 per inch, and 3780 are 96.012.
bool screenDefault(double pixelsPerInch) {
    // Within what whole pixels per metre or per centimetre make of them.
    return std::fabs(pixelsPerInch - 72.0) < 0.05 || std::fabs(pixelsPerInch - 96.0) < 0.05;
}

// The unit of a file's text; ImageJ writes the micro sign escaped.
std::optional<LengthUnit> unitOf(std::string_view word, double& factor) {
    // The backslash is a character of the text itself, so the escape arrives as six plain
    // characters, with its hex digit in either case.
    if (word == "\\u00B5m" || word == "\\u00b5m")
        word = "um";
    return parseUnit(word, factor);
}

// The first Pixels element decides, whether or not it is usable. Malformed XML makes atEnd() true,
// so the loop ends and the size stays unknown.
PixelSize omePixelSize(std::string_view description) {
    QXmlStreamReader xml(QString::fromUtf8(description.data(), static_cast<qsizetype>(description.size())));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("Pixels"))
            continue;
        const auto attributes = xml.attributes();
        bool okX = false, okY = false;
        const double x = attributes.value("PhysicalSizeX").toDouble(&okX);
        const double y = attributes.value("PhysicalSizeY").toDouble(&okY);
        if (!okX || !okY)
            return {};
        // OME's default unit is the micrometre.
        auto unitAttribute = [&](const char* name) {
            const QString u = attributes.value(name).toString();
            // A missing attribute and an empty one both read as an empty string here.
            return u.isEmpty() ? std::string("um") : u.toStdString();
        };
        double fx = 1.0, fy = 1.0;
        const auto ux = unitOf(unitAttribute("PhysicalSizeXUnit"), fx);
        const auto uy = unitOf(unitAttribute("PhysicalSizeYUnit"), fy);
        if (!ux || !uy)
            return {};
        // Both in the unit of x.
        return makePixelSize(roundSignificant(x * fx, 15),
                             roundSignificant(y * fy * unitMetres(*uy) / unitMetres(*ux), 15), *ux);
    }
    return {};
}

// ImageJ names the unit in the text and keeps the pixels per unit in the resolution tags, so
// neither is enough alone: unit=um with a resolution of 4 gives 0.25 um.
PixelSize imageJPixelSize(std::string_view description, double xResolution, double yResolution) {
    std::size_t at = 0;
    while (at < description.size()) {
        std::size_t end = description.find('\n', at);
        // The last line may lack its newline; at then ends up one past the text, which stops the
        // loop.
        if (end == std::string_view::npos)
            end = description.size();
        const std::string_view line = description.substr(at, end - at);
        at = end + 1;
        if (line.substr(0, 5) != "unit=")
            continue;
        double factor = 1.0;
        const auto unit = unitOf(line.substr(5), factor);
        // Written as a negated comparison so that NaN is refused along with zero, which stands for
        // a missing tag.
        if (!unit || !(xResolution > 0.0))
            return {};
        if (!(yResolution > 0.0))
            yResolution = xResolution;
        return makePixelSize(roundSignificant(factor / xResolution, 7), roundSignificant(factor / yResolution, 7), *unit);
    }
    return {};
}

// ---- PNG through libpng: the chunks before the image data ---------------

struct PngSource {
    // A set file takes precedence and keeps its own position; size and pos count for memory only.
    const unsigned char* data = nullptr;  // memory, or
    CFile* file = nullptr;                // a file
    std::size_t size = 0;
    std::size_t pos = 0;
};

// libpng wants exactly n bytes or an error. png_error does not return: it jumps to the setjmp in
// pngPixelSize, so this frame must hold nothing that needs destroying.
void pngRead(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    std::size_t got = 0;
    if (src->file) {
        got = src->file->Read(out, n);
    } else if (src->pos <= src->size) {
        got = std::min(n, src->size - src->pos);
        std::memcpy(out, src->data + src->pos, got);
        src->pos += got;
    }
    if (got != n)
        png_error(png, "truncated");
}

// Serves for errors and warnings alike. When an error handler returns, libpng makes the jump
// itself, so keeping quiet does not let a failed read go on.
void pngQuiet(png_structp, png_const_charp) {}

PixelSize pngPixelSize(PngSource& source) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuiet, pngQuiet);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    png_uint_32 x = 0, y = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    bool found = false;
    // Nothing with a destructor lives between here and the reads below.
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &source, pngRead);
        skipUnreadPngChunks(png);
        png_read_info(png, info);
        found = png_get_pHYs(png, info, &x, &y, &unit) != 0;
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    // Without the metre as unit, pHYs states just the shape of a pixel, not its size; a zero count
    // could not be inverted.
    if (!found || unit != PNG_RESOLUTION_METER || x == 0 || y == 0)
        return {};
    if (screenDefault(x * 0.0254) && screenDefault(y * 0.0254))
        return {};
    // Whole pixels per metre: as many significant digits as the count has.
    auto metres = [](png_uint_32 perMetre) {
        // A count of 3937 has floor(3.59) + 1 = 4 digits, so 1 / 3937 = 0.0002540005 becomes
        // 0.000254.
        return roundSignificant(1.0 / perMetre, static_cast<int>(std::floor(std::log10(double(perMetre)))) + 1);
    };
    // The unrounded size serves to choose the unit; the rounded values are then converted to it.
    const PixelSize size = pixelSizeInMetres(1.0 / x, 1.0 / y);
    const double perUnit = unitMetres(size.unit);
    return makePixelSize(roundSignificant(metres(x) / perUnit, 9), roundSignificant(metres(y) / perUnit, 9), size.unit);
}

bool looksLikePng(const void* data, std::size_t size) {
    return size >= 8 && png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) == 0;
}

}  // namespace

// The OME mark may stand anywhere, the ImageJ one only at the start. Text with the OME mark is not
// tried as ImageJ text, even if it yields no size.
PixelSize describedPixelSize(std::string_view description, double xResolution, double yResolution) {
    if (description.find("<OME") != std::string_view::npos)
        return omePixelSize(description);
    if (description.substr(0, 7) == "ImageJ=")
        return imageJPixelSize(description, xResolution, yResolution);
    return {};
}

PixelSize tiffPixelSize(TIFF* tif) {
    float xres = 0.0f, yres = 0.0f;
    const bool haveX = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) == 1;
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) != 1)
        yres = xres;
    const char* text = nullptr;
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) == 1 && text) {
        // A missing x resolution is passed as zero, which the ImageJ branch refuses, while OME
        // text needs no resolution at all.
        const PixelSize described = describedPixelSize(text, haveX ? xres : 0.0, yres);
        if (described.known())
            return described;
    }
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Without inch or centimetre the numbers have no length to refer to. Files from
    // setTiffPixelSize are of that kind, and get their size from the description above.
    if (!haveX || !(xres > 0.0f) || !(yres > 0.0f) || (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER))
        return {};
    const double unitMetresPer = unit == RESUNIT_INCH ? 0.0254 : 0.01;
    const double perInch = 0.0254 / unitMetresPer;
    if (screenDefault(xres * perInch) && screenDefault(yres * perInch))
        return {};
    const PixelSize size = pixelSizeInMetres(unitMetresPer / xres, unitMetresPer / yres);
    // The tags are read as floats, which carry about seven significant digits.
    return makePixelSize(roundSignificant(size.width, 7), roundSignificant(size.height, 7), size.unit);
}

PixelSize filePixelSize(const std::string& path) {
    unsigned char head[8] = {};
    CFile in(path.c_str(), CFile::modeRead);
    if (!in.IsOpen() || !in.IsRegularFile() || in.Read(head, sizeof head) != sizeof head)
        return {};
    if (looksLikeTiff(head, sizeof head)) {
        in.Close();
        return readTiffPixelSizeFile(path);
    }
    if (!looksLikePng(head, sizeof head))
        return {};
    // libpng reads the signature itself.
    CFile again(path.c_str(), CFile::modeRead);
    if (!again.IsOpen())
        return {};
    PngSource source;
    source.file = &again;
    return pngPixelSize(source);
}

// importImageData comes here only after a successful read, so its data are neither null nor empty
// by then.
PixelSize dataPixelSize(const void* data, std::size_t size) {
    if (looksLikeTiff(data, size))
        return readTiffPixelSizeData(data, size);
    if (!looksLikePng(data, size))
        return {};
    PngSource source;
    source.data = static_cast<const unsigned char*>(data);
    source.size = size;
    return pngPixelSize(source);
}

void setTiffPixelSize(TIFF* tif, const PixelSize& size) {
    if (!size.known() || size.perUnit)
        return;
    // ImageJ's own unit words, where they differ from quvo's.
    const char* word = size.unit == LengthUnit::um ? "micron" : unitWord(size.unit);
    const std::string description = std::string("ImageJ=\nunit=") + word + "\n";
    // Resolution is the inverse of size: a width of 0.5 is written as 2 pixels per unit.
    // RESUNIT_NONE keeps that from being taken as per inch or centimetre, and the unit line in the
    // description says what it is.
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 1.0 / size.width);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 1.0 / size.height);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
}

bool dotsPerMetre(const PixelSize& size, int& x, int& y) {
    if (!size.known() || size.perUnit)
        return false;
    const double m = unitMetres(size.unit);
    const double dx = std::round(1.0 / (size.width * m));
    const double dy = std::round(1.0 / (size.height * m));
    // A width of 0.25 um gives 4000000. Pixels wider than 2 m round to zero and very small ones
    // exceed an int; both are refused, as is NaN, and x and y stay untouched.
    if (!(dx >= 1.0 && dx <= 2147483647.0 && dy >= 1.0 && dy <= 2147483647.0))
        return false;
    x = static_cast<int>(dx);
    y = static_cast<int>(dy);
    return true;
}

}  // namespace quvo
