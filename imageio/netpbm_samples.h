// PGM and PPM files of more than eight bits (maxval 256 to 65535), read with
// libnetpbm straight into a container's planes: Qt's reader would scale their
// samples down to eight bits.
#pragma once

#include "reader_outcome.h"

#include <cstddef>
#include <string>

namespace quvo {

// True when the bytes start like a grey or colour Netpbm file, text or
// binary (P2, P3, P5, P6). Bilevel files (P1, P4) are Qt's reader's.
bool looksLikeNetpbm(const void* data, std::size_t size);

// From a file, or from size bytes at data; name is for the container and the
// messages. Files of maxval up to 255 are left to Qt's reader. The file at
// path must be a regular file, as importImage has made sure.
ReaderOutcome readNetpbmFile(const std::string& path, const std::string& name);
ReaderOutcome readNetpbmData(const void* data, std::size_t size, const std::string& name);

}  // namespace quvo
