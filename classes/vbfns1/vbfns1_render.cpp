// VBfns drawing: the byte plane as an 8-bit device-independent bitmap through
// a 256-entry colour table, in one transfer at the logical origin.
#include "vbfns1.h"
#include "worker_pool.h"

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

namespace {

// The sum of the N x N samples of a block: columns corner + offset[j] * stride,
// rows offset[i] within each.
template <int N>
unsigned blockSum(const unsigned char* corner, std::size_t stride, const int* offset) {
    unsigned sum = 0;
    for (int j = 0; j < N; ++j) {
        const unsigned char* column = corner + static_cast<std::size_t>(offset[j]) * stride;
        for (int i = 0; i < N; ++i)
            sum += column[offset[i]];
    }
    return sum;
}

// Adds the DEN elements of each block of one plane column to the block's
// sum, for the picture rows [top, bottom).
template <int DEN>
void addColumn(const unsigned char* column, int length, int top, int bottom, unsigned* sums) {
    const int whole = std::min(bottom, length / DEN);
    int py = top;
    for (; py < whole; ++py) {
        const unsigned char* block = column + static_cast<std::size_t>(py) * DEN;
        if constexpr (DEN == 4) {
            // The four bytes in one load, added pairwise within the word.
            std::uint32_t word;
            std::memcpy(&word, block, 4);
            const std::uint32_t pairs = (word & 0x00ff00ffu) + ((word >> 8) & 0x00ff00ffu);
            sums[py - top] += (pairs & 0xffffu) + (pairs >> 16);
        } else {
            sums[py - top] += static_cast<unsigned>(block[0]) + block[1];
        }
    }
    for (; py < bottom; ++py)
        for (int y = py * DEN; y < std::min(length, py * DEN + DEN); ++y)
            sums[py - top] += column[y];
}

}  // namespace

int pictureExtent(int elements, ViewScale scale) {
    if (elements < 1 || scale.num < 1 || scale.den < 1)
        return 0;
    const long long n = static_cast<long long>(elements) * scale.num;
    return static_cast<int>((n + scale.den - 1) / scale.den);
}

RgbRaster rasterPart(int vbx, int vby, ViewScale scale, int& left, int& top, int width, int height) {
    RgbRaster out;
    const int right = std::min(pictureExtent(vbx, scale), left + width);
    const int bottom = std::min(pictureExtent(vby, scale), top + height);
    left = std::max(0, left);
    top = std::max(0, top);
    if (right <= left || bottom <= top)
        return out;
    out.width = right - left;
    out.height = bottom - top;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    return out;
}

