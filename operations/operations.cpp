#include "operations.h"

#include "analysis.h"
#include "spectrum_edit.h"
#include "display_maps.h"

#include <algorithm>
#include <iterator>

namespace quvo {

namespace {

const SigmaDialogSpec kGaussDialog{
    "Gaussian Smooth",
    "Smooth the image with a Gaussian of this width (sigma, in pixels). The mean stays as it was.",
    {"Sigma:", nullptr},
    1,
    {2.0, 0.0}};

const SigmaDialogSpec kHighpassDialog{
    "High-pass",
    "Keep what a Gaussian smoothing of this sigma (in pixels) takes away: the image minus its smoothed self.",
    {"Sigma:", nullptr},
    1,
    {4.0, 0.0}};

const SigmaDialogSpec kBandpassDialog{
    "Band-pass",
    "Keep structures between about the two sigmas across (in pixels): the smoothing by the first minus that by the "
    "second.",
    {"Small sigma:", "Large sigma:"},
    2,
    {1.5, 6.0}};

VBfns hann(const VBfns& v, const std::vector<double>&) { return hannWindow(v); }
VBfns gauss(const VBfns& v, const std::vector<double>& s) { return gaussSmooth(v, s.at(0)); }
VBfns highpass(const VBfns& v, const std::vector<double>& s) { return highPass(v, s.at(0)); }
VBfns bandpass(const VBfns& v, const std::vector<double>& s) { return bandPass(v, s.at(0), s.at(1)); }
VBfns zoom(const VBfns& v, const std::vector<double>& p) {
    return makeZoom(v, static_cast<int>(p.at(0)), static_cast<int>(p.at(1)));
}
VBfns crop(const VBfns& v, const std::vector<double>& r) {
    return cropRegion(v, {static_cast<int>(r.at(0)), static_cast<int>(r.at(1)), static_cast<int>(r.at(2)),
                          static_cast<int>(r.at(3))});
}
VBfns notch(const VBfns& v, const std::vector<double>& n) { return notchFilter(v, n.at(0), n.at(1), n.at(2)); }
VBfns powerDb(const VBfns& v, const std::vector<double>&) { return spectrumView(v, SpectrumMode::powerDb); }
VBfns phase(const VBfns& v, const std::vector<double>&) { return spectrumView(v, SpectrumMode::phase); }

using P = Parameters;
using K = OperationKind;
using F = Filter;
using S = Scratch;

constexpr MenuPlace kNoMenu{nullptr, 0};

// clang-format off
const OperationInfo kOperations[] = {
    {"fft", P::none, "fft", nullptr, "centred log-magnitude spectrum (the FFT command)",
     K::forwardTransform, F::none, S::transform, &VBfns::fft, nullptr,
     ID_TOOLS_FFT, {"&Tools", 0}, "&FFT", "FFT of image, result displayed is log magnitude", ":FFT", nullptr, "Ctrl+F"},
    {"ifft", P::none, "ifft", nullptr, "inverse transform with signed display (IFT)",
     K::inverseTransform, F::none, S::transform, &VBfns::ifft, nullptr,
     ID_TOOLS_IFT, {"&Tools", 1}, "&IFT", "IFFT of image", ":IFT", nullptr, "Ctrl+Shift+F"},
    {"cohere1", P::none, "cohere1", nullptr, "5 x 5 coherence-band mean (Cohere1)",
     K::plain, F::none, S::localMeasure, &VBfns::rice5, nullptr,
     ID_SPECIAL_COHERE1, {"&Special", 0}, "Cohere&1", "Local coherence processing", ":Cohere1", nullptr, nullptr},
    {"cohere2", P::none, "cohere2", nullptr, "9 x 9 coherence-band mean (Cohere2)",
     K::plain, F::none, S::localMeasure, &VBfns::rice6, nullptr,
     ID_SPECIAL_COHERE2, {"&Special", 1}, "Cohere&2", "Local coherence processing", ":Cohere2", nullptr, nullptr},
    {"color1", P::none, "color1", nullptr, "7 x 7 coherence classes as colour codes (Color1)",
     K::colourClasses, F::none, S::localMeasure, &VBfns::rice4, nullptr,
     ID_SPECIAL_COLOR1, {"&Special", 3}, "C&olor1", "Color coherence measure", ":Color1", nullptr, nullptr},
    {"smooth3x3", P::none, "smooth3x3", nullptr, "3 x 3 mean with wrap-around (3x3 smooth)",
     K::plain, F::none, S::smoothing, &VBfns::smooth3x3, nullptr,
     ID_SPECIAL_SMOOTH3X3, {"&Special", 2}, "&3x3 smooth", "Smooth with 3x3 mask", ":smooth3x3", nullptr, nullptr},
    {"rice1", P::none, "rice1", "rice1 .. rice3   ", "the coherence measures without a command",
     K::plain, F::none, S::localMeasure, &VBfns::rice1, nullptr, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"rice2", P::none, "rice2", nullptr, nullptr,
     K::plain, F::none, S::localMeasure, &VBfns::rice2, nullptr, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"rice3", P::none, "rice3", nullptr, nullptr,
     K::plain, F::none, S::localMeasure, &VBfns::rice3, nullptr, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"rice4", P::none, "rice4", "rice4 .. rice6   ", "the same as color1, cohere1, cohere2",
     K::colourClasses, F::none, S::localMeasure, &VBfns::rice4, nullptr, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"rice5", P::none, "rice5", nullptr, nullptr,
     K::plain, F::none, S::localMeasure, &VBfns::rice5, nullptr, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"rice6", P::none, "rice6", nullptr, nullptr,
     K::plain, F::none, S::localMeasure, &VBfns::rice6, nullptr, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"zoom", P::point, "zoom:X,Y", nullptr,
     "256 x 256 four-times enlargement of the 64 x 64\n"
     "neighbourhood of pixel (X, Y), as a double click does",
     K::plain, F::none, S::none, nullptr, zoom,
     ID_TOOLS_ZOOM, {"&Tools", 2}, "&ZOOM", "Double click region in original frame to zoom", ":Zoom", nullptr, nullptr},
    {"hann", P::none, "hann", nullptr,
     "real plane times the Hann window 0.5 - 0.5 cos(2 pi i / (N - 1))\n"
     "along each axis, before a transform (Filter > Hann Window)",
     K::plain, F::hann, S::window, nullptr, hann,
     ID_FILTER_HANN, {"Fi&lter", 0}, "&Hann Window",
     "Taper the image to 0 at its edges with a Hann window, so that its spectrum shows no cross from the edges\n"
     "Hann Window",
     ":Hann", nullptr, nullptr},
    {"gauss", P::sigma, "gauss:S", nullptr, "cyclic Gaussian smoothing of sigma S pixels, mean kept",
     K::plain, F::gauss, S::gaussFilter, nullptr, gauss,
     ID_FILTER_GAUSS, {"Fi&lter", 1}, "&Gaussian Smooth...",
     "Smooth the image with a Gaussian of a sigma you choose; the mean stays\nGaussian Smooth", "Gauss",
     &kGaussDialog, nullptr},
    {"highpass", P::sigma, "highpass:S", nullptr, "the image minus gauss:S of it",
     K::plain, F::highpass, S::gaussFilter, nullptr, highpass,
     ID_FILTER_HIGHPASS, {"Fi&lter", 2}, "High-&pass...",
     "Keep the fine detail: the image minus its Gaussian smoothing\nHigh-pass", "Highpass", &kHighpassDialog, nullptr},
    {"bandpass", P::sigmaPair, "bandpass:S1,S2", nullptr,
     "gauss:S1 minus gauss:S2, 0 < S1 < S2: keeps structures\n"
     "between about S1 and S2 pixels across\n"
     "(sigmas: finite numbers above 0, fractions allowed)",
     K::plain, F::bandpass, S::gaussFilter, nullptr, bandpass,
     ID_FILTER_BANDPASS, {"Fi&lter", 3}, "&Band-pass...",
     "Keep the structures between two sizes: one Gaussian smoothing minus a wider one\nBand-pass", "Bandpass",
     &kBandpassDialog, nullptr},
    {"crop", P::region, "crop:X,Y,W,H", nullptr,
     "the W x H region of the real plane with top-left pixel\n"
     "(X, Y); it must lie on the image",
     K::plain, F::crop, S::none, nullptr, crop,
     ID_IMAGE_CROP, {"&Image", 0}, "&Crop", "Open the selection's bounding rectangle as a new image\nCrop", ":Crop",
     nullptr, "Ctrl+Shift+X"},
    {"notch", P::notch, "notch:U,V,R", nullptr,
     "Re(IDFT(F * M)), F the unnormalised 2-D DFT of the real\n"
     "plane (of a spectrum, the one it holds), M = 0 within\n"
     "distance R of (U, V) and of (-U, -V), 1 elsewhere; u, v\n"
     "signed frequency indices as the spectrum window shows\n"
     "them; U, V may be fractions, R > 0",
     K::plain, F::notch, S::gaussFilter, nullptr, notch, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"mask", P::file, "mask:FILE", nullptr,
     "Re(IDFT(F * M)), M = g / 255, g the grey value of the\n"
     "mask image FILE (of the image's size) at pixel\n"
     "(u + floor(W/2), v + floor(H/2)), centred as the\n"
     "spectrum window is\n"
     "(the results of these are shown as gauss:S's are)",
     K::plain, F::mask, S::maskFilter, nullptr, nullptr, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    // The new values and their bytes beside the copy that becomes the result.
    {"powerdb", P::none, "powerdb", nullptr,
     "of a spectrum: the real plane becomes 10 log10 |z|^2 of its\n"
     "complex plane, in the place of the magnitude",
     K::plain, F::spectrumView, S::window, nullptr, powerDb, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"phase", P::none, "phase", nullptr,
     "of a spectrum: the real plane becomes atan2(im, re), radians\n"
     "(both: the byte plane linear from smallest to largest value)",
     K::plain, F::spectrumView, S::window, nullptr, phase, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
};
// clang-format on

// The help's columns: the word, then its text from this column on.
constexpr std::size_t kHelpIndent = 11;
constexpr std::size_t kHelpText = 23;

}  // namespace

std::span<const OperationInfo> operationTable() { return kOperations; }

const OperationInfo* operationOfCommand(unsigned commandId) {
    if (commandId == 0)
        return nullptr;
    for (const OperationInfo& op : kOperations)
        if (op.commandId == commandId)
            return &op;
    return nullptr;
}

const OperationInfo* operationOfWord(std::string_view word) {
    for (const OperationInfo& op : kOperations)
        if (word == op.word)
            return &op;
    return nullptr;
}

std::string operationsHelp() {
    std::string out;
    bool first = true;
    for (const OperationInfo& op : kOperations) {
        if (!op.help)
            continue;
        out += first ? "OPERATION  " : std::string(kHelpIndent, ' ');
        first = false;
        // The word padded to the text's column, or two spaces after a longer one.
        std::string column = op.helpColumn ? op.helpColumn : op.usage;
        const std::size_t width = kHelpText - kHelpIndent;
        if (!op.helpColumn)
            column += column.size() < width ? std::string(width - column.size(), ' ') : std::string("  ");
        out += column;
        std::string_view text = op.help;
        for (;;) {
            const auto newline = text.find('\n');
            out += text.substr(0, newline);
            out += '\n';
            if (newline == std::string_view::npos)
                break;
            text.remove_prefix(newline + 1);
            out += std::string(kHelpText, ' ');
        }
    }
    return out;
}

std::string sigmaSuffix(const OperationInfo& op, const std::vector<double>& sigmas) {
    std::string s = std::string(":") + op.suffix + "(";
    for (std::size_t i = 0; i < sigmas.size(); ++i)
        s += (i ? "," : "") + formatNumber(sigmas[i]);
    return s + ")";
}

}  // namespace quvo
