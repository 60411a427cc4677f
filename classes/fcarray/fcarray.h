// FCarray: two-dimensional array of FComplex, the plane that carries spectra.
// Element (x, y) lives at position x * FCaydim + y.
//
// Failures are reported on std::cout and the operation is abandoned. An object
// whose construction was abandoned, and the result of an operation that
// rejected its operands, is an empty array: zero dimensions, no block, no
// name. Destroying it or assigning to it is safe. A rejected maxabs() gives 0,
// a rejected sum() gives (0, 0).
#pragma once

#include "cobject.h"
#include "fcomplex.h"

#include <cstddef>
#include <functional>
#include <new>

class Farray;
class Image;

class FCarray : public CObject {
    DECLARE_DYNAMIC(FCarray)
public:
    FCarray();                                              // 2 x 2 (zero-filled)
    FCarray(int x, int y, const FComplex* a, const char* n);
    FCarray(int x, int y, const char* n);                   // zeros
    FCarray(int x, int y);                                  // zeros, "FCarray-unnamed"
    FCarray(int x, int y, FComplex k);
    FCarray(const Farray& r, const Farray& i);
    FCarray(const FCarray& im);
    ~FCarray() override;

    FCarray& operator=(const FCarray& fc);
    // Exchanges everything with fc; never allocates, so it cannot fail.
    // Same result as the copy; a temporary of another size, with storage and
    // a name, hands over its block and name and takes this array's old ones.
    FCarray& operator=(FCarray&& fc) noexcept;
    void swap(FCarray& fc) noexcept;

    // An x by y array, named as FCarray(x, y) names it, whose element k is
    // value(k): made once, on the workers, so value must depend on k alone.
    // For results that would otherwise be zero-filled and then overwritten.
    template <class Value>
    static FCarray generated(int x, int y, Value value) {
        if (x < 1 || y < 1)
            return FCarray(x, y);  // its refusal and message
        return FCarray(x, y, [&value](FComplex* block, std::size_t first, std::size_t end) {
            for (std::size_t k = first; k < end; ++k)
                ::new (static_cast<void*>(block + k)) FComplex(value(k));
        });
    }

    // An x by y array (both at least 1), named as FCarray(x, y) names it, on
    // block: raw storage for x * y elements from planes::rawElements<FComplex>,
    // or null for a new one. fill(block) constructs every element in place, in
    // any order, after using the storage as it likes: a plane can be worked
    // out inside the block that then holds it. The array owns the block from
    // the call on, and gives it back if fill throws.
    static FCarray constructedIn(int x, int y, FComplex* block, const std::function<void(FComplex*)>& fill);

    // Constructs FComplex(re[k], im[k]) (each part divided by divisor unless
    // it is 1) for every k < n in block, where re is the float at offset
    // splitOffset(n) of the same block and im lies elsewhere: the split
    // result of a transform becomes the plane it was computed in, without a
    // second block. On the workers.
    static void joinInPlace(FComplex* block, const float* im, std::size_t n, float divisor);
    // Where a plane of n floats starts inside a raw block of n elements: a
    // little way in, so that it and a plane in another block do not fall on
    // the same cache sets.
    static std::size_t splitOffset(std::size_t n);

    int xdim() const { return FCaxdim; }
    int ydim() const { return FCaydim; }
    FComplex* data() const { return FCarr; }
    const char* name() const { return FCname; }

    // Out of range: the message, then a reference to this array's spare element.
    FComplex& el(int x, int y);
    FComplex getel(int x, int y) const;  // (0, 0) after its message when out of range
    void setel(int x, int y, FComplex v);
    void setel(int x, int y, float re, float im);

    Farray getre() const;
    Farray getim() const;
    void loadre(const Farray& r);
    void loadre(const Image& r);
    void loadre(const float* r);
    void loadim(const Farray& i);
    FCarray& loadimage(const Image& r);
    void loadreim(const Farray& r, const Farray& i, const char* n);
    void loadreim(const Farray& r, const Farray& i);

    FCarray loadrow_x(const Farray& r, const Farray& i, int n) const;
    FCarray loadrow_x(const FCarray& fc, int n) const;
    FCarray loadcol_x(const Farray& r, const Farray& i, int n) const;
    FCarray loadcol_y(const FCarray& fc, int n) const;

    void trace() const;

    // transforms
    FCarray fft(int dir) const;
    FCarray fwdfft() const { return fft(1); }
    // The unscaled transform of fft(dir), left split: re and im receive
    // xdim() * ydim() floats each in element order. For callers that fill
    // planes of their own from it in one pass. Needs an array with storage.
    void fftsplit(int dir, float* re, float* im) const;
    FCarray invfft() const { return fft(0); }

    // display mappings
    Image linimage() const;
    Image tenlogmagimage() const;

    // arithmetic: with a scalar the result keeps this array's name; with an
    // array this array (the left operand) is renamed "unamed" afterwards.
    FCarray operator/(float x) const;
    FCarray operator*(float x) const;
    FCarray operator+(float x) const;
    FCarray operator-(float x) const;
    FCarray operator/(FComplex x) const;
    FCarray operator*(FComplex x) const;
    FCarray operator+(FComplex x) const;
    FCarray operator-(FComplex x) const;
    FCarray operator*(const FCarray& x);
    FCarray operator/(const FCarray& x);
    FCarray operator+(const FCarray& x);
    FCarray operator-(const FCarray& x);

