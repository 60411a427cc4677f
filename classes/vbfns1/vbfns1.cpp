// VBfns: construction, copying, element access and naming. The file,
// drawing and processing members live in the other vbfns1_*.cpp sources.
#include "vbfns1.h"

#include "plane_tasks.h"
#include "vbreport.h"
#include "worker_pool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <utility>

IMPLEMENT_DYNAMIC(VBfns, CObject)

namespace {

char* copyname(const char* n) {
    if (!n)
        n = "";
    const std::size_t len = std::strlen(n);
    char* p = new char[len + 1];
    std::memcpy(p, n, len + 1);
    return p;
}

// A source plane without a usable size: say so, then carry on as for a good one.
void reportzerodimension(const char* box, const char* where, int x, int y) {
    AfxMessageBox(box, MB_OK);
    std::cout << where << " xdim=" << x << " ydim=" << y << "\n";
}

}  // namespace

VBfns::VBfns() : vbx(2), vby(2), vbimage(2, 2), vbcarray(2, 2), vbfarray(2, 2) {
    pvbname = copyname("VBfns()-unnamed");
}

VBfns::VBfns(int x, int y) : vbx(x), vby(y), vbimage(x, y), vbcarray(x, y), vbfarray(x, y) {
    if (x <= 0 || y <= 0) {
        vbreport("VBfns::VBfns(int x, int y) bad size x=%i y=%i", x, y);
        // The planes refused the size and hold nothing; keep the extents in step with them.
        vbx = 0;
        vby = 0;
    }
    pvbname = copyname("VBfns(x,y)-unnamed");
}

VBfns::VBfns(const Farray& a)
    : vbx(a.xdim()), vby(a.ydim()), vbimage(vbx, vby), vbcarray(vbx, vby), vbfarray(vbx, vby) {
    if (vbx < 1 || vby < 1)
        reportzerodimension("VBfns::VBfns(Farray& a)  0 dimension", "VBfns::VBfns(Farray& a)", vbx,
                            vby);
    vbfarray = a;
    vbcarray.loadre(a);
    vbimage = vbcarray.linimage();
    pvbname = copyname("VBfns(Farray)-unnamed");
}

VBfns::VBfns(const FCarray& a)
    : vbx(a.xdim()), vby(a.ydim()), vbimage(vbx, vby), vbcarray(vbx, vby), vbfarray(vbx, vby) {
    if (vbx < 1 || vby < 1)
        reportzerodimension("VBfns::VBfns(FCarray& a)  0 dimension", "VBfns::VBfns(FCarray& a)", vbx,
                            vby);
    vbfarray = a.getre();
    vbcarray = a;
    vbimage = vbcarray.linimage();
    pvbname = copyname("VBfns-unnamed");
}

VBfns::VBfns(const Image& a)
    : vbx(a.xdim()), vby(a.ydim()), vbimage(Image::unfilled(std::max(vbx, 1), std::max(vby, 1))) {
    if (vbx < 1 || vby < 1 || !a.hasStorage()) {
        if (vbx < 1 || vby < 1)
            reportzerodimension("VBfns::VBfns(Image& a)  0 dimension", "VBfns::VBfns(Image& a)", vbx, vby);
        // Planes of the image's extents, made and loaded as they always were.
        std::destroy_at(&vbimage);
        std::construct_at(&vbimage, vbx, vby);
        std::destroy_at(&vbcarray);
        std::construct_at(&vbcarray, vbx, vby);
        std::destroy_at(&vbfarray);
        std::construct_at(&vbfarray, vbx, vby);
        vbcarray.loadre(a);
        vbfarray = vbcarray.getre();
        vbimage = a;
    } else {
        const unsigned char* px = a.data();
        unsigned char* bytes = vbimage.data();
        workers::parallelFor(static_cast<std::size_t>(vbx) * static_cast<std::size_t>(vby), quvo::kElementsPerTask,
                             [=](std::size_t first, std::size_t end) { std::memcpy(bytes + first, px + first, end - first); });
        planesFromBytes();
    }
    pvbname = copyname("VBfns(Image)-unnamed");
}

VBfns::VBfns(Image&& bytes, const char* name) : vbx(bytes.xdim()), vby(bytes.ydim()) {
    vbimage.swap(bytes);
    planesFromBytes();
    pvbname = copyname(name);
}

void VBfns::planesFromBytes() {
    const unsigned char* px = vbimage.data();
    Farray real = Farray::unfilled(vbx, vby);
    float* r = real.data();
    // The real element is written beside the complex one it equals, in the
    // same pass over the bytes.
    FCarray complex = FCarray::generated(vbx, vby, [px, r](std::size_t k) {
        const float v = static_cast<float>(px[k]);
        r[k] = v;
        return FComplex(v, 0.0f);
    });
    vbfarray.swap(real);
    vbcarray.swap(complex);
}

VBfns::VBfns(const Farray& real, const Image& bytes, const char* name)
    : vbx(real.xdim()), vby(real.ydim()), vbimage(bytes), vbcarray(vbx, vby), vbfarray(real) {
    vbcarray.loadre(real);
    pvbname = copyname(name ? name : "VBfns(Farray)-unnamed");
}

VBfns::VBfns(Farray&& real, Image&& bytes, FCarray&& complex, const char* name)
    : vbx(real.xdim()), vby(real.ydim()) {
    // The default planes are tiny; the given ones take their place.
    vbfarray.swap(real);
    vbimage.swap(bytes);
    vbcarray.swap(complex);
    pvbname = copyname(name ? name : "VBfns(Farray)-unnamed");
}

// The planes are copy-constructed rather than default-built and assigned, so
// that a source without storage yields planes without storage, in step with
// the copied extents.
VBfns::VBfns(const VBfns& a) : VBfns(a, nullptr) {}

