/*
 * Estimates an operation's memory as pixels times bytes per pixel, giving UINT64_MAX where the
 * product would overflow, so a huge request cannot wrap small.
 */
#include "operation_memory.h"

namespace quvo {

std::uint64_t operationBytes(std::uint64_t width, std::uint64_t height, Scratch scratch, unsigned results) {
    const std::uint64_t perPixel = kContainerBytesPerPixel * results + static_cast<unsigned>(scratch);
    if (width == 0 || height == 0)
        return 0;
    if (width > UINT64_MAX / height || width * height > UINT64_MAX / perPixel)
        return UINT64_MAX;
    return width * height * perPixel;
}

}  // namespace quvo
