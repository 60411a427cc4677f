#include "cbitmap.h"

#include <cstring>

IMPLEMENT_DYNAMIC(CBitmap, CObject)

bool CBitmap::CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel,
                           const void* bits) {
    DeleteObject();
    if (width < 1 || height < 1 || planes != 1 || bitsPerPixel == 0 || bitsPerPixel > 32)
        return false;
    // Rows are packed without padding: the caller's buffer holds exactly
    // width * bits / 8 bytes per row, so nothing past it is ever read.
    const unsigned long long rowBytes = (static_cast<unsigned long long>(width) * bitsPerPixel + 7) / 8;
    const unsigned long long total = rowBytes * static_cast<unsigned long long>(height);
    if (total > (1ull << 32))
        return false;
    bits_.assign(static_cast<std::size_t>(total), 0);
    if (bits)
        std::memcpy(bits_.data(), bits, bits_.size());
    width_ = width;
    height_ = height;
    bpp_ = bitsPerPixel;
    created_ = true;
    return true;
}

bool CBitmap::DeleteObject() {
    bool had = created_;
    created_ = false;
    bits_.clear();
    bits_.shrink_to_fit();
    width_ = height_ = 0;
    bpp_ = 0;
    return had;
}