VBfns::VBfns(VBfns&& a) : VBfns(a, a.vbx >= 1 && a.vby >= 1 && a.pvbname != nullptr ? &a : nullptr) {}

VBfns::VBfns(const VBfns& a, VBfns* from)
    : CObject(),
      vbx(a.vbx),
      vby(a.vby),
      vbimage(from ? Image() : Image(a.vbimage)),
      vbcarray(from ? FCarray() : FCarray(a.vbcarray)),
      vbfarray(from ? Farray() : Farray(a.vbfarray)),
      vbfreq(a.vbfreq),
      vbpixel(a.vbpixel),
      vbdepth(a.vbdepth) {
    if (from) {
        // The small default planes go to the source, which stays whole.
        vbx = vby = 2;
        vbfreq = 0;
        vbpixel = {};
        vbdepth = quvo::SampleDepth::float32;
        pvbname = copyname("VBfns()-unnamed");
        swap(*from);
        return;
    }
    if (a.vbx < 1 || a.vby < 1)
        reportzerodimension("VBfns::VBfns(VBfns& a) 0 dimension", "VBfns::VBfns(VBfns& a)", a.vbx,
                            a.vby);
    pvbname = copyname(a.pvbname);
}

VBfns::~VBfns() {
    if (!pvbname)
        AfxMessageBox("VBfns::~VBfns() Nullpointer", MB_OK);
    delete[] pvbname;
}

VBfns& VBfns::operator=(VBfns&& vb) {
    if (&vb != this && vb.vbx >= 1 && vb.vby >= 1 && vb.pvbname != nullptr && pvbname != nullptr) {
        swap(vb);
        return *this;
    }
    return *this = static_cast<const VBfns&>(vb);
}

VBfns& VBfns::operator=(const VBfns& vb) {
    if (&vb == this)
        return *this;
    if (vb.vbx >= 1 && vb.vby >= 1) {
        // Every copy is made before anything here changes, so that running
        // out of memory leaves this container whole; the planes then take
        // the copies over without allocating (keeping the names as the
        // copying assignments would).
        Image image(vb.vbimage);
        Farray real(vb.vbfarray);
        FCarray complex(vb.vbcarray);
        vbimage = std::move(image);
        vbfarray = std::move(real);
        vbcarray.swap(complex);
        vbx = vb.vbx;
        vby = vb.vby;
        vbfreq = vb.vbfreq;
        vbpixel = vb.vbpixel;
        vbdepth = vb.vbdepth;
    } else {
        vbx = vb.vbx;
        vby = vb.vby;
        vbfreq = vb.vbfreq;
        vbpixel = vb.vbpixel;
        vbdepth = vb.vbdepth;
        // The planes' assignment refuses a source without storage and would
        // keep the old planes; take over the empty state instead.
        std::destroy_at(&vbimage);
        std::construct_at(&vbimage, vb.vbimage);
        std::destroy_at(&vbfarray);
        std::construct_at(&vbfarray, vb.vbfarray);
        std::destroy_at(&vbcarray);
        std::construct_at(&vbcarray, vb.vbcarray);
    }
    if (!pvbname)
        AfxMessageBox("VBfns::operator=(VBfns& fc) problem", MB_OK);
    delete[] pvbname;
    pvbname = copyname(vb.pvbname);
    return *this;
}

bool VBfns::replacerealbytes(Farray&& real, Image&& bytes) {
    if (real.xdim() != vbx || real.ydim() != vby || bytes.xdim() != vbx || bytes.ydim() != vby || !real.data() ||
        !bytes.data())
        return false;
    vbfarray.swap(real);
    vbimage.swap(bytes);
    return true;
}

void VBfns::swap(VBfns& vb) noexcept {
    std::swap(vbx, vb.vbx);
    std::swap(vby, vb.vby);
    vbimage.swap(vb.vbimage);
    vbcarray.swap(vb.vbcarray);
    vbfarray.swap(vb.vbfarray);
    std::swap(pvbname, vb.pvbname);
    std::swap(vbfreq, vb.vbfreq);
    std::swap(vbpixel, vb.vbpixel);
    std::swap(vbdepth, vb.vbdepth);
}

void VBfns::setel(int x, int y, unsigned char c) {
    if (x < 0 || y < 0 || x >= vbx || y >= vby) {
        // The planes have the container's size, so each of them refuses this
        // index as well and reports it in its own way.
        AfxMessageBox("VBfns::setel(int x, int y, unsigned char c) bad index", MB_OK);
    }
    vbimage.setel(x, y, c);
    vbfarray.setel(x, y, static_cast<float>(c));
    vbcarray.setel(x, y, static_cast<float>(c), 0.0f);
}

void VBfns::setel(int x, int y, char c, float f, float r, float i) {
    if (x < 0 || y < 0 || x >= vbx || y >= vby) {
        AfxMessageBox("VBfns::setel(int x, int y,char c, float f,r,i ) bad index", MB_OK);
    }
    vbimage.setel(x, y, static_cast<unsigned char>(c));
    vbfarray.setel(x, y, f);
    vbcarray.setel(x, y, r, i);
}

unsigned char VBfns::getbyte(int x, int y) const { return vbimage.getel(x, y); }

float VBfns::getreal(int x, int y) const { return vbfarray.getel(x, y); }

FComplex VBfns::getcomplex(int x, int y) const { return vbcarray.getel(x, y); }

Farray VBfns::getfarray() const { return vbfarray; }

void VBfns::setname(const char* n) {
    char* fresh = copyname(n);
    delete[] pvbname;
    pvbname = fresh;
}
