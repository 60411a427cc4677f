// Device context with the one drawing call the library uses: an 8-bit
// device-independent bitmap with its colour table, turned into an RGB raster
// and handed to the context's target. CMemDC keeps the raster in memory (tests,
// off-screen drawing); the GUI layer supplies a target that paints with Qt.
#pragma once

#include <cstdint>
#include <vector>

#pragma pack(push, 1)
struct BITMAPFILEHEADER {
    std::uint16_t bfType;
    std::uint32_t bfSize;
    std::uint16_t bfReserved1;
    std::uint16_t bfReserved2;
    std::uint32_t bfOffBits;
};

struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};

struct RGBQUAD {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};

// The header followed by its colour table; for an 8-bit bitmap the table has
// 256 entries, so this type holds them all.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};
#pragma pack(pop)

static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(sizeof(BITMAPINFOHEADER) == 40);

constexpr std::uint32_t BI_RGB = 0;
constexpr unsigned DIB_RGB_COLORS = 0;

class CDC;
using HDC = CDC*;

// One RGB raster, top row first, pixels 0x00RRGGBB.
struct RgbRaster {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

class CDC {
public:
    virtual ~CDC() = default;

    HDC GetSafeHdc() { return this; }

    // Logical origin: drawing at logical (0, 0) lands at this device point.
    void SetViewportOrg(int x, int y) { orgX_ = x; orgY_ = y; }
    int ViewportOrgX() const { return orgX_; }
    int ViewportOrgY() const { return orgY_; }

    // Device pixels per logical unit as a fraction: 3/1 shows a logical pixel
    // as a 3 x 3 block, 1/4 gives one device pixel to 4 x 4 logical ones.
    void SetScale(int num, int den) {
        scaleNum_ = num > 0 ? num : 1;
        scaleDen_ = den > 0 ? den : 1;
    }
    int ScaleNum() const { return scaleNum_; }
    int ScaleDen() const { return scaleDen_; }

    // Receives the decoded picture; x, y are device coordinates of its top left.
    virtual void DrawRaster(int x, int y, const RgbRaster& raster) = 0;

private:
    int orgX_ = 0;
    int orgY_ = 0;
    int scaleNum_ = 1;
    int scaleDen_ = 1;
};

// Memory device context: keeps the last picture drawn, at its device position.
class CMemDC : public CDC {
public:
    void DrawRaster(int x, int y, const RgbRaster& raster) override {
        lastX = x;
        lastY = y;
        last = raster;
        ++draws;
    }

    RgbRaster last;
    int lastX = 0;
    int lastY = 0;
    int draws = 0;
};

// Decodes an uncompressed 8-bit bitmap (rows bottom-up for a positive height,
// each padded to four bytes, values looked up in the colour table) and draws
// lines [startScan, startScan + lines) of it. Returns the number of lines drawn,
// 0 when the call is refused (no context, bad header, other depth).
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, unsigned width, unsigned height, int xSrc,
                      int ySrc, unsigned startScan, unsigned lines, const void* bits,
                      const BITMAPINFO* info, unsigned colorUse);
