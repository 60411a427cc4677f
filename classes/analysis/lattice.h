// The lattice an image's spectrum shows and what follows from it: its basis
// in reciprocal and real space, the Bragg filter that keeps only its spots,
// strain maps by geometric phase, and beside them the autocorrelation and
// the power spectral density in physical units. The workbench and quvo-tool
// both call these.
//
// Vectors are (x, y) with x to the right and y down; reciprocal vectors are
// in cycles per pixel, (u / W, v / H) for the signed frequency indices u, v
// of the spectrum window. Directions are atan2(-y, x) in degrees.
#pragma once

#include "analysis.h"
#include "spectrum_edit.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quvo {

using Vector2 = std::array<double, 2>;

// A spot of the lattice: a peak of the windowed power spectrum, its indices
// on the basis when it was indexed.
struct LatticeSpot {
    double u = 0.0;  // refined signed frequency indices (bins)
    double v = 0.0;
    double power = 0.0;
    bool indexed = false;
    int h = 0;
    int k = 0;
};

struct Lattice {
    bool found = false;
    std::size_t spotCount = 0;  // spots of at least 1/1000 of the strongest, of each pair one
    std::size_t indexed = 0;    // of those, the spots at h g1 + k g2
    Vector2 g1{}, g2{};         // reciprocal basis, cycles per pixel
    Vector2 a{}, b{};           // real-space basis, pixels: a.g1 = 1, a.g2 = 0, b.g1 = 0, b.g2 = 1
    double gamma = 0.0;         // angle between a and b, degrees, 60 .. 90
    int width = 0;              // the image the lattice is of
    int height = 0;
    std::vector<LatticeSpot> spots;
    // A reciprocal vector in bins of the spectrum window: (g.x W, g.y H).
    Vector2 bins(const Vector2& g) const { return {g[0] * width, g[1] * height}; }
};

// The image in space that an image or a spectrum window is of.
VBfns spatialImage(const VBfns& image);

// The lattice of the image (of a spectrum window, of its image): the peaks
// (findPeaks' rule) of P = |F|^2 of the real plane, less its mean under the
// window, times the Hann window; those of at least 1/1000 of the strongest,
// leaving out a weaker one within 4 bins of a stronger (the window's side
// lobes), are indexed on the primitive basis within 0.25 bin, and the basis is
// refined by least squares weighted by power; the indexed spots must hold at
// least half of the spots' power (else there is no lattice, as in noise).
// The real basis is reduced so
// that |a| <= |b| <= |a - b| and a.b >= 0; a points right (or up).
Lattice findLattice(const VBfns& image);

// "NAME: no lattice found: N spots" without the name: the reason a lattice
// was not found.
std::string noLatticeText(const Lattice& lattice);

// vector,x,y,length[,length_UNIT],direction,angle,spots; rows a and b.
std::string latticeCsv(const Lattice& lattice, const PixelSize& spatial = {});

// The lattice points h g1 + k g2 (bins) inside the spectrum window of a
// W x H image: -floor(W/2) <= u <= W - floor(W/2) - 1, likewise v.
std::vector<Vector2> latticePoints(const Lattice& lattice);

// Re(IDFT(F * M)), M = 1 within radius bins of every lattice point inside
// the spectrum (zero frequency included), 0 elsewhere.
VBfns braggFilter(const VBfns& image, const Lattice& lattice, double radius);
// Of the image's own lattice; a copy of the image when it has none.
VBfns braggFilter(const VBfns& image, double radius);

// Geometric phase: for g of g1, g2, H_g = IDFT(F G_g), G_g a Gaussian of
// sigma bins about g; P_g = arg H_g - 2 pi g.r, its gradient
// Im(conj(D) grad D) / |D|^2 of D = H_g exp(-2 pi i g.r) (central differences,
// one-sided at the edges); u = -(P_g1 a + P_g2 b) / (2 pi), e_ij = du_i/dx_j.
struct StrainRequest {
    double sigma = 0.0;              // bins; 0: an eighth of the nearer of |g1|, |g2| in bins
    std::optional<Region> reference; // g1, g2 refined so that the mean phase gradient is 0 here
};
struct StrainMaps {
    std::string error;  // why nothing was computed; empty when done
    double sigma = 0.0; // the sigma used
    Vector2 g1{}, g2{}; // the reference lattice
    Farray exx, eyy, exy, rotation;
};
// The names of the maps, in the order of StrainMaps: exx, eyy, exy, rotation.
inline constexpr const char* kStrainMapNames[4] = {"exx", "eyy", "exy", "rotation"};
// An eighth of the distance in bins from zero frequency to the nearer of g1, g2.
double defaultStrainSigma(const Lattice& lattice);
// The reason a request cannot be met (empty when it can): a sigma that is not
// a finite number above 0, a reference region off the image or smaller than
// 4 sigma in pixels (W / (2 pi sigma) along x), spots closer than 3 sigma.
std::string strainProblem(const Lattice& lattice, const StrainRequest& request);
StrainMaps strainMaps(const VBfns& image, const Lattice& lattice, const StrainRequest& request);
// The half-width of a display range symmetric about 0 for a map: the 99.5th
// percentile of |value| over the elements more than three of the mask's
// widths in space (N / (2 pi sigma)) from the edges, where the image's
// wrap-around does not reach; over all of them on an image too small for that.
double strainDisplayReach(const Farray& map, double sigma);
// The map's values as a real-valued image of the source's spatial pixel size.
VBfns strainImage(Farray&& map, const char* name, const PixelSize& spatial);

// The circular autocorrelation of the real plane less its mean,
// (1 / (W H)) sum_x f'(x) f'(x + d), lag 0 at (floor(W/2), floor(H/2)).
VBfns autocorrelation(const VBfns& image);

// The radial mean of S(u, v) = |F|^2 dx dy / (W H) over --radial's rings:
// bin,frequency,psd,count, with a pixel size also frequency_per_UNIT and
// psd_UNIT (value^2 unit^2); without one dx = dy = 1 pixel.
std::string psdCsv(const RadialProfile& profile, int width, int height, const PixelSize& spatial = {});

}  // namespace quvo
