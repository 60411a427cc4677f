// VBfns files: the dispatch by extension, the headerless IMG format with its
// INF side file, and 24-bit BMP.
//
// Loading fills a fresh container and assigns it only when everything was
// read, so a failed load leaves this container as it was. Saving writes
// through the caller's archive, whose file replaces the target only when it
// is closed after a complete write; a success message is shown only once the
// bytes have reached the disk.
#include "vbfns1.h"
#include "worker_pool.h"

#include "cfile.h"
#include "inf_text.h"
#include "memory_admission.h"
#include "operation_memory.h"
#include "pixel_limit.h"
#include "vbreport.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxName = 500;

std::size_t namelength(const char* name) { return name ? std::strlen(name) : 0; }

// The extension is exactly the last four characters, compared case-sensitively.
bool hasextension(const char* name, std::size_t len, const char* ext) {
    return len >= 4 && std::memcmp(name + len - 4, ext, 4) == 0;
}

// The name tests every format operation starts with: 0 when the name passes,
// else the result code after the report.
int checkname(const char* name, std::size_t minlen, const char* ext, const char* shorttext,
              const char* exttext) {
    const std::size_t len = namelength(name);
    if (len < minlen) {
        vbreport("%s", shorttext);
        return 2;
    }
    if (!hasextension(name, len, ext)) {
        vbreport("%s", exttext);
        return 1;
    }
    return 0;
}

// A saved file must be readable again, which an image without pixels is not.
bool savable(int vbx, int vby, const Image& plane) {
    return vbx >= 1 && vby >= 1 && plane.hasStorage();
}

constexpr const char* kNoSideFile = "VBfns::saveimgfile: inf file could not be created ";

