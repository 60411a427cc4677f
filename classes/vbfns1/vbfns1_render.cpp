// VBfns drawing: the byte plane as an 8-bit device-independent bitmap through
// a 256-entry colour table, in one transfer at the logical origin.
#include "vbfns1.h"

#include "cdc.h"
#include "vbreport.h"
#include "view_raster.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

enum class Palette { grey, cube, ramps };

void setentry(RGBQUAD& q, int r, int g, int b) {
    q.rgbRed = static_cast<std::uint8_t>(r);
    q.rgbGreen = static_cast<std::uint8_t>(g);
    q.rgbBlue = static_cast<std::uint8_t>(b);
    q.rgbReserved = 0;
}

void filltable(RGBQUAD* table, Palette palette) {
    for (int i = 0; i < 256; ++i) {
        RGBQUAD& q = table[i];
        if (palette == Palette::grey) {
            setentry(q, i, i, i);
        } else if (i < 128) {
            // Grey levels 0..127 are shown at twice their value beside colour codes.
            setentry(q, 2 * i, 2 * i, 2 * i);
        } else if (palette == Palette::cube) {
            // 5 x 5 x 5 levels 25, 75, ..., 225, red varying fastest; white above.
            const int k = i - 128;
            if (k < 125)
                setentry(q, 50 * (k % 5) + 25, 50 * (k / 5 % 5) + 25, 50 * (k / 25) + 25);
            else
                setentry(q, 255, 255, 255);
        } else {
            // Ramps of 32 in steps of 8 starting half a step up; yellow above.
            const int k = (i - 128) % 32;
            if (i < 160)
                setentry(q, 8 * k + 4, 0, 0);
            else if (i < 192)
                setentry(q, 0, 8 * k + 4, 0);
            else if (i < 224)
                setentry(q, 0, 0, 8 * k + 4);
            else
                setentry(q, 255, 255, 0);
        }
    }
}

// Bitmap rows bottom-up, each padded with zeros to four bytes, from the
// column-major plane (pixel (x, y) at x * h + y). Eight columns are read side
// by side, so that each row receives eight bytes in one store and the reads
// stay sequential without the columns evicting one another from the cache.
std::vector<unsigned char> bottomuprows(const unsigned char* plane, int w, int h, std::size_t stride) {
    std::vector<unsigned char> rows(stride * static_cast<std::size_t>(h));
    const auto col = [&](int x) { return plane + static_cast<std::size_t>(x) * h; };
    const auto row = [&](int y) { return rows.data() + static_cast<std::size_t>(h - 1 - y) * stride; };
    int x0 = 0;
    for (; x0 + 8 <= w; x0 += 8) {
        const unsigned char* c[8];
        for (int k = 0; k < 8; ++k)
            c[k] = col(x0 + k);
        for (int y = 0; y < h; ++y) {
            unsigned char eight[8];
            for (int k = 0; k < 8; ++k)
                eight[k] = c[k][y];
            std::memcpy(row(y) + x0, eight, 8);
        }
    }
    for (; x0 < w; ++x0) {
        const unsigned char* c = col(x0);
        for (int y = 0; y < h; ++y)
            row(y)[x0] = c[y];
    }
    return rows;
}

int draw(CDC* pDC, const Image& plane, int vbx, int vby, const char* badsize, Palette palette) {
    if (vbx < 1 || vby < 1 || !plane.hasStorage() || plane.xdim() != vbx || plane.ydim() != vby) {
        AfxMessageBox(badsize, MB_OK);
        return 1;
    }
    if (!pDC)
        return 1;
    const std::size_t stride = (static_cast<std::size_t>(vbx) + 3) / 4 * 4;
    const std::vector<unsigned char> rows = bottomuprows(plane.data(), vbx, vby, stride);

    BITMAPINFO info{};
    BITMAPINFOHEADER& h = info.bmiHeader;
    h.biSize = 40;
    h.biWidth = vbx;
    h.biHeight = vby;  // positive: bottom-up
    h.biPlanes = 1;
    h.biBitCount = 8;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<std::uint32_t>(rows.size());
    h.biXPelsPerMeter = 0;
    h.biYPelsPerMeter = 0;
    h.biClrUsed = 256;
    h.biClrImportant = 256;
    filltable(info.bmiColors, palette);

    SetDIBitsToDevice(pDC->GetSafeHdc(), 0, 0, static_cast<unsigned>(vbx), static_cast<unsigned>(vby),
                      0, 0, 0, static_cast<unsigned>(vby), rows.data(), &info, DIB_RGB_COLORS);
    return 0;
}

}  // namespace

