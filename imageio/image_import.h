// Import of the image files people have (PNG, TIFF, JPEG, PGM/PPM/PBM, GIF,
// WebP, BMP of every kind) into a container whose three planes carry the
// picture: the real plane holds the samples as stored (0..255, 0..65535 or
// the floats), the complex plane the same values with zero imaginary parts,
// and the byte plane shows 8-bit data as they are and other depths mapped
// linearly from their smallest to their largest finite value.
//
// Colour becomes grey as the BMP reader does it: (b + g + r) / 3 in integer
// arithmetic on the samples as stored. Alpha, transparency and gamma are
// ignored. Element (x, y) is column x of row y counted from the top.
//
// A file whose data end before its pixels do is refused ("NAME: truncated
// PNG file"), and the memory of the planes is asked for before they are
// made ("not enough memory for NAME: needs ..., ... available").
//
// Nothing here throws or shows a message: a failure comes back as a text that
// names the file and the reason, for the caller to show.
#pragma once

#include "vbfns1.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quvo {

struct ImportResult {
    std::unique_ptr<VBfns> image;  // set on success, named after the file
    std::string error;             // set on failure: "NAME: reason"

    explicit operator bool() const { return image != nullptr; }
};

// Reads the file at path. The format is told from the content, whatever the
// extension says.
ImportResult importImage(const std::string& path);

// Reads an image held in memory, to the same planes as importImage gives for
// a file of these bytes. hint, an extension ("png", ".tif") or empty, plays
// no part now that every format is told by its first bytes; name is what
// messages and the container's name call it.
ImportResult importImageData(const void* data, std::size_t size, std::string_view hint,
                             const std::string& name);

// True for the extensions only the import reads (.png, .tif, .tiff, .jpg,
// .jpeg, .pgm, .ppm, .pbm, .gif, .webp), in any case; .bmp, .img and .qvw
// keep the readers of the document.
bool isImportOnlyType(std::string_view path);

// True for every extension the import reads, .bmp included.
bool isImportType(std::string_view path);

// Every extension the import reads, lower case without the dot, .bmp
// included: what a folder of images to open may hold.
std::vector<std::string_view> importExtensions();

// True for a name ending in .bmp whose file is a bitmap that the BMP reader
// of the container does not take (palettes, 16 or 32 bits, compression,
// top-down rows) but the import does. A 24-bit uncompressed file, a file that
// is not a bitmap at all and one that cannot be read give false: they stay
// with the BMP reader and its messages.
bool bmpNeedsImport(const std::string& path);

}  // namespace quvo