// Hands a block to the archive; the same bytes as inserting them one by one.
void putbytes(CArchive& ar, const unsigned char* p, std::size_t n) {
    if (CFile* f = ar.GetFile()) {
        f->Write(p, n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        ar << p[i];
}

// File rows go to and from the x-major planes a band at a time: a band of
// rows is read or made whole, and its pixels cross over through a tile of
// columns small enough for the first-level cache, so that both the rows and
// the plane's columns are walked in order.
constexpr int kBandRows = 32;
constexpr int kTileColumns = 64;
// Rows handed to the file at once when writing.
constexpr std::size_t kPieceBytes = std::size_t{8} << 20;

// Where a file row lies in a plane's columns: y = r, or height - 1 - r in a
// bottom-up file.
struct RowLayout {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;    // bytes from one file row to the next
    std::size_t rowbytes = 0;  // bytes of pixels in a row, padding excluded
    bool bottomUp = false;
};

// Fills the byte plane out (height bytes a column) from the file's pixel rows
// at offset, each band read on the worker that converts it (grey(row, c) is
// the grey value of column c of a row). Returns the bytes of pixel rows read:
// fewer than the rows need when the file ended early.
template <class Grey>
std::uint64_t readRows(const CFile& file, std::uint64_t offset, const RowLayout& l, unsigned char* out, Grey grey) {
    const std::uint64_t total = static_cast<std::uint64_t>(l.height - 1) * l.stride + l.rowbytes;
    const std::size_t bands = (static_cast<std::size_t>(l.height) + kBandRows - 1) / kBandRows;
    std::atomic<std::uint64_t> shortAt{total};  // where the first band that came short ended
    workers::parallelFor(bands, 1, [&](std::size_t first, std::size_t end) {
        std::vector<unsigned char> band(l.stride * static_cast<std::size_t>(std::min(kBandRows, l.height)));
        unsigned char tile[kTileColumns * kBandRows];
        for (std::size_t b = first; b < end && shortAt.load(std::memory_order_relaxed) == total; ++b) {
            const int r0 = static_cast<int>(b) * kBandRows;
            const int rows = std::min(kBandRows, l.height - r0);
            // The last row may lack its padding.
            const std::size_t want = static_cast<std::size_t>(rows - 1) * l.stride + l.rowbytes;
            const std::uint64_t at = static_cast<std::uint64_t>(r0) * l.stride;
            const std::size_t got = file.ReadAt(offset + at, band.data(), want);
            if (got != want) {
                std::uint64_t seen = shortAt.load();
                while (at + got < seen && !shortAt.compare_exchange_weak(seen, at + got)) {
                }
                return;
            }
            const std::size_t y0 = static_cast<std::size_t>(l.bottomUp ? l.height - r0 - rows : r0);
            for (int c0 = 0; c0 < l.width; c0 += kTileColumns) {
                const int cols = std::min(kTileColumns, l.width - c0);
                for (int j = 0; j < rows; ++j) {
                    const unsigned char* row = band.data() + static_cast<std::size_t>(j) * l.stride;
                    unsigned char* t = tile + (l.bottomUp ? rows - 1 - j : j);
                    for (int c = 0; c < cols; ++c)
                        t[c * kBandRows] = grey(row, c0 + c);
                }
                for (int c = 0; c < cols; ++c)
                    std::memcpy(out + static_cast<std::size_t>(c0 + c) * l.height + y0, tile + c * kBandRows,
                                static_cast<std::size_t>(rows));
            }
        }
    });
    return shortAt.load();
}

// Writes the byte plane in (height bytes a column) as the file's pixel rows
// through the archive, in pieces of a few megabytes whose rows are made on
// the workers; put(row, c, g) stores grey value g as column c of a row, and
// the padding is zero. A failed write stays in the archive's file for the
// caller's Flush to report, and no more pieces are made after it.
template <class Put>
void writeRows(CArchive& ar, const unsigned char* in, const RowLayout& l, Put put) {
    const std::size_t pieceRows =
        std::max<std::size_t>(1, kPieceBytes / l.stride / kBandRows) * kBandRows;
    std::vector<unsigned char> piece(std::min(pieceRows, static_cast<std::size_t>(l.height)) * l.stride);
    for (std::size_t p0 = 0; p0 < static_cast<std::size_t>(l.height); p0 += pieceRows) {
        const std::size_t prows = std::min(pieceRows, l.height - p0);
        const std::size_t bands = (prows + kBandRows - 1) / kBandRows;
        workers::parallelFor(bands, 1, [&](std::size_t first, std::size_t end) {
            unsigned char tile[kTileColumns * kBandRows];
            for (std::size_t b = first; b < end; ++b) {
                const int r0 = static_cast<int>(p0 + b * kBandRows);
                const int rows = std::min(kBandRows, l.height - r0);
                unsigned char* band = piece.data() + b * kBandRows * l.stride;
                const std::size_t y0 = static_cast<std::size_t>(l.bottomUp ? l.height - r0 - rows : r0);
                for (int c0 = 0; c0 < l.width; c0 += kTileColumns) {
                    const int cols = std::min(kTileColumns, l.width - c0);
                    for (int c = 0; c < cols; ++c)
                        std::memcpy(tile + c * kBandRows, in + static_cast<std::size_t>(c0 + c) * l.height + y0,
                                    static_cast<std::size_t>(rows));
                    for (int j = 0; j < rows; ++j) {
                        unsigned char* row = band + static_cast<std::size_t>(j) * l.stride;
                        const unsigned char* t = tile + (l.bottomUp ? rows - 1 - j : j);
                        for (int c = 0; c < cols; ++c)
                            put(row, c0 + c, t[c * kBandRows]);
                    }
                }
                for (int j = 0; j < rows; ++j)
                    std::memset(band + static_cast<std::size_t>(j) * l.stride + l.rowbytes, 0, l.stride - l.rowbytes);
            }
        });
        putbytes(ar, piece.data(), prows * l.stride);
        if (const CFile* f = ar.GetFile(); f && f->Failed())
            return;
    }
}

// What the dispatch of openfile or savefile reports.
struct DispatchTexts {
    const char* longname;
    const char* shortname;
    const char* badimg;
    const char* badbmp;
    const char* unsupported;
};

int dispatch(const char* name, const DispatchTexts& texts, const std::function<int()>& img,
             const std::function<int()>& bmp) {
    // Long names are told apart without reading far past the limit.
    const std::size_t len = name ? strnlen(name, kMaxName + 1) : 0;
    if (len > kMaxName) {
        AfxMessageBox(texts.longname, MB_OK);
        return 20;
    }
    if (len < 4) {
        AfxMessageBox(texts.shortname, MB_OK);
        return 2;
    }
    if (hasextension(name, len, ".img")) {
        if (img() == 0)
            return 0;
        AfxMessageBox(texts.badimg, MB_OK);
        return 1;
    }
    if (hasextension(name, len, ".bmp")) {
        if (bmp() == 0)
            return 0;
        AfxMessageBox(texts.badbmp, MB_OK);
        return 2;
    }
    AfxMessageBox(texts.unsupported, MB_OK);
    return 9;
}

// A save that fails discards what the archive's file received, so that the
// file it was opened over keeps its old contents instead of a partial or
// empty one when the caller closes it.
class DiscardUnlessSaved {
public:
    explicit DiscardUnlessSaved(CArchive& ar) : ar_(ar) {}
    ~DiscardUnlessSaved() {
        CFile* f = ar_.GetFile();
        if (!saved_ && ar_.IsStoring() && f && f->IsWriting())
            f->Abort();
    }
    int saved() {
        saved_ = true;
        return 0;
    }

private:
    CArchive& ar_;
    bool saved_ = false;
};

std::string writeerror(CArchive& ar) {
    const CFile* f = ar.GetFile();
    if (!f)
        return "no file";
    return f->ErrorText().empty() ? "write failed" : f->ErrorText();
}

std::uint32_t get16(const unsigned char* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }
std::uint32_t get32(const unsigned char* p) { return get16(p) | get16(p + 2) << 16; }
void put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// BMP header fields, by offset from the start of the file.
constexpr std::size_t kOffBits = 10, kWidth = 18, kHeight = 22, kPlanes = 26, kBitCount = 28,
                      kCompression = 30, kClrUsed = 46, kHeaders = 54, kWrittenHeaders = 70;

// Asks for the three planes of a width x height image, and the band of file
// rows (stride bytes each) that every worker of readRows reads into, before
// any is reserved; a refusal is shown and false comes back.
bool memoryAdmitted(const char* name, int width, int height, std::size_t stride) {
    const std::uint64_t bands =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(height), std::uint64_t{kBandRows} * workers::threadCount()) *
        stride;
    const std::string refusal = quvo::memoryRefusal(
        name, quvo::operationBytes(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                                   quvo::Scratch::none) +
                  bands);
    if (refusal.empty())
        return true;
    AfxMessageBox(refusal.c_str(), MB_OK);
    return false;
}

}  // namespace

