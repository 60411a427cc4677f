// VBdib24: a 24-bit device bitmap that owns its blue-green-red pixel bytes
// (width * 3 * height of them, rows packed) and creates the device bitmap
// from them. Reports are modal message boxes; the object is always fully
// constructed afterwards, without a device bitmap where creation was refused.
#pragma once

#include "cbitmap.h"
#include "cdc.h"

class VBdib24 : public CBitmap {
    DECLARE_DYNAMIC(VBdib24)
public:
    VBdib24();              // 2 x 2
    VBdib24(int x, int y);  // x x y
    // From an information header and size bytes of pixels, which must be
    // exactly width * 3 * height bytes of an uncompressed 24-bit bitmap.
    VBdib24(const BITMAPINFOHEADER* phdr, int size, const char* pdata);
    VBdib24(const VBdib24& a);  // no device bitmap
    ~VBdib24() override;

    VBdib24& operator=(const VBdib24& a);  // the device bitmap is left as it was

    int getwidth() const { return dibwidth; }
    int getheight() const { return dibheight; }
    const char* getbits() const { return pdibbits; }

private:
    bool reserve(int x, int y);
    static int overlimit(const char* who, int x, int y);

    int dibwidth = 0;
    int dibheight = 0;
    char* pdibbits = nullptr;
};
