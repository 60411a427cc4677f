// PGM and PPM files of more than eight bits (maxval 256 to 65535), read with
// libnetpbm straight into a container's planes: Qt's reader would scale their
// samples down to eight bits.
#pragma once

#include "vbfns1.h"

#include <cstddef>
#include <memory>
#include <string>

namespace quvo {

struct NetpbmOutcome {
    std::unique_ptr<VBfns> image;  // the container, when read here
    std::string error;             // the reason, when the file cannot be read
    bool eightBit = false;         // neither: maxval up to 255, for Qt's reader
};

// True when the bytes start like a grey or colour Netpbm file, text or
// binary (P2, P3, P5, P6). Bilevel files (P1, P4) are Qt's reader's.
bool looksLikeNetpbm(const void* data, std::size_t size);

// From a file, or from size bytes at data; name is for the container and the
// messages.
NetpbmOutcome readNetpbmFile(const std::string& path, const std::string& name);
NetpbmOutcome readNetpbmData(const void* data, std::size_t size, const std::string& name);

}  // namespace quvo