void VBfns::adopt(Image&& bytes, const char* name) {
    VBfns loaded(std::move(bytes), name);
    loaded.vbdepth = quvo::SampleDepth::bits8;
    swap(loaded);
}

int VBfns::openfile(const char* name) {
    return dispatch(name,
                    {"VBfns::openfile:bad/long filename? ", "VBfns::openfile:short filename? ",
                     "VBfns::openfile: bad img file", "VBfns::openfile: bad bmp file",
                     "VBfns::openfile: unsupported filetype"},
                    [&] { return openimgfile(name); }, [&] { return openbmpfile(name); });
}

int VBfns::savefile(const char* name, CArchive& ar) {
    DiscardUnlessSaved guard(ar);
    const int r =
        dispatch(name,
                 {"VBfns::savefile:bad/long filename? ", "VBfns::savefile:short filename? ",
                  "VBfns::savefile: bad img file", "VBfns::savefile: bad bmp file",
                  "VBfns::savefile: unsupported filetype"},
                 [&] { return saveimgfile(name, ar); }, [&] { return savebmpfile(name, ar); });
    return r == 0 ? guard.saved() : r;
}

// ---- IMG: raw bytes in raster order, extents in base + ".inf" ----

int VBfns::openimgfile(const char* name) {
    if (int bad = checkname(name, 5, ".img", "VBfns::openimgfile:short filename? ",
                            "VBfns::openimgfile: file not img "))
        return bad;

    InfExtents inf;
    const std::string infname = infSidePath(name);
    switch (readInfFile(infname.c_str(), inf)) {
    case InfFile::missing:
        vbreport("VBfns::openimgfile: inf file not found, assume 256x256 ");
        inf = {256, 256, 1};
        break;
    case InfFile::notRegular:
        vbreport("VBfns::openimgfile: inf file is not a regular file %s ", infname.c_str());
        return 2;
    case InfFile::read:
        break;
    }
    // rows (vby), row length (vbx), number of planes in the file
    const long long n1 = inf.rows, n2 = inf.columns, n3 = inf.depth;
    if (n1 < 1 || n2 < 1) {
        vbreport("VBfns::openimgfile: bad extents in inf file rows=%lld columns=%lld ", n1, n2);
        return 5;
    }
    if (n3 < 1 || n3 > INT_MAX) {
        vbreport("VBfns::openimgfile: bad depth in inf file depth=%lld ", n3);
        return 5;
    }
    // A byte plane is indexed by int.
    if (n1 > INT_MAX || n2 > INT_MAX || n1 * n2 > INT_MAX) {
        vbreport("VBfns::openimgfile: image too large rows=%lld columns=%lld ", n1, n2);
        return 5;
    }
    if (!quvo::withinPixelLimit(static_cast<std::uint64_t>(n2), static_cast<std::uint64_t>(n1))) {
        vbreport("VBfns::openimgfile: image too large: %s ",
                 quvo::pixelLimitText(static_cast<std::uint64_t>(n2), static_cast<std::uint64_t>(n1)).c_str());
        return 5;
    }
    const long long plane = n1 * n2;
    const long long expected = plane * n3;  // below 2^62: both factors are below 2^31

    std::uint64_t length = 0;
    {
        CFile f(name, CFile::modeRead);
        if (!f.IsOpen()) {
            vbreport("VBfns::openimgfile:img file not found ");
            return 2;
        }
        if (!f.IsRegularFile()) {
            vbreport("VBfns::openimgfile: not a regular file %s ", name);
            return 2;
        }
        length = f.GetLength();
    }
    if (length != static_cast<std::uint64_t>(expected)) {
        vbreportwide("VBfns::openimgfile:file size=%i, expected %i ", length, expected);
        return 3;
    }

    const int rows = static_cast<int>(n1), cols = static_cast<int>(n2);
    try {
        if (!memoryAdmitted(name, cols, rows, static_cast<std::size_t>(cols)))
            return 5;
        CFile f(name, CFile::modeRead);
        if (!f.IsOpen() || !f.IsRegularFile()) {
            vbreport("VBfns::openimgfile:2nd file open failed");
            return 4;
        }
        Image img = Image::unfilled(cols, rows);
        const RowLayout layout{cols, rows, static_cast<std::size_t>(cols), static_cast<std::size_t>(cols), false};
        const std::uint64_t got = readRows(f, 0, layout, img.data(), [](const unsigned char* row, int c) { return row[c]; });
        if (got != static_cast<std::uint64_t>(plane)) {
            vbreport("VBfns::openimgfile: file changed while reading, read %zu of %lld bytes ",
                     static_cast<std::size_t>(got), plane);
            return 4;
        }
        adopt(std::move(img), name);
    } catch (const std::bad_alloc&) {
        vbreport("VBfns::openimgfile: not enough memory for %i x %i pixels ", cols, rows);
        return 5;
    }
    return 0;
}

