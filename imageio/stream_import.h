// Import of an image that arrives on a stream (standard input), read as the
// readers read a file: only as many bytes as the format's header makes
// necessary where it states them (binary Netpbm, BMP, PNG's chunks up to
// IEND), else to the stream's end, and every byte held asked of the memory
// admission before it is taken. Bytes after what the header states are
// refused, since a stream, unlike a file, cannot say how many follow.
#pragma once

#include "file_outcome.h"

#include <string>

namespace quvo {

// Reads the stream open on descriptor fd to an image named name.
FileOutcome importStream(int fd, const std::string& name);

}  // namespace quvo
