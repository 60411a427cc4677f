// FITS files built card by card (independent of cfitsio's writer) read with
// their exact values, and the pixel sizes of TIFF, PNG and FITS files read
// and written back.
#include "fits_io.h"
#include "image_export.h"
#include "image_import.h"
#include "pixel_size_io.h"

#include "test_support.h"
#include "vbfns1.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>
#include <malloc.h>
#include <tiffio.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace quvo;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Header cards have a fixed width of 80 characters with no separator between them. resize pads a
// shorter text with blanks and would cut a longer one.
std::string card(const std::string& text) {
    std::string c = text;
    c.resize(80, ' ');
    return c;
}

// FITS headers and data both fill whole blocks of 2880 bytes. A string that already ends on a
// block boundary, or is empty, gets nothing added.
void padBlock(std::string& s, char fill) {
    while (s.size() % 2880 != 0)
        s += fill;
}

// Big-endian samples of bitpix bits from the stored values.
void appendSample(std::string& out, int bitpix, double v) {
    std::uint64_t bits = 0;
    // The sign of BITPIX marks floating point and its magnitude is the width, so both 32 and -32
    // give 4 bytes.
    int bytes = std::abs(bitpix) / 8;
    switch (bitpix) {
    case 8: bits = static_cast<std::uint8_t>(v); break;
    // A negative double goes through the signed type first, because converting it straight to an
    // unsigned one is undefined. The unsigned type of the same width then keeps sign bits out of
    // the upper part: -5 becomes 0xfffb, not 0xfffffffffffffffb. The value must fit the signed
    // type.
    case 16: bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(v)); break;
    case 32: bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(v)); break;
    case 64: bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); break;
    // The floating-point formats store the IEEE bits themselves. For -32 the value is rounded to
    // float first, so an expected value has to be written as a float too.
    case -32: bits = std::bit_cast<std::uint32_t>(static_cast<float>(v)); break;
    case -64: bits = std::bit_cast<std::uint64_t>(v); break;
    }
    // Highest byte first, as FITS demands: the 16-bit value -5 is appended as ff fb.
    for (int k = bytes - 1; k >= 0; --k)
        out += static_cast<char>((bits >> (8 * k)) & 0xff);
}

// A FITS file: an empty primary HDU first when inExtension, then the image
// of the given axes with the stored values in file order and extra cards.
std::string fitsFile(int bitpix, std::vector<long> axes, const std::vector<double>& stored,
                     const std::vector<std::string>& extra = {}, bool inExtension = false) {
    std::string out;
    // Writes one complete header, padding included. The mandatory cards come in the order the
    // standard fixes: SIMPLE or XTENSION, BITPIX, NAXIS, then the axis lengths; extra cards may
    // follow only after those.
    auto header = [&](bool primary, int bp, const std::vector<long>& ax, const std::vector<std::string>& more) {
        out += card(primary ? "SIMPLE  =                    T" : "XTENSION= 'IMAGE   '");
        // Keyword and "= " take 10 columns and the number is right-aligned in the next 20, so it
        // ends in column 30 as the fixed format requires. For 16 that is 18 blanks and two digits.
        out += card("BITPIX  = " + std::string(20 - std::to_string(bp).size(), ' ') + std::to_string(bp));
        out += card("NAXIS   = " + std::string(20 - std::to_string(ax.size()).size(), ' ') + std::to_string(ax.size()));
        for (std::size_t i = 0; i < ax.size(); ++i) {
            const std::string n = std::to_string(ax[i]);
            // "NAXIS1" is six characters, so two blanks bring the equals sign to column 9. This
            // holds for axis numbers of one digit, up to NAXIS9.
            out += card("NAXIS" + std::to_string(i + 1) + "  = " + std::string(20 - n.size(), ' ') + n);
        }
        // An extension must carry PCOUNT and GCOUNT straight after its axes; for a plain image
        // they are 0 and 1. A primary header gets EXTEND instead, and only if an extension follows
        // it.
        if (!primary) {
            out += card("PCOUNT  =                    0");
            out += card("GCOUNT  =                    1");
        } else if (inExtension) {
            out += card("EXTEND  =                    T");
        }
        for (const std::string& c : more)
            out += card(c);
        out += card("END");
        padBlock(out, ' ');
    };
    // With no axes the primary HDU has no data, so the header of the extension begins right behind
    // this one, at byte 2880.
    if (inExtension)
        header(true, 8, {}, {});
    // The number of stored values is not checked against the axes. A caller that wants a whole
    // file must pass their product, with the first axis running fastest.
    header(!inExtension, bitpix, axes, extra);
    for (double v : stored)
        appendSample(out, bitpix, v);
    // Data are filled up with zero bytes, where headers take blanks: six 16-bit samples are 12
    // bytes and grow to 2880.
    padBlock(out, '\0');
    return out;
}

