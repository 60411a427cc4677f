#include "vbdib24.h"

#include "pixel_limit.h"
#include "vbreport.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

IMPLEMENT_DYNAMIC(VBdib24, CBitmap)

namespace {

constexpr const char* kIncompatibleHeader = "VBdib24( phdr,int, pdata) incompatible header";

// The buffer size of x by y pixels, or 0 when they cannot be held: extents
// below 1 or more than an int's worth of bytes. The
// product is formed in 64 bits only after each extent is known to be below
// 2^31, so it cannot wrap.
std::uint64_t bufferbytes(long long x, long long y) {
    if (x < 1 || y < 1 || x > INT_MAX || y > INT_MAX)
        return 0;
    const std::uint64_t n = static_cast<std::uint64_t>(x) * 3 * static_cast<std::uint64_t>(y);
    return n <= INT_MAX ? n : 0;
}

}  // namespace

// Sets the extents and a zeroed buffer for them; 0 x 0 with an empty buffer
// for a size that cannot be held. False, after a report, when the memory for
// the buffer cannot be had.
bool VBdib24::reserve(int x, int y) {
    const std::uint64_t n = bufferbytes(x, y);
    char* fresh = nullptr;
    try {
        fresh = new char[n]();
    } catch (const std::bad_alloc&) {
        vbreport("VBdib24: not enough memory for %i x %i pixels", x, y);
        reserve(0, 0);
        return false;
    }
    delete[] pdibbits;
    pdibbits = fresh;
    dibwidth = n ? x : 0;
    dibheight = n ? y : 0;
    return true;
}

// Within the pixel limit: 0; else the refusal is shown and 1 returned.
int VBdib24::overlimit(const char* who, int x, int y) {
    if (quvo::withinPixelLimit(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y)))
        return 0;
    vbreport("%s image too large: %s", who,
             quvo::pixelLimitText(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y)).c_str());
    return 1;
}

VBdib24::VBdib24() {
    reserve(2, 2);
    CreateBitmap(dibwidth, dibheight, 1, 24, pdibbits);
}

VBdib24::VBdib24(int x, int y) {
    if (bufferbytes(x, y) == 0) {
        reserve(0, 0);
        vbreport("VBdib24::VBdib24(int x, int y) bad size x=%i y=%i", x, y);
        return;
    }
    if (overlimit("VBdib24::VBdib24(int x, int y)", x, y)) {
        reserve(0, 0);
        return;
    }
    if (reserve(x, y))
        CreateBitmap(dibwidth, dibheight, 1, 24, pdibbits);
}

// Everything is checked before the buffer is reserved: a refused header
// leaves a 0 x 0 bitmap, whatever extents it declared.
VBdib24::VBdib24(const BITMAPINFOHEADER* phdr, int size, const char* pdata) {
    reserve(0, 0);
    if (!phdr) {
        AfxMessageBox(kIncompatibleHeader, MB_OK);
        return;
    }
    const std::uint64_t need = bufferbytes(phdr->biWidth, phdr->biHeight);
    if (need == 0 || size < 0 || static_cast<std::uint64_t>(size) != need || !pdata) {
        AfxMessageBox("VBdib24( phdr,int, pdata) size mismatch", MB_OK);
        return;
    }
    if (phdr->biClrUsed != 0 || phdr->biBitCount != 24 || phdr->biCompression != BI_RGB ||
        phdr->biPlanes != 1) {
        AfxMessageBox(kIncompatibleHeader, MB_OK);
        return;
    }
    if (overlimit("VBdib24( phdr,int, pdata)", phdr->biWidth, phdr->biHeight))
        return;
    if (!reserve(phdr->biWidth, phdr->biHeight))
        return;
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
