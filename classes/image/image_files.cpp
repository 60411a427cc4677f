// Raw byte files, overlay marks and axes, and the half-tone EPS export of the
// byte image. The drawings are described in storage orientation: x counts
// rows downward, y columns to the right.
#include "image.h"

#include "cfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

void badfilename(const char* text, const char* name) {
    std::cout << text;
    std::cout << "stringlength=" << (name ? std::strlen(name) : 0)
              << " name=" << (name ? name : "(null)") << "\n";
}

// Index n taken cyclically into 0 .. size - 1, negative values included.
int wrapped(long long n, int size) {
    const long long r = n % size;
    return static_cast<int>(r < 0 ? r + size : r);
}

// Letter maps, one string per row from the top: 'o' takes the letter's level,
// '.' is cleared to 0, '-' is left as it was.
const char* const kSmallU[] = {
    "......",
    ".o..o.",
    ".o..o.",
    ".o..o.",
    ".oooo.",
    "......",
};
const char* const kSmallV[] = {
    ".......",
    ".o...o.",
    ".o...o.",
    "..o.o..",
    "...o...",
    ".......",
};
const char* const kLargeU[] = {
    ".............",
    "...oo....oo..",
    "...oo....oo..",
    "...oo....oo..",
    "...oo....oo..",
    "...oo....oo..",
    "...oo....oo..",
    "...oooooooo..",
    "...oooooooo..",
    ".............",
    ".............",
    ".............",
};
const char* const kLargeV[] = {
    "..............",
    "..............",
    "..............",
    ".oo......oo...",
    ".oo......oo...",
    ".oo......oo...",
    ".oo......oo...",
    "...oo..oo.....",
    "...oo..oo.....",
    ".....oo.......",
    ".....oo.......",
    "..............",
    "..............",
};
const char* const kSmallX[] = {
    ".o...o",
    "..o.o.",
    "...o..",
    "..o.o.",
    ".o...o",
    "......",
};
const char* const kSmallY[] = {
    "......",
    "o...o.",
    ".o.o..",
    "..o...",
    "..o...",
    "..o...",
};
const char* const kLargeX[] = {
    "---oo------oo",
    "...oo......oo",
    ".....oo..oo..",
    ".....oo..oo..",
    ".......oo....",
    ".......oo....",
    ".....oo..oo..",
    ".....oo..oo..",
    "...oo......oo",
    "...oo......oo",
    ".............",
    ".............",
    ".............",
};
const char* const kLargeY[] = {
    "..............",
    "..............",
    "..............",
    ".oo......oo...",
    ".oo......oo...",
    "...oo..oo.....",
    "...oo..oo.....",
    ".....oo.......",
    ".....oo.......",
    ".....oo.......",
    ".....oo.......",
    ".....oo.......",
    ".....oo.......",
};

template <std::size_t Rows>
void stamp(Image& im, int top, int left, const char* const (&map)[Rows], unsigned char c) {
    unsigned char* px = im.data();
    const int X = im.xdim(), Y = im.ydim();
    for (std::size_t r = 0; r < Rows; ++r) {
        const int x = top + static_cast<int>(r);
        for (int k = 0; map[r][k]; ++k) {
            const int y = left + k;
            // An image below the letters' size keeps what fits.
            if (x < 0 || x >= X || y < 0 || y >= Y || map[r][k] == '-')
                continue;
            px[x * Y + y] = map[r][k] == 'o' ? c : 0;
        }
    }
}

template <class T>
bool present(T) {
    return true;
}
bool present(const char* p) { return p != nullptr; }

// Composes a file name of at most 199 characters from its pieces; a missing
// piece leaves no name, which writeimage reports.
template <class... P>
void writecomposed(const Image& im, const char* format, P... pieces) {
    if (!(present(pieces) && ...)) {
        im.writeimage(static_cast<const char*>(nullptr));
        return;
    }
    char name[200];
    std::snprintf(name, sizeof name, format, pieces...);
    im.writeimage(name);
}

}  // namespace

void Image::dimensionline() const {
    std::cout << " Ixdim=" << Ixdim << " Iydim=" << Iydim << " Iarray=";
    if (!Iarray) {
        std::cout << "(null)";
    } else {
        // The pixels as text, as far as the block reaches.
        const std::size_t size = Ixdim > 0 && Iydim > 0 ? std::size_t(Ixdim) * std::size_t(Iydim) : 0;
        const auto* end = std::find(Iarray, Iarray + size, 0);
        std::cout.write(reinterpret_cast<const char*>(Iarray), end - Iarray);
    }
    std::cout << "\n";
}

// ---- raw files ------------------------------------------------------------

// Storage and a file name, or the message that says which is missing.
bool Image::fileready(const char* nullmessage, const char* badname, const char* name) const {
    if (!hasStorage() || !name) {
        std::cout << nullmessage;
        dimensionline();
        return false;
    }
    if (!*name) {
        badfilename(badname, name);
        return false;
    }
    return true;
}

