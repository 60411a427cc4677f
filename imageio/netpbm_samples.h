// PBM, PGM and PPM files, text or binary, read with libnetpbm straight into a
// container's planes: samples of up to eight bits expanded to 0..255, deeper
// ones (maxval 256 to 65535) as stored.
#pragma once

#include "file_outcome.h"

#include <cstddef>
#include <string>

namespace quvo {

// True when the bytes start like a bilevel, grey or colour Netpbm file, text
// or binary (P1 to P6).
bool looksLikeNetpbm(const void* data, std::size_t size);

// From a file, or from size bytes at data; name is for the container and the
// messages. The file at
// path must be a regular file, as importImage has made sure.
FileOutcome readNetpbmFile(const std::string& path, const std::string& name);
FileOutcome readNetpbmData(const void* data, std::size_t size, const std::string& name);

}  // namespace quvo
