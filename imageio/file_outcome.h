// What reading or writing one file gives back: for a reader the container,
// for both the reason why the file was refused. A success carries no text.
#pragma once

#include "vbfns1.h"

#include <memory>
#include <string>

namespace quvo {

struct FileOutcome {
    std::unique_ptr<VBfns> image;  // the container, when a reader read one
    std::string error;             // "NAME: reason" when refused
    // The sample value that stands for white in the file read: 255 for 8-bit
    // data, 65535 for 16-bit, the maxval of a Netpbm file. A mask of the
    // file weights each element by its value over this.
    double white = 255.0;

    explicit operator bool() const { return error.empty(); }

    static FileOutcome refused(std::string why) {
        FileOutcome out;
        out.error = std::move(why);
        return out;
    }
};

}  // namespace quvo
