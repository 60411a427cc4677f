// What a reader of deeper samples (libtiff, libnetpbm) gives back: the
// container, a reason, or word that the file is Qt's reader's.
#pragma once

#include "vbfns1.h"

#include <memory>
#include <string>

namespace quvo {

struct ReaderOutcome {
    std::unique_ptr<VBfns> image;  // the container, when read here
    std::string error;             // the reason, when the file cannot be read
    bool eightBit = false;         // neither: 8-bit samples, for Qt's reader
};

}  // namespace quvo