void Image::loadimage(const char* name) {
    if (!fileready("null array assignment in Image::loadimage( unsigned char * name)  \n",
                   "bad filename in Image::loadimage(  char * name)\n", name))
        return;
    // A missing or short file leaves the pixels that were not read as they were.
    CFile file(name, CFile::modeRead);
    if (!file.IsOpen())
        return;
    file.Read(Iarray, std::size_t(Ixdim) * std::size_t(Iydim));
    file.Close();
}

void Image::writeimage(const char* name) const {
    if (!fileready("null array assignment in Image::writeimage( unsigned char * name)  \n",
                   "bad filename in Image::writeimage( unsigned char * name)\n", name))
        return;
    if (!quvo::writeWholeFile(name, Iarray, std::size_t(Ixdim) * std::size_t(Iydim)).empty())
        std::cout << "failure writing " << Ixdim << "x" << Iydim << " file " << name
                  << " in Image::writeimage( char * name) \n";
}

void Image::writeimage(const char* a, const char* b) const { writecomposed(*this, "%s%s", a, b); }

void Image::writeimage(const char* a, const char* b, const char* c) const {
    writecomposed(*this, "%s%s%s", a, b, c);
}

void Image::writeimage(const char* a, const char* b, const char* c, const char* d) const {
    writecomposed(*this, "%s%s%s%s", a, b, c, d);
}

void Image::writeimage(const char* a, const char* b, float s, const char* c) const {
    writecomposed(*this, "%s%s.s%.1f%s", a, b, double(s), c);
}

void Image::writeimage(const char* a, const char* b, const char* c, float s, const char* d) const {
    writecomposed(*this, "%s%s%s.s%.1f%s", a, b, c, double(s), d);
}

void Image::writeimage(const char* a, const char* b, const char* c, float s, float p,
                       const char* d) const {
    writecomposed(*this, "%s%s%s.s%.1f.p%.1f%s", a, b, c, double(s), double(p), d);
}

void Image::writeimage(const char* a, const char* b, float s, float p, const char* c) const {
    writecomposed(*this, "%s%s.s%.1f.p%.1f%s", a, b, double(s), double(p), c);
}

void Image::writeimage(const char* a, const char* b, float s, float p, int u, int v,
                       const char* c) const {
    writecomposed(*this, "%s%s.s%.1f.p%.1f.u%d.v%d%s", a, b, double(s), double(p), u, v, c);
}

void Image::writeimage(const char* a, const char* b, float s, int u, int v, const char* c) const {
    writecomposed(*this, "%s%s.s%.1f.u%d.v%d%s", a, b, double(s), u, v, c);
}

void Image::writeimage(const char* a, const char* b, float s, float p, int u, int v, float m,
                       const char* c) const {
    writecomposed(*this, "%s%s.s%.1f.p%.1f.u%d.v%d.m%.2f%s", a, b, double(s), double(p), u, v,
                  double(m), c);
}

// ---- overlays -------------------------------------------------------------

// A default image assigned from this one: the copy takes this image's name,
// except that a 2 x 2 source leaves it "Image-unnamed". Without storage: the
// message and the empty image.
Image Image::overlaycopy(const char* message) const {
    if (!hasStorage()) {
        std::cout << message;
        dimensionline();
        return Image(Rejected{});
    }
    Image r;
    r = *this;
    return r;
}

namespace {

// Sets (x, y) to c with both coordinates taken cyclically, but never the
// centre of the mark, even where a small image wraps a mark onto it.
struct Marker {
    Image& im;
    int cx, cy;
    unsigned char c;

    void operator()(long long x, long long y) const {
        const int X = im.xdim(), Y = im.ydim();
        const int wx = wrapped(x, X), wy = wrapped(y, Y);
        if (wx == wrapped(cx, X) && wy == wrapped(cy, Y))
            return;
        im.data()[wx * Y + wy] = c;
    }
};

}  // namespace

Image Image::boxpixel(int x, int y, unsigned char c, int flg) const {
    return mark("null array assignment in Image::boxpixel(int x, int y...) \n",
                "bad flag in Image::boxpixel(int x, int y...)\n", x, y, c, flg, true);
}

Image Image::crosspixel(int x, int y, unsigned char c, int flg) const {
    return mark("null array assignment in Image::crosspixel(int x, int y...) \n",
                "bad flag in Image::crosspixel(int x, int y...)\n", x, y, c, flg, false);
}