// Lists y = 0 first with x running fastest, the same order in which fitsFile takes its stored
// values, so the two lists can be compared element by element.
std::vector<float> realValues(const VBfns& image) {
    std::vector<float> v;
    for (int y = 0; y < image.getvby(); ++y)
        for (int x = 0; x < image.getvbx(); ++x)
            v.push_back(image.getreal(x, y));
    return v;
}

// Equal values, not-a-number where the other has it (cfitsio's scaling
// gives -0 as 0).
bool sameFloats(const std::vector<float>& a, const std::vector<float>& b) {
    // Lists of different length are unequal, which also keeps the loop below from reading past the
    // end of b.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    return true;
}

// The name given here is the one that error messages start with, and the tests below look for it.
FileOutcome readFits(const std::string& bytes) { return importImageData(bytes.data(), bytes.size(), "fits", "t.fits"); }

}  // namespace

TEST(Fits, EverySampleFormatKeepsItsValues) {
    // 3 x 2 images in file order: the first row of the file is y = 0.
    const struct {
        int bitpix;
        // The numbers as they lie in the file, before BSCALE and BZERO are applied.
        std::vector<double> stored;
        std::vector<std::string> cards;
        // Physical values, BZERO + BSCALE * stored: with 0.5 and 10, the stored 16777216 becomes
        // 8388618. A stored value equal to BLANK reads as not-a-number. Doubles are narrowed to
        // float, so 1e300 becomes infinity and -1e-300 becomes a zero.
        std::vector<float> expected;
    } cases[] = {
        {8, {0, 1, 2, 253, 254, 255}, {}, {0, 1, 2, 253, 254, 255}},
        // Unsigned 16-bit data as FITS stores them: BZERO 32768.
        {16, {-32768, -1, 0, 1, 32767, 100}, {"BZERO   =                32768"}, {0, 32767, 32768, 32769, 65535, 32868}},
        {16, {-5, 7, 1000, -32768, 3, 0}, {"BLANK   =                -32768"}, {-5, 7, 1000, NAN, 3, 0}},
        {32, {-2000000, 16777216, 5, 0, 1, -1}, {"BSCALE  =                  0.5", "BZERO   =                   10"},
         {-999990, 8388618, 12.5f, 10, 10.5f, 9.5f}},
        {64, {-3, 4, 1ll << 40, 0, 6, 7}, {}, {-3, 4, 1099511627776.0f, 0, 6, 7}},
        {-32, {1.5, -2.25, kNaN, 1e30, -0.0, 3}, {}, {1.5f, -2.25f, NAN, 1e30f, -0.0f, 3}},
        {-64, {0.1, -1e-300, 7, kNaN, 2.5, 1e300}, {}, {0.1f, -0.0f, 7, NAN, 2.5f, INFINITY}},
    };
    for (const auto& c : cases) {
        const std::string bytes = fitsFile(c.bitpix, {3, 2}, c.stored, c.cards);
        const FileOutcome r = readFits(bytes);
        ASSERT_TRUE(r) << c.bitpix << ": " << r.error;
        ASSERT_EQ(r.image->getvbx(), 3);
        ASSERT_EQ(r.image->getvby(), 2);
        const std::vector<float> got = realValues(*r.image);
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Not-a-number compares unequal to itself, so it needs a test of its own; EXPECT_EQ
            // would fail even on a correct sample.
            if (std::isnan(c.expected[i]))
                EXPECT_TRUE(std::isnan(got[i])) << c.bitpix << " sample " << i;
            else
                EXPECT_EQ(got[i], c.expected[i]) << c.bitpix << " sample " << i;
        }
        // Every element is written by the reader: the same values whatever
        // the heap held before.
        mallopt(M_PERTURB, 0x5a);
        const FileOutcome again = readFits(bytes);
        // Zero turns the fill off again, so it affects just the read above. With M_PERTURB set to
        // 0x5a, glibc fills new blocks with the complement, 0xa5, and freed ones with 0x5a.
        mallopt(M_PERTURB, 0);
        ASSERT_TRUE(again);
        EXPECT_TRUE(sameFloats(got, realValues(*again.image))) << c.bitpix;
        const std::vector<float> bytesAgain = realValues(*again.image);
        // The byte plane is a plane of its own, so it is compared between the two reads as well as
        // the real one.
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 2; ++y)
                EXPECT_EQ(r.image->getbyte(x, y), again.image->getbyte(x, y));
    }
    // 8-bit data show as they are.
    const FileOutcome bytes = readFits(fitsFile(8, {3, 2}, {0, 1, 2, 253, 254, 255}));
    // In file order (2, 1) is sample 1 * 3 + 2 = 5, the stored 255, and (1, 0) is sample 1.
    EXPECT_EQ(bytes.image->getbyte(2, 1), 255);
    EXPECT_EQ(bytes.image->getbyte(1, 0), 1);
}

