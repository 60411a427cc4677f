// A device bitmap: keeps its own copy of the pixel bytes it was created from.
#pragma once

#include "cobject.h"

#include <vector>

class CBitmap : public CObject {
    DECLARE_DYNAMIC(CBitmap)
public:
    CBitmap() = default;
    ~CBitmap() override { DeleteObject(); }

    // Creates the device bitmap; bits may be null (contents then zero).
    // Returns false for a size or depth that cannot be held.
    bool CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel,
                      const void* bits);
    bool DeleteObject();

    bool HasBitmap() const { return created_; }
    int BitmapWidth() const { return width_; }
    int BitmapHeight() const { return height_; }
    unsigned BitsPerPixel() const { return bpp_; }
    const std::vector<unsigned char>& Bits() const { return bits_; }

protected:
    CBitmap(const CBitmap&) : CObject() {}
    CBitmap& operator=(const CBitmap&) { return *this; }

private:
    bool created_ = false;
    int width_ = 0;
    int height_ = 0;
    unsigned bpp_ = 0;
    std::vector<unsigned char> bits_;
};
