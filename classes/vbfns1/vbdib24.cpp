#include "vbdib24.h"

#include "vbreport.h"

#include <climits>
#include <cstring>

IMPLEMENT_DYNAMIC(VBdib24, CBitmap)

namespace {
constexpr const char* kIncompatibleHeader = "VBdib24( phdr,int, pdata) incompatible header";
}

// Sets the extents and a zeroed buffer for them; a size that cannot be held
// leaves a 0 x 0 bitmap with an empty buffer.
void VBdib24::reserve(int x, int y) {
    const bool good = x >= 1 && y >= 1 && static_cast<long long>(x) * 3 * y <= INT_MAX;
    dibwidth = good ? x : 0;
    dibheight = good ? y : 0;
    pdibbits = new char[static_cast<std::size_t>(dibwidth) * 3 * dibheight]();
}

VBdib24::VBdib24() {
    reserve(2, 2);
    CreateBitmap(dibwidth, dibheight, 1, 24, pdibbits);
}

VBdib24::VBdib24(int x, int y) {
    reserve(x, y);
    if (dibwidth != x || dibheight != y) {
        vbreport("VBdib24::VBdib24(int x, int y) bad size x=%i y=%i", x, y);
        return;
    }
    CreateBitmap(dibwidth, dibheight, 1, 24, pdibbits);
}

VBdib24::VBdib24(const BITMAPINFOHEADER* phdr, int size, const char* pdata) {
    if (!phdr) {
        reserve(0, 0);
        AfxMessageBox(kIncompatibleHeader, MB_OK);
        return;
    }
    reserve(phdr->biWidth, phdr->biHeight);
    // A header size that cannot be held never matches: it keeps a 0 x 0 buffer.
    const long long need = static_cast<long long>(phdr->biWidth) * 3 * phdr->biHeight;
    if (dibwidth != phdr->biWidth || dibheight != phdr->biHeight || size != need || !pdata) {
        AfxMessageBox("VBdib24( phdr,int, pdata) size mismatch", MB_OK);
        return;
    }
    if (phdr->biClrUsed != 0 || phdr->biBitCount != 24 || phdr->biCompression != BI_RGB ||
        phdr->biPlanes != 1) {
        AfxMessageBox(kIncompatibleHeader, MB_OK);
        return;
    }
    std::memcpy(pdibbits, pdata, static_cast<std::size_t>(size));
    CreateBitmap(dibwidth, dibheight, 1, 24, pdibbits);
}

VBdib24::VBdib24(const VBdib24& a) : CBitmap(a), dibwidth(a.dibwidth), dibheight(a.dibheight) {
    const std::size_t n = static_cast<std::size_t>(dibwidth) * 3 * dibheight;
    pdibbits = new char[n];
    if (n)
        std::memcpy(pdibbits, a.pdibbits, n);
}

VBdib24::~VBdib24() {
    if (!pdibbits)
        AfxMessageBox("VBdib24::~VBdib24() Null pointer", MB_OK);
    delete[] pdibbits;
}

VBdib24& VBdib24::operator=(const VBdib24& a) {
    if (&a == this)
        return *this;
    const std::size_t n = static_cast<std::size_t>(a.dibwidth) * 3 * a.dibheight;
    char* fresh = new char[n];
    if (n)
        std::memcpy(fresh, a.pdibbits, n);
    delete[] pdibbits;
    pdibbits = fresh;
    dibwidth = a.dibwidth;
    dibheight = a.dibheight;
    return *this;
}