TEST(Fits, FirstImageAndFirstPlane) {
    // A cube of 2 x 2 x 2: its first plane. The image sits in an extension
    // behind an empty primary HDU.
    const FileOutcome cube = readFits(fitsFile(16, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}, {}, true));
    ASSERT_TRUE(cube) << cube.error;
    // Eight samples are stored, and the third axis runs slowest, so the first four are the first
    // plane.
    EXPECT_EQ(realValues(*cube.image), (std::vector<float>{1, 2, 3, 4}));

    // A well-formed file, with all its data present, that is refused for its number of axes alone.
    const std::string oneAxis = fitsFile(16, {4}, {1, 2, 3, 4});
    const FileOutcome r = readFits(oneAxis);
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("no image of two or more axes"), std::string::npos) << r.error;

    // Cut in its data or in its header: refused alike from disk and from memory.
    const std::string whole = fitsFile(-32, {40, 40}, std::vector<double>(1600, 1.0));
    TempDir dir;
    for (std::size_t length : {std::size_t{2880 + 100}, std::size_t{1000}}) {
        const std::string cut = whole.substr(0, length);
        const std::string cutPath = dir.file("t.fits");
        // Both lengths use the same path, so the file is emptied before it is written. The stream
        // closes at the end of the statement, ahead of the import.
        std::ofstream(cutPath, std::ios::binary | std::ios::trunc) << cut;
        const FileOutcome fromFile = importImage(cutPath);
        const FileOutcome fromMemory = readFits(cut);
        for (const FileOutcome* truncated : {&fromFile, &fromMemory}) {
            EXPECT_FALSE(*truncated) << length;
            EXPECT_NE(truncated->error.find("t.fits: truncated FITS file"), std::string::npos) << truncated->error;
        }
        // Only the directory in front of the name may differ between the two messages.
        EXPECT_EQ(fromFile.error.substr(fromFile.error.find("t.fits")),
                  fromMemory.error.substr(fromMemory.error.find("t.fits")));
    }
}

