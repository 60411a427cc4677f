// What reading or writing one file gives back: for a reader the container,
// for a writer of values the count of those clipped, for both the reason why
// the file was refused. A success carries no text; it is told by the outcome
// itself (true), never by an empty string.
#pragma once

#include "vbfns1.h"

#include <cstdint>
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
    std::uint64_t clipped = 0;  // values a writer could not hold at its depth (non-finite ones included)

    explicit operator bool() const { return error.empty(); }

    static FileOutcome refused(std::string why) {
        FileOutcome out;
        out.error = std::move(why);
        return out;
    }

    // Done when why is empty, else refused with it: for the writers whose
    // steps give their reasons as texts.
    static FileOutcome of(std::string why) { return refused(std::move(why)); }
};

}  // namespace quvo