int VBfns::saveimgfile(const char* name, CArchive& ar) {
    DiscardUnlessSaved guard(ar);
    if (int bad = checkname(name, 5, ".img", "VBfns::saveimgfile:short filename? ",
                            "VBfns::saveimgfile: file not img "))
        return bad;
    if (!savable(vbx, vby, vbimage)) {
        vbreport("VBfns::saveimgfile: empty image, nothing to save vbx=%i vby=%i ", vbx, vby);
        return 3;
    }

    // The side file replaces the old one only after the image bytes are on
    // disk, so a failed save never pairs an old image with new extents.
    const std::string infname = infSidePath(name);
    CFile side(infname.c_str(), CFile::modeCreate | CFile::modeWrite);
    if (!side.IsOpen()) {
        AfxMessageBox(kNoSideFile, MB_OK);
        return 1;
    }
    // Rows first: the reader takes the first number as the row count.
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%i\n%i\n%i\n", vby, vbx, 1);
    side.Write(text, static_cast<std::size_t>(n));

    if (!ar.IsStoring()) {
        vbreport("VBfns::saveimgfile:img cant open ");
        return 2;
    }

    const std::size_t count = static_cast<std::size_t>(vbx) * vby;
    const RowLayout layout{vbx, vby, static_cast<std::size_t>(vbx), static_cast<std::size_t>(vbx), false};
    writeRows(ar, vbimage.data(), layout, [](unsigned char* row, int c, unsigned char g) { row[c] = g; });
    if (!ar.Flush()) {
        vbreport("VBfns::saveimgfile: writing the img file failed: %s ", writeerror(ar).c_str());
        return 3;
    }
    if (!side.Close()) {
        AfxMessageBox(kNoSideFile, MB_OK);
        return 1;  // the guard keeps the old image with its old extents
    }
    vbreportwide("VBfns::saveimgfile vbx=%i vby=%i bytecount=%i", vbx, vby, count);
    return guard.saved();
}

