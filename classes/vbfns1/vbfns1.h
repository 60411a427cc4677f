// VBfns: the image one child frame shows, held three times over in planes of
// equal size: bytes for display, floats for readouts and real-valued
// processing, complex values for the Fourier operations. Also carries a name
// and vbfreq (1 for a centred spectrum, 0 otherwise).
//
// Reports are modal message boxes (AfxMessageBox); the operation then goes on
// as documented for it.
#pragma once

#include "cobject.h"
#include "fcarray.h"
#include "farray.h"
#include "image.h"
#include "pixel_size.h"
#include "sample_depth.h"

class CArchive;
class CDC;

class VBfns : public CObject {
    DECLARE_DYNAMIC(VBfns)
public:
    // Each constructor but the copy gives a name that tells which one made it.
    VBfns();                          // 2 x 2 zeros
    VBfns(int x, int y);              // zeros
    explicit VBfns(const Farray& a);
    explicit VBfns(const FCarray& a);
    explicit VBfns(const Image& a);
    VBfns(const VBfns& a);
    // A container with extent hands its planes over (and is left as VBfns()
    // leaves one); any other is copied, messages and all, as by the copy.
    VBfns(VBfns&& a);
    // A real-valued image: the real plane and the byte plane as given (of one
    // size), the complex plane the real values with zero imaginary parts.
    VBfns(const Farray& real, const Image& bytes, const char* name);
    // The three planes (of one size, each with storage) taken over as they
    // are, without a copy: for readers that fill the planes themselves.
    VBfns(Farray&& real, Image&& bytes, FCarray&& complex, const char* name);
    ~VBfns() override;

    VBfns& operator=(const VBfns& vb);
    // The same result as the copy; a temporary with extent hands its planes
    // over (and takes the old ones away with it) instead of being copied.
    VBfns& operator=(VBfns&& vb);
    // Exchanges everything with vb; never allocates, so it cannot fail.
    void swap(VBfns& vb) noexcept;

    // Write the same element of all three planes.
    void setel(int x, int y, unsigned char c);
    void setel(int x, int y, char c, float f, float r, float i);

    int getvbx() const { return vbx; }
    int getvby() const { return vby; }
    unsigned char getbyte(int x, int y) const;
    float getreal(int x, int y) const;
    FComplex getcomplex(int x, int y) const;
    Farray getfarray() const;  // a copy of the whole real plane
    int getfreq() const { return vbfreq; }
    const char* getname() const { return pvbname; }
    void setname(const char* n);
    // Gives the real and byte planes new values (both of this size, with
    // storage); the complex plane, name, flag and pixel size stay. False, and
    // nothing changed, for planes of another size.
    bool replacerealbytes(Farray&& real, Image&& bytes);
    // The physical pixel size (none unless a file or the user gave one).
    const quvo::PixelSize& getpixelsize() const { return vbpixel; }
    void setpixelsize(const quvo::PixelSize& size) { vbpixel = size; }
    // How the file it was read from stored its samples (bytes for the
    // container's own readers and the test pattern; float for an image made
    // by an operation, which says nothing of its source).
    quvo::SampleDepth getsampledepth() const { return vbdepth; }
    void setsampledepth(quvo::SampleDepth depth) { vbdepth = depth; }

    // Read-only views of the planes, for callers that must not copy them.
    const Image& byteplane() const { return vbimage; }
    const Farray& realplane() const { return vbfarray; }
    const FCarray& complexplane() const { return vbcarray; }

    // files: the extension (last four characters) decides the format. Each
    // returns 0 on success, else a code after its message box. Besides the
    // name and open failures (2, also for a FIFO, device or folder, which is
    // never read): openimgfile 3 wrong length, 4 second open, 5 side file with
    // extents or depth below 1 or too large; openbmpfile 3 not BM, 4 not
    // 24-bit uncompressed, 5 size below 1 or too large, 6 file shorter than
    // its headers or pixels, or pixels said to start inside the headers.
    // Both give 5 for an image beyond the pixel limit
    // or the memory available (both asked after the file's length is checked
    // and before anything is reserved) or one that memory cannot hold.
    // The saves give 3 for an empty image or a failed write. A failed save
    // discards what the archive's file received.
    int openfile(const char* name);
    int savefile(const char* name, CArchive& ar);
    int openimgfile(const char* name);
    int saveimgfile(const char* name, CArchive& ar);
    int openbmpfile(const char* name);
    int savebmpfile(const char* name, CArchive& ar);

    // drawing of the byte plane at the logical origin
    int render(CDC* pDC);
    int renderrgb(CDC* pDC);
    int renderrgb2(CDC* pDC);

    // processing: each returns a new container and leaves this one unchanged
    VBfns fft() const;
    VBfns ifft() const;
    // The same results as source.fft() and source.ifft(), with source's
    // planes given up (source left a default container) as soon as the
    // transform has read them, so that input and result are never held at
    // once: for batch runs on large images.
    static VBfns fftOf(VBfns&& source);
    static VBfns ifftOf(VBfns&& source);
    void imgnegative();
    VBfns rice1() const;
    VBfns rice2() const;
    VBfns rice3() const;
    VBfns rice4() const;
    VBfns rice5() const;
    VBfns rice6() const;
    VBfns smooth3x3() const;

private:
    // The copy of a, or with from (which is a) its planes taken over.
    VBfns(const VBfns& a, VBfns* from);
    // A loaded image: takes over bytes (filled, at least 1 x 1) as its byte
    // plane and makes the other two from it.
    VBfns(Image&& bytes, const char* name);
    // Ends a load: this container becomes VBfns(bytes, name) only once that
    // is made, so running out of memory on the way leaves it as it was.
    void adopt(Image&& bytes, const char* name);
    // The real and complex planes from the filled byte plane, each element
    // made once on the workers, so that every page is first written there.
    void planesFromBytes();
    // Same size, name and flag with zero planes: where the processing results
    // start, since they overwrite the planes anyway. A default container for
    // one without extent.
    VBfns blankLike() const;
    // fft (dir 1) or ifft (dir 0) of source; with drop (source itself) set,
    // source's planes are given up once the transform has read them.
    static VBfns transformOf(const VBfns& source, int dir, VBfns* drop);

    int vbx = 0;
    int vby = 0;
    Image vbimage;
    FCarray vbcarray;
    Farray vbfarray;
    char* pvbname = nullptr;
    int vbfreq = 0;
    quvo::PixelSize vbpixel;
    quvo::SampleDepth vbdepth = quvo::SampleDepth::float32;
};

// The 256 x 256 test pattern of a new document: a bright disc centred on
// (128, 128) falling off by 2 per pixel of distance.
VBfns makeTestPattern();

// The 256 x 256 four-times enlargement of the 64 x 64 neighbourhood of (x, y)
// of src, the centre moved inwards so that the window fits where it can.
// Positions whose source element lies outside src stay 0.
VBfns makeZoom(const VBfns& src, int x, int y);
