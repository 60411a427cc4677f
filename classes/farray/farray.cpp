#include "farray.h"

#include "image.h"
#include "plane_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

IMPLEMENT_DYNAMIC(Farray, CObject)

using planes::addr;
using planes::copyName;
using planes::nullpointerBox;
using planes::count;
using planes::shown;

namespace {

const char kUnnamed[] = "Farray-unnamed";

// An address in hexadecimal with a "0x" prefix, leaving the stream's format as it was.
struct Hex {
    const void* p;
};

std::ostream& operator<<(std::ostream& os, Hex h) {
    const std::ios::fmtflags flags = os.flags();
    os << "0x" << std::hex << addr(h.p);
    os.flags(flags);
    return os;
}

}  // namespace

// ---- storage ---------------------------------------------------------------

void Farray::allocate(int x, int y, const char* n, bool zero) {
    Faxdim = x;
    Faydim = y;
    Farr = zero ? new float[count(x, y)]() : new float[count(x, y)];
    Fname = copyName(n);
}

void Farray::setName(const char* n) {
    delete[] Fname;
    Fname = copyName(n);
}

Farray::Farray() { allocate(2, 2, kUnnamed, true); }

Farray::Farray(int x, int y, const float* a, const char* n) {
    if (x < 1 || y < 1 || a == nullptr || n == nullptr) {
        std::cout << "bad array Farray( x,  y, *a, *n)" << x << " " << y << " " << addr(a) << " "
                  << addr(n) << "\n";
        return;
    }
    allocate(x, y, n, false);
    std::memcpy(Farr, a, count(x, y) * sizeof(float));
}

Farray::Farray(int x, int y, const char* n) {
    if (x < 1 || y < 1 || n == nullptr) {
        std::cout << "bad array Farray( x,  y, *n)" << x << " " << y << " " << addr(n) << "\n";
        return;
    }
    allocate(x, y, n, true);
}

Farray::Farray(int x, int y) {
    if (x < 1 || y < 1) {
        std::cout << "bad array Farray( x,  y)" << x << " " << y << "\n";
        return;
    }
    allocate(x, y, kUnnamed, true);
}

Farray::Farray(const Farray& im) : CObject(im) {
    if (!im.hasStorage() || im.Fname == nullptr) {
        std::cout << "null array assignment in Farray::Farray(Farray& im) \n"
                  << " im.Faxdim=" << im.Faxdim << " im.Faydim=" << im.Faydim
                  << " im.Farr=" << addr(im.Farr) << "\n";
        return;
    }
    allocate(im.Faxdim, im.Faydim, im.Fname, false);
    std::memcpy(Farr, im.Farr, count(Faxdim, Faydim) * sizeof(float));
}

Farray::~Farray() {
    if (Farr == nullptr || Fname == nullptr)
        nullpointerBox("Farray::~Farray()");
    delete[] Farr;
    delete[] Fname;
}

Farray& Farray::operator=(const Farray& f) {
    if (!f.hasStorage()) {
        std::cout << "null array assignment in Farray::operator= \n"
                  << " f.Faxdim=" << f.Faxdim << " f.Faydim=" << f.Faydim << " f.Farr=" << Hex{f.Farr}
                  << "\n";
        return *this;
    }
    if (&f == this)
        return *this;
    const std::size_t n = count(f.Faxdim, f.Faydim);
    if (hasStorage()) {
        if (Fname == nullptr)
            nullpointerBox("Farray::operator=");
        if (Faxdim != f.Faxdim || Faydim != f.Faydim) {
            delete[] Farr;
            Farr = new float[n];
        }
    } else {
        // No storage yet: whatever is left of it goes.
        delete[] Farr;
        Farr = new float[n];
    }
    Faxdim = f.Faxdim;
    Faydim = f.Faydim;
    std::memcpy(Farr, f.Farr, n * sizeof(float));
    setName(f.Fname);
    return *this;
}

Farray& Farray::operator=(Farray&& f) {
    if (&f != this && f.hasStorage() && hasStorage() && Fname != nullptr) {
        std::swap(Faxdim, f.Faxdim);
        std::swap(Faydim, f.Faydim);
        std::swap(Farr, f.Farr);
        std::swap(Fname, f.Fname);
        return *this;
    }
    return *this = static_cast<const Farray&>(f);
}

// ---- element, row and column access --------------------------------------

namespace {

void outOfRange(const char* op, int x, int y, const char* name) {
    std::cout << "access element " << x << "," << y << " out of range in Farray::" << op << " "
              << shown(name) << "\n";
}

}  // namespace

float Farray::getel(int x, int y) const {
    if (x < 0 || x >= Faxdim || y < 0 || y >= Faydim || Farr == nullptr) {
        outOfRange("getel", x, y, Fname);
        return 0.0f;
    }
    return Farr[static_cast<std::size_t>(x) * Faydim + y];
}

void Farray::setel(int x, int y, float v) {
    if (x < 0 || x >= Faxdim || y < 0 || y >= Faydim || Farr == nullptr) {
        outOfRange("setel", x, y, Fname);
        return;
    }
    Farr[static_cast<std::size_t>(x) * Faydim + y] = v;
}

Farray Farray::getrow_x(int row) const {
    if (row < 0 || row >= Faxdim || !hasStorage()) {
        std::cout << " row " << row << "bad row or array in Farray::getrow_x(int row) " << shown(Fname)
                  << "\n";
        return empty();
    }
    return Farray(1, Faydim, Farr + static_cast<std::size_t>(row) * Faydim, kUnnamed);
}

namespace {

Farray column(const float* block, int X, int Y, int col) {
    Farray c(X, 1);
    float* dst = c.data();
    for (int i = 0; i < X; ++i)
        dst[i] = block[static_cast<std::size_t>(i) * Y + col];
    return c;
}

}  // namespace

Farray Farray::getcol_y(int col) const {
    if (col < 0 || col >= Faydim || !hasStorage()) {
        std::cout << " col " << col << "bad col or array in Farray::getcol_y(int col) " << shown(Fname)
                  << "\n";
        return empty();
    }
    return column(Farr, Faxdim, Faydim, col);
}

// ---- dumps ----------------------------------------------------------------

void Farray::dump2x2() const {
    planes::dumpBlock("first 2 x2 elements of ", " Farray ", Fname, Farr, Faxdim, Faydim, 2, 2);
}

void Farray::dump16x8() const {
    planes::dumpBlock("first 16 x 8 elements of ", " Farray ", Fname, Farr, Faxdim, Faydim, 16, 8);
}

void Farray::trace() const {
    std::cout << "** -- F TRACE -- **:" << "Faxdim=" << Faxdim << " Faydim=" << Faydim
              << " Farr=" << addr(Farr) << "\n";
    if (Fname != nullptr)
        std::cout << " Fname=" << addr(Fname) << " Fname=" << Fname;
    else
        std::cout << "Fname is null\n";
    std::cout << " this=" << addr(this) << "\n";
    if (Farr != nullptr)
        dump2x2();
    else
        std::cout << "Farr is null\n";
}
