/*
 * Keeps a block of 8-bit pixels with two dimensions and a heap-allocated name, and offers copying,
 * bounds-checked access, text dumps, arithmetic modulo 256 and shifts. Constructors obtain both
 * buffers through allocate and the destructor releases them. Ixdim and Iydim must always describe
 * the block in Iarray, because indexing, copying and freeing take their size from them. Arithmetic
 * checks its operands with the planes helpers, then builds a new image from the pixels. Bad
 * arguments are reported on standard output rather than thrown, so a caller has to test the
 * resulting image.
 */
#include "image.h"

#include "plane_blocks.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

IMPLEMENT_DYNAMIC(Image, CObject)

using planes::addr;
using planes::copyName;
using planes::nullpointerBox;
using planes::count;
using planes::shown;

namespace {

const char kUnnamed[] = "Image-unnamed";

// Pixels written as text, as messages show them: up to the first zero byte,
// never past the size bytes that the block is known to hold.
void pixelText(const unsigned char* p, std::size_t size) {
    if (p == nullptr) {
        std::cout << "(null)";
        return;
    }
    const unsigned char* end = std::find(p, p + size, 0);
    std::cout.write(reinterpret_cast<const char*>(p), end - p);
}

// The message of a source that cannot be copied: its sizes and its pixels.
void badSource(const char* heading, const char* ylabel, const Image& im) {
    std::cout << heading << " im.Ixdim=" << im.xdim() << ylabel << im.ydim() << " im.Iarray=";
    pixelText(im.data(), count(im.xdim(), im.ydim()));
    std::cout << "\n";
}

// A source needs both its pixel block and its name, since copying reads the two of them.
bool copyable(const Image& im) { return im.hasStorage() && im.name() != nullptr; }

}  // namespace

// ---- storage ---------------------------------------------------------------

void Image::allocate(int x, int y, const char* n, bool zero) {
    // The old pointers are overwritten without being freed, so this may run only on an object that
    // owns nothing yet, as in the constructors.
    Ixdim = x;
    Iydim = y;
    Iarray = planes::newElements<unsigned char>(count(x, y), zero);
    Iname = copyName(n);
}

Image::Image() { allocate(2, 2, kUnnamed, true); }

Image Image::unfilled(int x, int y) {
    // Sizes below 1 go to the checked constructor, which prints the message and allocates nothing.
    if (x < 1 || y < 1)
        return Image(x, y);
    // The pixels are not zeroed, so the caller must write each one before reading it.
    return Image(x, y, Unfilled{});
}

Image::Image(int x, int y, Unfilled) { allocate(x, y, kUnnamed, false); }

Image::Image(int x, int y, const unsigned char* a, const char* n) {
    // On bad input the constructor returns before allocate, leaving an object without storage of
    // its own; callers find out through hasStorage.
    if (x < 1 || y < 1 || a == nullptr || n == nullptr) {
        std::cout << "null array assignment in "
                  << "Image::Image(int x, int y, unsigned char *a, char *n) \n"
                  << " x=" << x << " y=" << y << " a=";
        pixelText(a, count(x, y));
        std::cout << " n=" << shown(n) << "\n";
        return;
    }
    // Zeroing is skipped because the memcpy below overwrites the whole block.
    allocate(x, y, n, false);
    std::memcpy(Iarray, a, count(x, y));
}

Image::Image(int x, int y) {
    if (x < 1 || y < 1) {
        std::cout << "null array assignment in Image::Image(int x, int y)  \n"
                  << " x=" << x << " y=" << y << "\n";
        return;
    }
    allocate(x, y, kUnnamed, true);
}

Image::Image(const Image& im) : CObject(im) {
    if (!copyable(im)) {
        badSource("null array assignment in Image::Image(Image& im)  \n", " im.ydim=", im);
        return;
    }
    allocate(im.Ixdim, im.Iydim, im.Iname, false);
    std::memcpy(Iarray, im.Iarray, count(Ixdim, Iydim));
}

Image::~Image() {
    if (Iarray == nullptr || Iname == nullptr)
        nullpointerBox("~Image Nullpointer");
    // The release needs the element count as well as the pointer, so the dimensions must still be
    // those the block was allocated with.
    planes::freeElements(Iarray, count(Ixdim, Iydim));
    delete[] Iname;
}