TEST(Fits, PixelSizeFromCdeltAndWrittenBack) {
    const FileOutcome r = readFits(fitsFile(-32, {2, 2}, {1, 2, 3, 4},
                                             {"CDELT1  =               -0.5", "CDELT2  =               2.5E-4",
                                              "CUNIT1  = 'nm      '", "CUNIT2  = 'um      '"}));
    ASSERT_TRUE(r) << r.error;
    // The sign of CDELT gives the direction of an axis and is dropped from the size. The two units
    // differ, so one is converted: 2.5E-4 um is 0.25 nm, and both numbers end up in nm.
    EXPECT_EQ(r.image->getpixelsize(), makePixelSize(0.5, 0.25, LengthUnit::nm));
    // Degrees (a sky image) are no length.
    const FileOutcome sky = readFits(fitsFile(-32, {2, 2}, {1, 2, 3, 4},
                                               {"CDELT1  =               0.001", "CDELT2  =               0.001",
                                                "CUNIT1  = 'deg     '", "CUNIT2  = 'deg     '"}));
    // The image still reads; it is the size alone that stays unknown.
    EXPECT_FALSE(sky.image->getpixelsize().known());

    // The real plane goes out as BITPIX -32 and reads back bit for bit.
    TempDir dir;
    VBfns image(3, 2);
    // Chosen for what a detour through integers or a rescaling would lose: a fraction, a negative
    // value, not-a-number, a tiny value and a negative zero.
    const float values[] = {1.25f, -7.0f, NAN, 3e-20f, 65535.0f, -0.0f};
    // k counts row by row over three columns, so k = 5 is column 2 of row 1.
    for (int k = 0; k < 6; ++k)
        image.setel(k % 3, k / 3, 0, values[k], values[k], 0.0f);
    // Width and height differ on purpose; equal ones would hide a swap of the two axes.
    image.setpixelsize(makePixelSize(2.5, 3.0, LengthUnit::angstrom));
    const std::string path = dir.file("out.fits");
    ASSERT_TRUE(exportImage(image, ExportKind::realFits, path));
    const FileOutcome back = importImage(path);
    ASSERT_TRUE(back) << back.error;
    EXPECT_TRUE(sameFloats(realValues(*back.image), realValues(image)));
    EXPECT_EQ(back.image->getpixelsize(), image.getpixelsize());
    std::ifstream in(path, std::ios::binary);
    // The first header block is read raw, so these two checks do not depend on the importer
    // understanding what the exporter wrote.
    std::string head(2880, '\0');
    in.read(head.data(), 2880);
    EXPECT_NE(head.find("BITPIX  =                  -32"), std::string::npos);
    EXPECT_NE(head.find("CUNIT1  = 'Angstrom'"), std::string::npos);
}

TEST(PixelSizeFiles, TiffTagsAndDescriptions) {
    TempDir dir;
    struct Case {
        const char* what;
        // Pixels per unit, the inverse of a pixel size. Where the unit is RESUNIT_NONE, the length
        // can come only from the description.
        float xres, yres;
        int unit;  // 0: no ResolutionUnit tag
        const char* description;
        // An empty size stands for a file whose tags give no usable one, such as the screen
        // resolution of 72 dpi or a resolution without a unit.
        PixelSize expected;
    };
    // Sizes follow from unit length over resolution: 4 pixels per micron give 0.25 um, 20000 per
    // centimetre give 10000 / 20000 = 0.5 um, and 2400 per inch give 25400 / 2400 = 10.58333 um.
    // The OME case takes its size from the XML: X names no unit and counts as um, and Y is 300 nm,
    // so 0.3 um.
    const Case cases[] = {
        {"ImageJ micron", 1 / 0.645f, 1 / 0.645f, RESUNIT_NONE, "ImageJ=1.53t\nimages=1\nunit=micron\nspacing=2.0\n",
         makePixelSize(0.645, 0.645, LengthUnit::um)},
        {"ImageJ escaped micro sign", 4.0f, 2.0f, RESUNIT_NONE, "ImageJ=1.53t\nunit=\\u00B5m\n",
         makePixelSize(0.25, 0.5, LengthUnit::um)},
        {"centimetres", 20000.0f, 20000.0f, RESUNIT_CENTIMETER, nullptr, makePixelSize(0.5, 0.5, LengthUnit::um)},
        {"2400 dpi", 2400.0f, 2400.0f, RESUNIT_INCH, nullptr, makePixelSize(10.58333, 10.58333, LengthUnit::um)},
        {"screen 72 dpi", 72.0f, 72.0f, RESUNIT_INCH, nullptr, {}},
        {"no unit", 3.0f, 3.0f, RESUNIT_NONE, nullptr, {}},
        {"OME", 1.0f, 1.0f, RESUNIT_NONE,
         "<?xml version=\"1.0\"?><OME xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\"><Image ID=\"I:0\">"
         "<Pixels ID=\"P:0\" PhysicalSizeX=\"0.2\" PhysicalSizeY=\"300\" PhysicalSizeYUnit=\"nm\" SizeX=\"2\" "
         "SizeY=\"2\"/></Image></OME>",
         makePixelSize(0.2, 0.3, LengthUnit::um)},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("t.tif");
        // Mode "w" starts an empty file, so nothing of the previous case's tags is left under the
        // shared name.
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_TRUE(t);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, c.xres);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, c.yres);
        // RESUNIT_NONE is 1 and therefore gets written as a tag. It is the value 0 that would
        // leave the tag out.
        if (c.unit)
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, c.unit);
        if (c.description)
            TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, c.description);
        const std::uint16_t row[2] = {100, 60000};
        // libtiff takes a non-const buffer here, hence the cast. Both rows of the image get the
        // same two samples.
        TIFFWriteScanline(t, const_cast<std::uint16_t*>(row), 0, 0);
        TIFFWriteScanline(t, const_cast<std::uint16_t*>(row), 1, 0);
        // Closing writes the directory with the tags, so it has to come before the import.
        TIFFClose(t);
        const FileOutcome r = importImage(path);
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(r.image->getpixelsize(), c.expected) << c.what << ": " << r.image->getpixelsize().width << " "
                                                       << unitWord(r.image->getpixelsize().unit);
    }
}

