#include "cdc.h"

#include <algorithm>

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, unsigned width, unsigned height, int xSrc,
                      int ySrc, unsigned startScan, unsigned lines, const void* bits,
                      const BITMAPINFO* info, unsigned colorUse) {
    if (!hdc || !bits || !info || colorUse != DIB_RGB_COLORS)
        return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biBitCount != 8 || h.biCompression != BI_RGB || h.biWidth < 1 || h.biHeight == 0)
        return 0;

    const long long dibW = h.biWidth;
    const long long dibH = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
    const bool bottomUp = h.biHeight > 0;
    const long long stride = (dibW + 3) / 4 * 4;

    // Clip the requested source rectangle and scan-line band to the bitmap.
    const long long x0 = std::max(0, xSrc);
    const long long x1 = std::min<long long>(dibW, static_cast<long long>(xSrc) + width);
    const long long bandLo = std::max<long long>(0, startScan);
    const long long bandHi = std::min<long long>(dibH, static_cast<long long>(startScan) + lines);
    if (x1 <= x0 || bandHi <= bandLo)
        return 0;

    // Source rows ySrc .. ySrc+height-1 counted from the top of the picture.
    const long long top = std::max(0, ySrc);
    const long long bottom = std::min<long long>(dibH, static_cast<long long>(ySrc) + height);
    if (bottom <= top)
        return 0;

    // One raster per thread, kept between calls: a large picture redrawn on
    // every paint then costs no fresh allocation, zero fill and page faults.
    // Every pixel is written below, so nothing of an earlier picture shows.
    static thread_local RgbRaster raster;
    raster.width = static_cast<int>(x1 - x0);
    raster.height = static_cast<int>(bottom - top);
    raster.pixels.resize(static_cast<std::size_t>(raster.width) * raster.height);

    std::uint32_t table[256];
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& q = info->bmiColors[i];
        table[i] = (std::uint32_t{q.rgbRed} << 16) | (std::uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
    }

    const auto* src = static_cast<const unsigned char*>(bits);
    int drawn = 0;
    for (long long r = top; r < bottom; ++r) {
        // Scan line number in storage order: line 0 is the bottom for bottom-up bitmaps.
        const long long scan = bottomUp ? dibH - 1 - r : r;
        std::uint32_t* out = raster.pixels.data() + static_cast<std::size_t>(r - top) * raster.width;
        if (scan < bandLo || scan >= bandHi) {
            std::fill(out, out + raster.width, 0u);
            continue;
        }
        const unsigned char* row = src + (scan - bandLo) * stride;
        for (long long x = x0; x < x1; ++x)
            out[x - x0] = table[row[x]];
        ++drawn;
    }
    hdc->DrawRaster(xDest + hdc->ViewportOrgX(), yDest + hdc->ViewportOrgY(), raster);
    return drawn;
}
