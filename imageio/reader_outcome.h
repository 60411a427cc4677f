// What a reader of one format gives back: the container, or the reason why
// the file cannot be read.
#pragma once

#include "vbfns1.h"

#include <memory>
#include <string>

namespace quvo {

struct ReaderOutcome {
    std::unique_ptr<VBfns> image;  // the container, when read
    std::string error;             // the reason, when the file cannot be read
};

}  // namespace quvo
