// Import of the image files people have (PNG, TIFF, JPEG, PGM/PPM/PBM, GIF,
// WebP, BMP of every kind, FITS) into a container whose three planes carry the
// picture: the real plane holds the samples as stored (0..255, 0..65535 or
// the floats), the complex plane the same values with zero imaginary parts,
// and the byte plane shows 8-bit data as they are and other depths mapped
// linearly from their smallest to their largest finite value.
//
// Colour becomes grey as the BMP reader does it: (b + g + r) / 3 in integer
// arithmetic on the samples as stored. Alpha, transparency and gamma are
// ignored. Element (x, y) is column x of row y counted from the top (for
// FITS, the first row of the file). The pixel size is taken from the file
// where it has one (pixel_size_io.h, fits_io.h).
//
// A file whose data end before its pixels do is refused ("NAME: truncated
// PNG file"), and the memory of the planes is asked for before they are
// made ("not enough memory for NAME: needs ..., ... available").
//
// Nothing here throws or shows a message: a failure comes back as a text that
// names the file and the reason, for the caller to show.
#pragma once

#include "file_formats.h"
#include "file_outcome.h"
#include "vbfns1.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quvo {

// Reads the file at path; on success the outcome holds the container, named
// after the file. The format is told from the content, whatever the
// extension says.
FileOutcome importImage(const std::string& path);

// Why path cannot be read at all, as importImage says it ("NAME: cannot open
// the file: REASON", "NAME: not a regular file"); empty when it opens as a
// regular file. Nothing waits on a FIFO or a device.
std::string cannotOpenReason(const std::string& path);

// Reads an image held in memory, to the same planes as importImage gives for
// a file of these bytes. hint, an extension ("png", ".tif") or empty, plays
// no part now that every format is told by its first bytes; name is what
// messages and the container's name call it.
FileOutcome importImageData(const void* data, std::size_t size, std::string_view hint,
                             const std::string& name);

// Reads the file at path as quvo-tool and the workbench do: the reader that
// readerFor() chooses; a name without an extension is told by its bytes. A
// refusal is one line with the reason, as the import's are: the import's own
// for every bitmap (the 24-bit ones the container's BMP reader refuses
// included: "PATH: truncated BMP file"), else what the container's reader
// reported first ("PATH: bad extents in inf file ..."); the container's boxes
// are shown only when it reads the file.
// The word "pattern" gives the test pattern of a new document.
FileOutcome readImageFile(const std::string& path);

}  // namespace quvo
