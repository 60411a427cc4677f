// Farray: two-dimensional array of single-precision floats, the working plane
// of the numeric library. Element (x, y) lives at position x * Faydim + y.
//
// Failures are reported on std::cout and the operation is abandoned. An object
// whose construction was abandoned, and the result of an operation that
// rejected its operands, is an empty array: zero dimensions, no block, no
// name. Destroying it or assigning to it is safe; its destructor reports the
// missing block and name in a message box, as for any plane without them.
#pragma once

#include "cobject.h"

class Image;

class Farray : public CObject {
    DECLARE_DYNAMIC(Farray)
public:
    Farray();                                           // 2 x 2 (zero-filled)
    Farray(int x, int y, const float* a, const char* n);
    Farray(int x, int y, const char* n);                // zeros
    Farray(int x, int y);                               // zeros, "Farray-unnamed"
    Farray(const Farray& im);
    ~Farray() override;

    Farray& operator=(const Farray& f);
    // Same result as the copy; a temporary with storage hands over its block
    // and takes the target's old one, so that neither is left without.
    Farray& operator=(Farray&& f);
    // Exchanges everything with f; never allocates, so it cannot fail.
    void swap(Farray& f) noexcept;

    // The empty array that a rejected operation returns; made without a message.
    static Farray empty() { return Farray(Rejected{}); }
    // x by y elements of no particular value, named as Farray(x, y) names
    // them: for results written whole before they are read. A size below 1
    // is refused as Farray(x, y) refuses it.
    static Farray unfilled(int x, int y);
    // An x by y array (both at least 1) owning block, x * y floats from
    // planes::rawElements<float> whose values the caller has written, named
    // as Farray(x, y) names them: a plane filled before it became one.
    static Farray adopting(int x, int y, float* block);

    int xdim() const { return Faxdim; }
    int ydim() const { return Faydim; }
    float* data() const { return Farr; }
    const char* name() const { return Fname; }

    float getel(int x, int y) const;   // 0 after its message when out of range
    void setel(int x, int y, float v);
    Farray getrow_x(int row) const;    // 1 x Faydim
    Farray getcol_y(int col) const;    // Faxdim x 1

    void trace() const;
    void dump2x2() const;
    void dump16x8() const;

    // display mappings and statistics
    Image linimage() const;
    Image tenlogmagimage() const;
    float max() const;   // 0 when rejected
    float min() const;   // 0 when rejected
    Farray maxmin() const;
    Farray mean_var() const;
    Farray magnitude() const;
    Farray bubsort() const;
    Farray density(int numbins, int dc) const;

    // arithmetic: array with a float keeps this array's name; array with an
    // array renames this array (the left operand) to "unamed" afterwards.
    Farray operator/(float x) const;
    Farray operator*(float x) const;
    Farray operator+(float x) const;
    Farray operator-(float x) const;
    Farray operator*(const Farray& x);
    Farray operator/(const Farray& x);
    Farray operator+(const Farray& x);
    Farray operator-(const Farray& x);
    Farray shiftxy(int sx, int sy) const;

    bool hasStorage() const { return Faxdim != 0 && Faydim != 0 && Farr != nullptr; }

private:
    struct Rejected {};
    explicit Farray(Rejected) {}
    struct Unfilled {};
    Farray(int x, int y, Unfilled);
    struct Adopted {};
    Farray(int x, int y, float* block, Adopted);
    // Storage for x by y elements (zeros when asked) and a copy of the name.
    void allocate(int x, int y, const char* n, bool zero);
    void setName(const char* n);
    // This op x, element by element, in a copy of this array; renames this one.
    template <class Op>
    Farray combined(const Farray& x, Op op);

    int Faxdim = 0;
    int Faydim = 0;
    float* Farr = nullptr;
    char* Fname = nullptr;
};