// A source that cannot be copied leaves the target unchanged. When the sizes differ, the target
// takes over the source's name along with its dimensions and pixels.
Image& Image::operator=(const Image& im) {
    if (!copyable(im)) {
        badSource("null array assignment in Image::operator= \n", " im.Iydim=", im);
        return *this;
    }
    if (&im == this)
        return *this;
    const std::size_t n = count(im.Ixdim, im.Iydim);
    if (hasStorage() && Ixdim == im.Ixdim && Iydim == im.Iydim) {
        // Equal sizes: the pixels only; the image keeps its own name.
        std::memcpy(Iarray, im.Iarray, n);
        return *this;
    }
    if (hasStorage() && Iname == nullptr)
        nullpointerBox("Image::operator= Nullpointer");
    // The new block first: if it cannot be had, the image stays as it was.
    unsigned char* fresh = planes::newElements<unsigned char>(n, false);
    // This has to come before the dimensions are updated, because the old block is freed with its
    // old element count.
    planes::freeElements(Iarray, count(Ixdim, Iydim));
    Iarray = fresh;
    Ixdim = im.Ixdim;
    Iydim = im.Iydim;
    std::memcpy(Iarray, im.Iarray, n);
    delete[] Iname;
    Iname = copyName(im.Iname);
    return *this;
}

// With equal sizes only the pixel blocks change hands and both images keep their names. With
// different sizes everything is exchanged, so the source ends up holding the target's former
// contents instead of becoming empty. Any other case falls back to copying.
Image& Image::operator=(Image&& im) {
    if (&im != this && copyable(im) && hasStorage()) {
        if (Ixdim == im.Ixdim && Iydim == im.Iydim) {
            std::swap(Iarray, im.Iarray);
            return *this;
        }
        if (Iname != nullptr) {
            swap(im);
            return *this;
        }
    }
    // Self-assignment also arrives here, and copy assignment returns without touching the pixels.
    return *this = static_cast<const Image&>(im);
}

// The block travels together with its dimensions, and nothing is allocated, which is what allows
// noexcept.
void Image::swap(Image& im) noexcept {
    std::swap(Ixdim, im.Ixdim);
    std::swap(Iydim, im.Iydim);
    std::swap(Iarray, im.Iarray);
    std::swap(Iname, im.Iname);
}

// ---- pixel access ----------------------------------------------------------

namespace {

void outOfRange(const char* text, int x, int y, const char* name) {
    std::cout << text << x << "," << y << " out of range in Iarray "
              << shown(name) << "\n";
}

}  // namespace

unsigned char Image::getel(int x, int y) const {
    if (x < 0 || x >= Ixdim || y < 0 || y >= Iydim || Iarray == nullptr) {
        outOfRange("access element Image::getel(int x, int y)", x, y, Iname);
        return 0;
    }
    // Pixels with the same x are contiguous: in a 3 x 4 image, element (2, 1) is at 2 * 4 + 1 = 9.
    // The cast widens x before the multiplication, so a large image does not overflow int.
    return Iarray[static_cast<std::size_t>(x) * Iydim + y];
}

void Image::setel(int x, int y, unsigned char c) {
    // A write outside the image is reported and dropped.
    if (x < 0 || x >= Ixdim || y < 0 || y >= Iydim || Iarray == nullptr) {
        outOfRange("access element Image::setel(int x, int y, unsigned char c)", x, y, Iname);
        return;
    }
    Iarray[static_cast<std::size_t>(x) * Iydim + y] = c;
}

// ---- dumps -----------------------------------------------------------------

void Image::dump2x2() const {
    planes::dumpBlock("first 2 x 2 elements of ", " Image ", Iname, Iarray, Ixdim, Iydim, 2, 2);
}

void Image::dumpall() const {
    planes::dumpBlock("all elements of ", " Image ", Iname, Iarray, Ixdim, Iydim, Ixdim, Iydim);
}

void Image::trace() const {
    std::cout << "** -- I TRACE -- **:" << "Ixdim=" << Ixdim << " Iydim=" << Iydim
              << " Iarray=" << addr(Iarray) << "\n";
    // The name is tested first because streaming a null char pointer is undefined.
    if (Iname != nullptr)
        std::cout << " Iname=" << addr(Iname) << " Iname=" << Iname;
    else
        std::cout << "Iname is null\n";
    std::cout << " this=" << addr(this) << "\n";
    if (Iarray != nullptr)
        dump2x2();
    else
        std::cout << "Iarray is null\n";
}

// ---- arithmetic modulo 256 and circular shift ------------------------------