TEST(PixelSizeFiles, PngPhysAndExportsWriteTheSizeBack) {
    QImage img(2, 2, QImage::Format_Grayscale8);
    img.fill(7);
    // Encodes the shared image with the given resolution on both axes and reads it straight back
    // from memory. Each call sets both values again, so calls do not affect one another.
    auto pngWith = [&](int dotsPerMetre) {
        img.setDotsPerMeterX(dotsPerMetre);
        img.setDotsPerMeterY(dotsPerMetre);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(img);
        return importImageData(bytes.constData(), static_cast<std::size_t>(bytes.size()), "png", "t.png");
    };
    // A metre over the dots per metre gives the size: 1000000 um / 2000000 = 0.5 um, and 1000 mm /
    // 400 = 2.5 mm. The second one is expected in mm, so the unit follows the magnitude.
    EXPECT_EQ(pngWith(2000000).image->getpixelsize(), makePixelSize(0.5, 0.5, LengthUnit::um));
    EXPECT_EQ(pngWith(400).image->getpixelsize(), makePixelSize(2.5, 2.5, LengthUnit::mm));
    EXPECT_FALSE(pngWith(3780).image->getpixelsize().known());  // 96 dpi, a screen's default

    TempDir dir;
    VBfns image = makeTestPattern();
    image.setpixelsize(makePixelSize(2.5, 3.0, LengthUnit::um));
    for (const auto& [name, kind] : {std::pair{"b.png", ExportKind::bytesPng}, std::pair{"b.tif", ExportKind::bytesTiff},
                                     std::pair{"r.tif", ExportKind::realTiff}}) {
        const std::string path = dir.file(name);
        ASSERT_TRUE(exportImage(image, kind, path)) << name;
        const FileOutcome back = importImage(path);
        ASSERT_TRUE(back) << back.error;
        EXPECT_EQ(back.image->getpixelsize(), image.getpixelsize()) << name;
        // Checks one pixel besides the size, so that an export with the right tags over wrong data
        // does not pass.
        EXPECT_EQ(back.image->getbyte(128, 128), image.getbyte(128, 128)) << name;
    }
    // Without a size, an export carries none.
    const std::string plain = dir.file("plain.tif");
    // A new pattern is needed because the image above has had a size set on it.
    VBfns pattern = makeTestPattern();
    ASSERT_TRUE(exportImage(pattern, ExportKind::bytesTiff, plain));
    EXPECT_FALSE(importImage(plain).image->getpixelsize().known());
}
