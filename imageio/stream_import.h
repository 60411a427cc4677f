// Import of an image that arrives on a stream (standard input), read as the
// readers read a file: only as many bytes as the format's records make
// necessary where they state them (binary Netpbm and BMP by their headers,
// PNG's chunks up to IEND, JPEG's segments and scans up to EOI, GIF's blocks
// up to its trailer, WebP's RIFF size, FITS's headers and their data sizes),
// else to the stream's end (TIFF, text Netpbm), and every byte held asked
// of the memory admission before it is taken. Bytes after the image are
// refused, since a stream, unlike a file, cannot say how many follow.
#pragma once

#include "file_outcome.h"

#include <string>

namespace quvo {

// Reads the stream open on descriptor fd to an image named name.
FileOutcome importStream(int fd, const std::string& name);

}  // namespace quvo