int VBfns::render(CDC* pDC) {
    return draw(pDC, vbimage, vbx, vby, "VBfns::render: bad size ", Palette::grey);
}

int VBfns::renderrgb(CDC* pDC) {
    return draw(pDC, vbimage, vbx, vby, "VBfns::renderrgb: bad size ", Palette::cube);
}

int VBfns::renderrgb2(CDC* pDC) {
    return draw(pDC, vbimage, vbx, vby, "VBfns::renderrgb2: bad size ", Palette::ramps);
}

// ---- the picture at a zoom scale ------------------------------------------------

int pictureExtent(int elements, ViewScale scale) {
    if (elements < 1 || scale.num < 1 || scale.den < 1)
        return 0;
    const long long n = static_cast<long long>(elements) * scale.num;
    return static_cast<int>((n + scale.den - 1) / scale.den);
}

RgbRaster viewRaster(const VBfns& image, bool colour, ViewScale scale, int left, int top, int width,
                     int height) {
    RgbRaster out;
    const Image& plane = image.byteplane();
    const int vbx = image.getvbx();
    const int vby = image.getvby();
    if (scale.num < 1 || scale.den < 1 || !plane.hasStorage() || plane.xdim() != vbx || plane.ydim() != vby)
        return out;
    const int right = std::min(pictureExtent(vbx, scale), left + width);
    const int bottom = std::min(pictureExtent(vby, scale), top + height);
    left = std::max(0, left);
    top = std::max(0, top);
    if (right <= left || bottom <= top)
        return out;
    out.width = right - left;
    out.height = bottom - top;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);

    RGBQUAD quads[256];
    filltable(quads, colour ? Palette::ramps : Palette::grey);
    std::uint32_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = (std::uint32_t{quads[i].rgbRed} << 16) | (std::uint32_t{quads[i].rgbGreen} << 8) |
                   quads[i].rgbBlue;
    const unsigned char* bytes = plane.data();
    const auto element = [&](int x, int y) { return bytes[static_cast<std::size_t>(x) * vby + y]; };

    if (scale.den == 1 || scale.num > 1) {
        // Enlarged or 1:1: each pixel shows the one element under it; rows that
        // show the same image row are copies of the first.
        const auto toElement = [&](int p) {
            return static_cast<int>(static_cast<long long>(p) * scale.den / scale.num);
        };
        std::vector<std::size_t> columns(static_cast<std::size_t>(out.width));
        for (int px = left; px < right; ++px)
            columns[px - left] = static_cast<std::size_t>(std::min(toElement(px), vbx - 1)) * vby;
        int lastRow = -1;
        for (int py = top; py < bottom; ++py) {
            std::uint32_t* row = out.pixels.data() + static_cast<std::size_t>(py - top) * out.width;
            const int y = std::min(toElement(py), vby - 1);
            if (y == lastRow) {
                std::memcpy(row, row - out.width, sizeof(std::uint32_t) * out.width);
                continue;
            }
            lastRow = y;
            for (int i = 0; i < out.width; ++i)
                row[i] = table[bytes[columns[i] + y]];
        }
        return out;
    }

    // Reduced: n x n samples spread over each den x den block. The samples of
    // sample row i move right by i % step and those of sample column j down by
    // j % step, so that a lattice finer than the sample spacing still averages
    // over all its phases instead of showing one of them.
    const int den = scale.den;
    const int n = std::min(den, 4);
    const int step = den / n;
    for (int py = top; py < bottom; ++py) {
        std::uint32_t* row = out.pixels.data() + static_cast<std::size_t>(py - top) * out.width;
        const int y0 = py * den;
        for (int px = left; px < right; ++px) {
            const int x0 = px * den;
            unsigned r = 0, g = 0, b = 0, count = 0;
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    const int sx = x0 + j * step + i % step;
                    const int sy = y0 + i * step + j % step;
                    if (sx >= vbx || sy >= vby)
                        continue;
                    const std::uint32_t c = table[element(sx, sy)];
                    r += (c >> 16) & 0xff;
                    g += (c >> 8) & 0xff;
                    b += c & 0xff;
                    ++count;
                }
            }
            // The block's first element always exists, so count > 0.
            const auto mean = [count](unsigned sum) { return (sum + count / 2) / count; };
            row[px - left] = (mean(r) << 16) | (mean(g) << 8) | mean(b);
        }
    }
    return out;
}