// A box (the ring of Chebyshev distance 1, or 2 and 3 with flg 1) or a cross
// (arms of 1, or 3 with flg 1) of level c around (x, y) on a copy.
Image Image::mark(const char* nullText, const char* flagText, int x, int y, unsigned char c, int flg,
                  bool box) const {
    Image r = overlaycopy(nullText);
    if (!r.hasStorage())
        return r;
    if (flg != 0 && flg != 1) {
        std::cout << flagText;
        std::cout << "flg=" << flg << "\n";
        return r;
    }
    const int inner = box && flg ? 2 : 1, outer = flg ? 3 : 1;
    const Marker set{r, x, y, c};
    for (int i = -outer; i <= outer; ++i)
        for (int j = -outer; j <= outer; ++j) {
            const int d = std::max(std::abs(i), std::abs(j));
            const bool onarm = i == 0 || j == 0;
            if (d >= inner && (box || onarm))
                set(static_cast<long long>(x) + i, static_cast<long long>(y) + j);
        }
    return r;
}

Image Image::uvgrid(unsigned char a, unsigned char c) const {
    Image r = overlaycopy("null array assignment in Image::uvgrid(unsigned char c)  \n");
    if (!r.hasStorage())
        return r;
    const int X = Ixdim, Y = Iydim;
    unsigned char* px = r.Iarray;
    for (int y = 0; y < Y; ++y)
        px[(X / 2) * Y + y] = a;
    for (int x = 0; x < X; ++x)
        px[x * Y + Y / 2] = a;
    if (X < 100 && Y < 100) {
        stamp(r, X - 6, Y / 2 + 1, kSmallU, c);
        stamp(r, X / 2 + 1, Y - 7, kSmallV, c);
    } else {
        stamp(r, X - 12, Y / 2 + 1, kLargeU, c);
        stamp(r, X / 2 + 1, Y - 14, kLargeV, c);
    }
    return r;
}

Image Image::xygrid(unsigned char a, unsigned char c) const {
    Image r = overlaycopy("null array assignment in Image::xygrid(unsigned char c)  \n");
    if (!r.hasStorage())
        return r;
    const int X = Ixdim, Y = Iydim;
    const bool large = X >= 100 || Y >= 100;
    unsigned char* px = r.Iarray;
    if (a != 0) {
        for (int x = large ? X / 2 : 7 * X / 8; x < X; ++x)
            px[x * Y] = a;  // lower end of column 0
        for (int y = large ? Y / 2 : 7 * Y / 8; y < Y; ++y)
            px[y] = a;  // right end of row 0
    }
    if (!large) {
        stamp(r, X - 6, 1, kSmallX, c);
        stamp(r, 1, Y - 6, kSmallY, c);
    } else {
        stamp(r, X - 13, 1, kLargeX, c);
        stamp(r, 1, Y - 14, kLargeY, c);
    }
    return r;
}

// ---- half-tone EPS --------------------------------------------------------

void Image::make_eps(const char* name) const {
    if (!hasStorage()) {
        std::cout << "null array assignment in Image::make_eps(char * name)  \n";
        dimensionline();
        return;
    }
    if (!name || !*name) {
        badfilename("bad filename in Image::make_eps(( unsigned char * name)\n", name);
        return;
    }
    const int X = Ixdim, Y = Iydim;
    // Seven inches at 300 samples per inch make the bounding box.
    const long long W = 504LL * X / 300, H = 504LL * Y / 300;
    std::string o;
    o.reserve(std::size_t(X) * (2 * std::size_t(Y) + 1) + 512);
    const auto num = [](long long v) { return std::to_string(v); };
    o += "%!PS-Adobe-3.0 EPSF-3.0 \n";
    o += "%%BoundingBox: 0 0 " + num(W) + "  " + num(H) + " \n";
    o += "%%EndComments \n";
    // A scan line holds one stored row x, that is Y samples, and there are X
    // scan lines; declaring them the other way round would shear every image
    // that is not square.
    o += "/temp " + num(Y) + " string def \n";
    o += "/inch { 72 mul } def \n";
    o += "%%EndProlog \n";
    // 43 lines per inch at 45 degrees, round dots
    o += "43 \n";
    o += "45 \n";
    o += "{ \n";
    o += " dup mul exch dup mul add 1 exch sub \n";
    o += "} setscreen \n";
    o += "6 inch 6 inch scale \n";
    // Appended piece by piece: "literal" + std::string trips GCC 12's
    // -Wrestrict in optimised builds (a false report).
    ((((o += ' ') += num(Y)) += "  ") += num(X)) += " 8 \n";
    ((((((o += "[ ") += num(Y)) += " 0 0 -") += num(X)) += "  0 ") += num(X)) += "  ] \n";
    o += "{  currentfile temp readhexstring pop } \n";
    o += "image \n";
    static const char hex[] = "0123456789abcdef";
    for (int x = 0; x < X; ++x) {
        const unsigned char* row = Iarray + std::size_t(x) * Y;
        for (int y = 0; y < Y; ++y) {
            o += hex[row[y] >> 4];
            o += hex[row[y] & 15];
        }
        o += "\n";
    }
    o += "showpage \n";
    o += "%%EOF\n";
    if (!quvo::writeWholeFile(name, o.data(), o.size()).empty())
        std::cout << "failure writing " << X << "x" << Y << " file " << name
                  << " in Image::make_eps( char * name) \n";
}