// ---- BMP: 24 bits per pixel, uncompressed, rows bottom-up ----

int VBfns::openbmpfile(const char* name) {
    if (int bad = checkname(name, 4, ".bmp", "VBfns::openbmpfile:short filename? ",
                            "VBfns::openbmpfile file not bmp "))
        return bad;

    // The file's real length, from the file system.
    std::uint64_t length = 0;
    {
        CFile f(name, CFile::modeRead);
        if (!f.IsOpen()) {
            vbreport("1st .bmp open failed");
            return 2;
        }
        if (!f.IsRegularFile()) {
            vbreport("VBfns::openbmpfile: not a regular file %s ", name);
            return 2;
        }
        length = f.GetLength();
    }
    // The file-size field of the format has 32 bits: nothing larger is a bitmap.
    if (length > UINT32_MAX) {
        vbreport("VBfns::openbmpfile: file too large for a .bmp file size=%llu ",
                 static_cast<unsigned long long>(length));
        return 5;
    }

    // The headers first: nothing is reserved for the pixels until the
    // extents are checked against the limit and against the file's length.
    CFile f(name, CFile::modeRead);
    if (!f.IsOpen() || !f.IsRegularFile()) {
        vbreport("2nd .bmp open failed");
        return 2;
    }
    unsigned char b[kHeaders] = {};
    const std::size_t size = f.Read(b, sizeof b);

    if (size < 2 || b[0] != 'B' || b[1] != 'M') {
        vbreport("Invalid BitMap file!");
        return 3;
    }
    if (size < kHeaders) {
        vbreport("VBfns::openbmpfile: file too short for its headers size=%zu ", size);
        return 6;
    }
    if (get32(b + kClrUsed) != 0 || get16(b + kBitCount) != 24 || get32(b + kCompression) != 0 ||
        get16(b + kPlanes) != 1) {
        vbreport("Can only read 24bit uncompressed .bmp files!");
        return 4;
    }

    const std::uint32_t offset = get32(b + kOffBits);
    // Pixels that start inside the headers (offset 0 among them) would be
    // read from the headers themselves.
    if (offset < kHeaders) {
        vbreport("VBfns::openbmpfile: corrupt BMP file: the pixel data offset %u points inside its headers ", offset);
        return 6;
    }
    const auto width = static_cast<std::int32_t>(get32(b + kWidth));
    const auto height = static_cast<std::int32_t>(get32(b + kHeight));
    // Top-down files (negative height) included: a byte plane needs both extents
    // of at least 1, and int indexing.
    if (width < 1 || height < 1 || static_cast<long long>(width) * height > INT_MAX) {
        vbreport("VBfns::openbmpfile: bad size width=%i height=%i ", width, height);
        return 5;
    }
    if (!quvo::withinPixelLimit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
        vbreport("VBfns::openbmpfile: image too large: %s ",
                 quvo::pixelLimitText(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))
                     .c_str());
        return 5;
    }
    // Every pixel read must lie within the file; the last row may lack its padding.
    const std::uint64_t rowbytes = static_cast<std::uint64_t>(width) * 3;
    const std::uint64_t stride = (rowbytes + 3) / 4 * 4;
    const std::uint64_t pixelbytes = stride * static_cast<std::uint64_t>(height - 1) + rowbytes;
    if (offset > length || pixelbytes > length - offset) {
        vbreport("VBfns::openbmpfile: file too short for its pixels offset=%u width=%i height=%i "
                 "size=%llu ",
                 offset, width, height, static_cast<unsigned long long>(length));
        return 6;
    }

    try {
        if (!memoryAdmitted(name, width, height, static_cast<std::size_t>(stride)))
            return 5;
        Image img = Image::unfilled(width, height);
        const RowLayout layout{width, height, static_cast<std::size_t>(stride), static_cast<std::size_t>(rowbytes), true};
        const std::uint64_t got = readRows(f, offset, layout, img.data(), [](const unsigned char* row, int c) {
            const unsigned char* p = row + static_cast<std::size_t>(c) * 3;
            return static_cast<unsigned char>((p[0] + p[1] + p[2]) / 3);
        });
        if (got != pixelbytes) {
            vbreport("VBfns::openbmpfile: file changed while reading %s ", name);
            return 6;
        }
        f.Close();
        adopt(std::move(img), name);
    } catch (const std::bad_alloc&) {
        vbreport("VBfns::openbmpfile: not enough memory for %i x %i pixels ", width, height);
        return 5;
    }
    return 0;
}

