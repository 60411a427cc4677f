// VBfns drawing: the byte plane as an 8-bit device-independent bitmap through
// a 256-entry colour table, in one transfer at the logical origin.
#include "vbfns1.h"

#include "cdc.h"
#include "vbreport.h"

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