    FCarray zeropad() const;
    FCarray conj() const;
    FCarray zerore() const;
    FCarray zeroim() const;
    FCarray shiftxy(int sx, int sy) const;
    FComplex sum() const;
    float maxabs() const;
    FCarray& chop();
    FCarray magnitude() const;

    // ---- analysis toolkit: convolution, correlations, filters, plots ----
    // Autocorrelations come in the cyclic lag layout: lag 0 at (0, 0), negative
    // lags wrapped to the end, as the transforms place frequencies.
    FCarray convolve(const FCarray& a) const;
    FCarray unpadacor() const;
    FCarray bartacor() const;
    FCarray zerobartacor() const;
    FCarray zerocyclicacor() const;
    FCarray gausszerocyclicacor(float s) const;
    void makegauss(float s);  // in place: cyclic Gaussian kernel centred on (0, 0)
    FCarray hannwin() const;
    FCarray bartwin() const;
    FCarray fd_prefilter(int sx, int sy, float s) const;
    FCarray fd_postfilter(float s) const;

    // amplitude models: (puv_ss, puv_ls) -> (aa, n) -> (mu^2, var) per element
    FCarray puv_to_asqn(float ss, float ls) const;
    FCarray asqn_to_musq() const;
    // plot arrays of npts + 1 x 1: header (npts, m), then the points (x, density)
    FCarray complex_rician_plot(float a, float n, int npts, int m) const;
    FCarray pos_gaussian_plot(float mu, float var, int npts, int m) const;

    // EPS line plots of the curves held in this array: curve d has its point
    // count and dash length in (0, d) and its points (x, y) in (1, d) onwards.
    void plot_eps(const char* xlabel, const char* ylabel, const char* title, const char* t1,
                  const char* t2, const char* t3, const char* t4, const char* t5,
                  const char* name) const;
    void plot_eps(const char* xlabel, const char* ylabel, const char* title, const char* t1,
                  const char* name) const;
    void logx_plot_eps(const char* xlabel, const char* ylabel, const char* title,
                       const char* t1, const char* t2, const char* t3, const char* t4,
                       const char* t5, const char* name, int m) const;
    void loglog_plot_eps(const char* xlabel, const char* ylabel, const char* title,
                         const char* t1, const char* t2, const char* t3, const char* t4,
                         const char* t5, const char* name, int m, int n) const;

private:
    // The empty array (no size, block or name) that a rejected operation
    // returns; made without a message.
    struct Rejected {};
    explicit FCarray(Rejected) {}
    using Maker = std::function<void(FComplex* block, std::size_t first, std::size_t end)>;
    FCarray(int x, int y, const Maker& make) { buildSpread(x, y, nullptr, make); }
    // What a logarithmic plot reports: bad array, bad point count, negative x,
    // and negative y (none for a linear y axis).
    struct LogReports {
        const char* bad;
        const char* points;
        const char* xneg;
        const char* yneg;
    };
    void logplot(const LogReports& say, const char* const texts[8], const char* name, int m, int n) const;

public:
    // ---- end of analysis toolkit ----

    bool hasStorage() const { return FCaxdim != 0 && FCaydim != 0 && FCarr != nullptr; }

private:
    int FCaxdim = 0;
    int FCaydim = 0;
    FComplex* FCarr = nullptr;
    char* FCname = nullptr;
    FComplex spare_;  // what el() hands out for an index out of range

    std::size_t count() const {
        return static_cast<std::size_t>(FCaxdim) * static_cast<std::size_t>(FCaydim);
    }
    // Give an array without a block one of x * y elements and a copy of n as
    // its name: zeros, or element k made as value(k), k = 0, 1, ... in order.
    void allocate(int x, int y, const char* n);
    template <class Value> void build(int x, int y, const char* n, Value value);
    // As build, the elements made by make(block, first, end) over ranges
    // spread on the workers; a null n gives the default name.
    void buildSpread(int x, int y, const char* n, const Maker& make);
    // As build, every element constructed by fill(block) in some order, in
    // block (raw storage for x * y elements) or, when it is null, a new one;
    // the block is given back if fill throws.
    void buildWith(int x, int y, const char* n, FComplex* block, const std::function<void(FComplex*)>& fill);
    void rename(const char* n);
    // Writes text when this array has no storage; true when the operation must stop.
    bool refused(const char* text) const;
    void reportAccess(const char* where, int x, int y) const;
    void reportLoad(const char* head, char label, int ax, int ay) const;
    void dumpElements() const;

    // A new array of this size and name whose element i is op(FCarr[i]).
    template <class Op> FCarray mapped(Op op) const;
    // The element-wise operations with another array, renaming this one.
    template <class Op>
    FCarray combined(const FCarray& x, const char* nullText, const char* sizeText, Op op);
    // A copy of this array with row x = n, or column y = n, set to value(k).
    template <class Value> FCarray withRow(int n, Value value) const;
    template <class Value> FCarray withColumn(int n, Value value) const;
    FCarray transformed(int dir) const;
};