int VBfns::savebmpfile(const char* name, CArchive& ar) {
    DiscardUnlessSaved guard(ar);
    if (int bad = checkname(name, 4, ".bmp", "VBfns::savebmpfile:short filename? ",
                            "VBfns::savebmpfile file not bmp "))
        return bad;
    if (!savable(vbx, vby, vbimage)) {
        vbreport("VBfns::savebmpfile: empty image, nothing to save vbx=%i vby=%i ", vbx, vby);
        return 3;
    }
    const std::uint64_t stride = (static_cast<std::uint64_t>(vbx) * 3 + 3) / 4 * 4;
    const std::uint64_t pixelbytes = stride * static_cast<std::uint64_t>(vby);
    const std::uint64_t filesize = kWrittenHeaders + pixelbytes;
    if (filesize > UINT32_MAX) {
        vbreport("VBfns::savebmpfile: image too large for a .bmp file vbx=%i vby=%i ", vbx, vby);
        return 3;
    }
    if (!ar.IsStoring()) {
        vbreport("1st .bmp file open failed");
        return 2;
    }

    unsigned char b[kWrittenHeaders] = {};
    b[0] = 'B';
    b[1] = 'M';
    put32(b + 2, static_cast<std::uint32_t>(filesize));
    put32(b + kOffBits, kWrittenHeaders);
    put32(b + 14, 40);
    put32(b + kWidth, static_cast<std::uint32_t>(vbx));
    put32(b + kHeight, static_cast<std::uint32_t>(vby));
    put16(b + kPlanes, 1);
    put16(b + kBitCount, 24);
    put32(b + 34, static_cast<std::uint32_t>(pixelbytes));
    // Bytes 54 to 69 repeat the first 16 bytes of the information header.
    std::memcpy(b + kHeaders, b + 14, 16);
    putbytes(ar, b, sizeof b);
    const RowLayout layout{vbx, vby, static_cast<std::size_t>(stride), static_cast<std::size_t>(vbx) * 3, true};
    writeRows(ar, vbimage.data(), layout, [](unsigned char* row, int c, unsigned char g) {
        unsigned char* p = row + static_cast<std::size_t>(c) * 3;
        p[0] = p[1] = p[2] = g;
    });
    if (!ar.Flush()) {
        vbreport("VBfns::savebmpfile: writing the bmp file failed: %s ", writeerror(ar).c_str());
        return 3;
    }
    vbreportwide("VBfns::savebmpfilepfhdr->bfSize=%i vbx=%i vby=%i bytecount=%i", filesize, vbx,
                 vby, filesize);
    return guard.saved();
}