namespace {

// Pixel arithmetic is on ints; the pixel keeps the low eight bits. Products
// and sums go through unsigned arithmetic, which has the same low bits and
// cannot overflow.
unsigned char low8(unsigned v) { return static_cast<unsigned char>(v & 0xffu); }

}  // namespace

// The division is done in int and truncates toward zero before the low byte is kept: 7 / -2 gives
// -3, stored as 253.
Image Image::operator/(int d) const {
    if (!planes::scalarReady(*this, "null array assignment in Image::operator/(int d) \n"))
        return empty();
    if (d == 0) {
        std::cout << "divisor=0 in Image::operator/(int d)\n";
        return empty();
    }
    // A pixel is at least 0, so the quotient cannot overflow, even for INT_MIN.
    return planes::mapped(*this, [d](unsigned char p) { return low8(static_cast<unsigned>(p / d)); });
}

// Converting k to unsigned makes negative factors wrap as well: 5 * -1 becomes 251, and 200 * 2 =
// 400 becomes 144.
Image Image::operator*(int k) const {
    if (!planes::scalarReady(*this, "null array assignment in Image::operator*(int k) \n"))
        return empty();
    return planes::mapped(*this, [k](unsigned char p) { return low8(p * static_cast<unsigned>(k)); });
}

Image Image::operator+(int k) const {
    if (!planes::scalarReady(*this, "null array assignment in Image::operator+(int k) \n"))
        return empty();
    return planes::mapped(*this, [k](unsigned char p) { return low8(p + static_cast<unsigned>(k)); });
}

// Results below zero wrap: 3 - 5 is stored as 254.
Image Image::operator-(int k) const {
    if (!planes::scalarReady(*this, "null array assignment in Image::operator-(int k) \n"))
        return empty();
    return planes::mapped(*this, [k](unsigned char p) { return low8(p - static_cast<unsigned>(k)); });
}

template <class Op>
Image Image::combined(const Image& x, Op op) {
    // The copy supplies the left operand's pixels and receives the results, so x may be this same
    // image without its pixels being changed.
    Image r(*this);
    planes::zipBlock(r.Iarray, x.Iarray, count(Ixdim, Iydim), op);
    // The left operand itself is renamed, which is why the image-by-image operators are not const.
    // This follows the copy, so the result carries the operand's previous name.
    delete[] Iname;
    Iname = copyName("unamed");
    return r;
}

Image Image::operator*(const Image& x) {
    if (!planes::pairReady(*this, x, "null array assignment in Image::operator*(Image& x) \n",
                           "error dropthrough all tests in Image::operator*(Image x) \n"))
        return empty();
    return combined(x, [](unsigned char a, unsigned char b) { return low8(unsigned(a) * b); });
}

Image Image::operator/(const Image& x) {
    if (!planes::pairReady(*this, x, "null array assignment in Image::operator/(Image& x) \n",
                           "error dropthrough all tests in Image::operator/(Image x) \n"))
        return empty();
    return combined(x, [](unsigned char a, unsigned char b) {
        // A zero divisor leaves the left pixel as it is, and the message is printed once for each
        // such pixel.
        if (b == 0) {
            std::cout << "divide by zero in Image::operator/(Image& x) \n";
            return a;
        }
        return low8(unsigned(a) / b);
    });
}

// Sums wrap instead of saturating: 200 + 100 = 300 is stored as 44.
Image Image::operator+(const Image& x) {
    if (!planes::pairReady(*this, x, "null array assignment in Image::operator+(Image& x) \n",
                           "error dropthrough all tests in Image::operator+(Image x) \n"))
        return empty();
    return combined(x, [](unsigned char a, unsigned char b) { return low8(unsigned(a) + b); });
}

Image Image::operator-(const Image& x) {
    if (!planes::pairReady(*this, x, "null array assignment in Image::operator-(Image& x) \n",
                           "error dropthrough all tests in Image::operator-(Image x) \n"))
        return empty();
    return combined(x, [](unsigned char a, unsigned char b) { return low8(unsigned(a) - b); });
}

// The shifted pixels go into a new image; this one keeps its pixels and its name.
Image Image::shiftxy(int sx, int sy) const {
    if (!planes::shiftReady(*this, sx, sy, "null array assignment in Image::shiftxy(int sx, int sy)\n",
                            "null array assignment in Image::shiftxy(int sx, int sy) \n", " Ixdim=", " Iydim="))
        return empty();
    return planes::shifted(*this, sx, sy);
}
