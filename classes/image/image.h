// Image: two-dimensional array of unsigned bytes (grey levels). Pixel (x, y)
// lives at byte x * Iydim + y.
//
// Failures are reported on std::cout and the operation is abandoned. An object
// whose construction was abandoned, and the result of an operation that
// rejected its operands, is an empty image: zero dimensions, no block, no
// name. Destroying it or assigning to it is safe; its destructor reports the
// missing block and name in a message box, as for any plane without them.
#pragma once

#include "cobject.h"

class Image : public CObject {
    DECLARE_DYNAMIC(Image)
public:
    Image();                                                   // 2 x 2 (zero-filled)
    Image(int x, int y, const unsigned char* a, const char* n);
    Image(int x, int y);                                       // zeros, "Image-unnamed"
    Image(const Image& im);
    ~Image() override;

    Image& operator=(const Image& im);
    // Same result as the copy; a temporary with storage hands over its block
    // (and name) and takes the target's old one, so that neither is left without.
    Image& operator=(Image&& im);
    // Exchanges everything with im; never allocates, so it cannot fail.
    void swap(Image& im) noexcept;

    // The empty image that a rejected operation returns; made without a message.
    static Image empty() { return Image(Rejected{}); }
    // x by y elements of no particular value, named as Image(x, y) names
    // them: for results written whole before they are read. A size below 1
    // is refused as Image(x, y) refuses it.
    static Image unfilled(int x, int y);

    int xdim() const { return Ixdim; }
    int ydim() const { return Iydim; }
    unsigned char* data() const { return Iarray; }
    const char* name() const { return Iname; }

    unsigned char getel(int x, int y) const;  // 0 after its message when out of range
    void setel(int x, int y, unsigned char c);
    // Callers holding an int hand over its low eight bits.
    void setel(int x, int y, int c) { setel(x, y, static_cast<unsigned char>(c & 0xff)); }

    void trace() const;
    void dump2x2() const;
    void dumpall() const;

    // arithmetic modulo 256: image with an int keeps this image's name; image
    // with an image renames this image (the left operand) to "unamed".
    Image operator/(int d) const;
    Image operator*(int k) const;
    Image operator+(int k) const;
    Image operator-(int k) const;
    Image operator*(const Image& x);
    Image operator/(const Image& x);
    Image operator+(const Image& x);
    Image operator-(const Image& x);
    Image shiftxy(int sx, int sy) const;

    // ---- raw files, overlays and half-tone export ----
    // Raw files hold the block as it is, y fastest, with no header.
    void loadimage(const char* name);
    void writeimage(const char* name) const;
    // Writers that compose the file name from pieces and parameter values
    // (s, p with one decimal, m with two, u, v as integers; at most 199 characters).
    void writeimage(const char* a, const char* b) const;
    void writeimage(const char* a, const char* b, const char* c) const;
    void writeimage(const char* a, const char* b, const char* c, const char* d) const;
    void writeimage(const char* a, const char* b, float s, const char* c) const;
    void writeimage(const char* a, const char* b, const char* c, float s, const char* d) const;
    void writeimage(const char* a, const char* b, const char* c, float s, float p,
                    const char* d) const;
    void writeimage(const char* a, const char* b, float s, float p, const char* c) const;
    void writeimage(const char* a, const char* b, float s, float p, int u, int v,
                    const char* c) const;
    void writeimage(const char* a, const char* b, float s, int u, int v, const char* c) const;
    void writeimage(const char* a, const char* b, float s, float p, int u, int v, float m,
                    const char* c) const;

    // overlays: copies of this image with marks drawn on them
    Image boxpixel(int x, int y, unsigned char c, int flg) const;
    Image crosspixel(int x, int y, unsigned char c, int flg) const;
    Image uvgrid(unsigned char a, unsigned char c) const;
    Image xygrid(unsigned char a, unsigned char c) const;

    // half-tone Encapsulated PostScript, six inches square
    void make_eps(const char* name) const;

private:
    // The empty image (no size, block or name) that a rejected overlay
    // returns; made without a message.
    struct Rejected {};
    explicit Image(Rejected) {}
    struct Unfilled {};
    Image(int x, int y, Unfilled);
    void dimensionline() const;
    bool fileready(const char* nullmessage, const char* badname, const char* name) const;
    Image overlaycopy(const char* message) const;
    Image mark(const char* nullText, const char* flagText, int x, int y, unsigned char c, int flg,
               bool box) const;

public:
    // ---- end of raw files, overlays and half-tone export ----

    bool hasStorage() const { return Ixdim != 0 && Iydim != 0 && Iarray != nullptr; }

private:
    // Storage for x by y pixels (zeros when asked) and a copy of the name.
    void allocate(int x, int y, const char* n, bool zero);
    // This op x, pixel by pixel in int, in a copy of this image; renames this one.
    template <class Op>
    Image combined(const Image& x, Op op);

    int Ixdim = 0;
    int Iydim = 0;
    unsigned char* Iarray = nullptr;
    char* Iname = nullptr;
};
