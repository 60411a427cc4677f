// A part of a container's picture at a zoom scale, for views that enlarge or
// reduce: only the pixels asked for are made, so the cost follows the size of
// the part shown, not of the image.
#pragma once

#include "cdc.h"

class VBfns;

// Picture pixels per element as a fraction num/den; every zoom step is either
// k/1 (enlarged) or 1/k (reduced).
struct ViewScale {
    int num = 1;
    int den = 1;
};

// The whole picture's size at a scale: the element count times the scale,
// rounded up (a reduced picture keeps a partly covered last pixel).
int pictureExtent(int elements, ViewScale scale);

// Pixels [left, left + width) x [top, top + height) of the picture of the byte
// plane at the scale, pixel (0, 0) at the top-left corner of element (0, 0),
// coloured as render (colour false) or renderrgb2 (colour true) colour them.
// Enlarged, element (x, y) is the exact block of pixels num*x .. num*x+num-1
// in each direction; reduced, a pixel is the mean colour of an even sample of
// at most 4 x 4 of the den x den elements it covers (all of them up to 1/4).
// The part is cut to the picture; an empty raster when nothing is left.
// The raster of the part of the picture that pixels [left, left + width) x
// [top, top + height) cut to, sized and with left and top moved onto the
// picture; empty when nothing is left.
RgbRaster rasterPart(int vbx, int vby, ViewScale scale, int& left, int& top, int width, int height);

RgbRaster viewRaster(const VBfns& image, bool colour, ViewScale scale, int left, int top, int width,
                     int height);
