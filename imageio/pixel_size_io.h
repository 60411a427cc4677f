// The physical pixel size that image files carry, read and written:
//  - TIFF: XResolution and YResolution per ResolutionUnit (inch or cm), or,
//    with an ImageJ-style ImageDescription ("ImageJ=..." and a "unit=" line),
//    per that unit; an OME-XML description's PhysicalSizeX/Y with their units
//    comes first. (ImageJ's "spacing=" is the distance between slices, which
//    a single image does not have.)
//  - PNG: pHYs in pixels per metre.
// Resolutions of 72 and 96 pixels per inch are what programs write for a
// screen by default, not a measured size, and count as none.
#pragma once

#include "pixel_size.h"

#include <cstddef>
#include <string>
#include <string_view>

typedef struct tiff TIFF;

namespace quvo {

// The size that the file's header gives, told by the content: TIFF or PNG;
// none for other files or without one.
PixelSize filePixelSize(const std::string& path);
PixelSize dataPixelSize(const void* data, std::size_t size);

// From the tags of the current directory of an open TIFF.
PixelSize tiffPixelSize(TIFF* tif);

// From an ImageDescription and the resolution tags (pixels per unit): the
// OME or ImageJ reading above; none when it names no size.
PixelSize describedPixelSize(std::string_view description, double xResolution, double yResolution);

// Writes XResolution, YResolution, ResolutionUnit none and an ImageJ-style
// ImageDescription ("ImageJ=\nunit=...\n") for a spatial size; nothing
// otherwise.
void setTiffPixelSize(TIFF* tif, const PixelSize& size);

// Pixels per metre of a spatial size, as PNG's pHYs holds it; false when
// there is no such size or it does not fit the field.
bool dotsPerMetre(const PixelSize& size, int& x, int& y);

}  // namespace quvo