RgbRaster viewRaster(const VBfns& image, bool colour, ViewScale scale, int left, int top, int width,
                     int height) {
    RgbRaster out;
    const Image& plane = image.byteplane();
    const int vbx = image.getvbx();
    const int vby = image.getvby();
    if (scale.num < 1 || scale.den < 1 || !plane.hasStorage() || plane.xdim() != vbx || plane.ydim() != vby)
        return out;
    out = rasterPart(vbx, vby, scale, left, top, width, height);
    if (out.pixels.empty())
        return out;
    const int right = left + out.width;
    const int bottom = top + out.height;

    RGBQUAD quads[256];
    filltable(quads, colour ? Palette::ramps : Palette::grey);
    std::uint32_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = (std::uint32_t{quads[i].rgbRed} << 16) | (std::uint32_t{quads[i].rgbGreen} << 8) |
                   quads[i].rgbBlue;
    const unsigned char* bytes = plane.data();
    const auto element = [&](int x, int y) { return bytes[static_cast<std::size_t>(x) * vby + y]; };

    // The plane keeps each column's elements together, the raster each row's
    // pixels: a band of kBand picture columns at a time reads kBand columns of
    // the plane side by side, so both stay in the cache and the page tables.
    constexpr int kBand = 8;
    // Bands are independent (each writes its own pixel columns), so a repaint
    // of a large view spreads them over the workers; a small one stays on the
    // caller.
    constexpr std::size_t kBandsPerTask = 16;
    if (scale.den == 1 || scale.num > 1) {
        // Enlarged or 1:1: each pixel shows the one element under it; rows that
        // show the same image row are copies of the one above.
        const auto toElement = [&](int p) {
            return static_cast<int>(static_cast<long long>(p) * scale.den / scale.num);
        };
        const std::size_t bands = static_cast<std::size_t>((right - left + kBand - 1) / kBand);
        workers::parallelFor(bands, kBandsPerTask, [&](std::size_t firstBand, std::size_t endBand) {
            for (std::size_t b = firstBand; b < endBand; ++b) {
                const int band = left + static_cast<int>(b) * kBand;
                const int width = std::min(kBand, right - band);
                const unsigned char* column[kBand];
                for (int i = 0; i < width; ++i)
                    column[i] = bytes + static_cast<std::size_t>(std::min(toElement(band + i), vbx - 1)) * vby;
                int lastRow = -1;
                for (int py = top; py < bottom; ++py) {
                    std::uint32_t* row =
                        out.pixels.data() + static_cast<std::size_t>(py - top) * out.width + (band - left);
                    const int y = std::min(toElement(py), vby - 1);
                    if (y == lastRow) {
                        std::memcpy(row, row - out.width, sizeof(std::uint32_t) * width);
                        continue;
                    }
                    lastRow = y;
                    for (int i = 0; i < width; ++i)
                        row[i] = table[column[i][y]];
                }
            }
        });
        return out;
    }

    // Reduced: n x n samples of each den x den block, at n columns and n rows
    // (so that only n in den columns of the plane are read). The offsets
    // j * step + j % step step unevenly, so that a lattice of period 2 or 4
    // still averages over its phases instead of showing one of them.
    const int den = scale.den;
    const int n = std::min(den, 4);
    const int step = den / n;
    int offset[4];
    for (int j = 0; j < n; ++j)
        offset[j] = j * step + j % step;
    // Every zoom step is a power of two, so a whole block's mean is a shift.
    int shift = -1;
    for (int k = 0; k < 8; ++k)
        if (n * n == 1 << k)
            shift = k;
    if (!colour && step == 1 && shift >= 0) {
        // Up to 1/4 every element counts: the plane is read column after
        // column, straight down, adding each block's column into its pixel.
        workers::parallelFor(static_cast<std::size_t>(right - left), kBand * kBandsPerTask,
                             [&](std::size_t first, std::size_t end) {
            std::vector<unsigned> sums(static_cast<std::size_t>(out.height));
            for (int px = left + static_cast<int>(first); px < left + static_cast<int>(end); ++px) {
                std::fill(sums.begin(), sums.end(), 0u);
                const int x0 = px * den;
                const int x1 = std::min(vbx, x0 + den);
                for (int x = x0; x < x1; ++x) {
                    const unsigned char* column = bytes + static_cast<std::size_t>(x) * vby;
                    if (den == 4)
                        addColumn<4>(column, vby, top, bottom, sums.data());
                    else
                        addColumn<2>(column, vby, top, bottom, sums.data());
                }
                for (int py = top; py < bottom; ++py) {
                    const unsigned count =
                        static_cast<unsigned>((x1 - x0) * (std::min(vby, py * den + den) - py * den));
                    const unsigned sum = sums[py - top];
                    const unsigned mean = count == static_cast<unsigned>(den * den) ? (sum + count / 2) >> shift
                                                                                     : (sum + count / 2) / count;
                    out.pixels[static_cast<std::size_t>(py - top) * out.width + (px - left)] = table[mean];
                }
            }
        });
        return out;
    }
    // A band of picture columns reads n columns of the plane for each.
    const int reducedBand = std::max(1, kBand / n);
    const std::size_t reducedBands = static_cast<std::size_t>((right - left + reducedBand - 1) / reducedBand);
    workers::parallelFor(reducedBands, kBandsPerTask, [&](std::size_t firstBand, std::size_t endBand) {
        for (std::size_t b = firstBand; b < endBand; ++b) {
            const int band = left + static_cast<int>(b) * reducedBand;
            const int bandEnd = std::min(right, band + reducedBand);
            for (int py = top; py < bottom; ++py) {
                std::uint32_t* row = out.pixels.data() + static_cast<std::size_t>(py - top) * out.width;
                const int y0 = py * den;
                for (int px = band; px < bandEnd; ++px) {
                    const int x0 = px * den;
                    const bool whole = x0 + den <= vbx && y0 + den <= vby && shift >= 0;
                    if (whole && !colour) {
                        // Grey levels are their own colour: the mean byte is the mean grey.
                        const unsigned char* corner = bytes + static_cast<std::size_t>(x0) * vby + y0;
                        const unsigned sum = n == 4 ? blockSum<4>(corner, vby, offset) : blockSum<2>(corner, vby, offset);
                        row[px - left] = table[(sum + (1u << shift >> 1)) >> shift];
                        continue;
                    }
                    unsigned r = 0, g = 0, b = 0, count = 0;
                    for (int j = 0; j < n; ++j) {
                        for (int i = 0; i < n; ++i) {
                            const int sx = x0 + offset[j];
                            const int sy = y0 + offset[i];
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
        }
    });
    return out;
}
