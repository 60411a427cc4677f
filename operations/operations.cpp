/*
 * One constant table, a row per operation, feeds word and command lookups, the help and manual
 * page, parsing and checking of arguments, caption suffixes and result sizes. A word's text goes
 * through parseArguments, which splits it into doubles and has argumentRefusal, refusedArgument
 * and inRange test them against the row's declared limits. Limits that depend on the image come
 * later, in imageRefusal, once the image's size is known. Only then are the values fit for the
 * row's function, whose small adapters index and cast them without tests of their own. Nothing
 * here changes after start-up, so the functions share the table and no other state.
 */
#include "operations.h"

#include "analysis.h"
#include "spectrum_edit.h"
#include "display_maps.h"
#include "lattice.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

namespace quvo {

namespace {

// A row that points to a dialog must give its suffix without the ':', since captionSuffix then
// goes through sigmaSuffix, which adds it. Rows without a dialog write the ':' themselves.
const SigmaDialogSpec kGaussDialog{
    "Gaussian Smooth",
    "Smooth the image with a Gaussian of this width (sigma, in pixels). The mean stays as it was."};

const SigmaDialogSpec kHighpassDialog{
    "High-pass",
    "Keep what a Gaussian smoothing of this sigma (in pixels) takes away: the image minus its smoothed self."};

const SigmaDialogSpec kTukeyDialog{
    "Tukey Window",
    "Taper this fraction of each axis to 0 at the edges with Hann's cosine and keep the middle as it is (1: the Hann "
    "window, 0: none)."};

const SigmaDialogSpec kBraggDialog{
    "Bragg Filter",
    "Keep only the spectrum within this radius (in frequency steps) of every point of the image's lattice, zero "
    "frequency included, and transform back."};

const SigmaDialogSpec kBandpassDialog{
    "Band-pass",
    "Keep structures between about the two sigmas across (in pixels): the smoothing by the first minus that by the "
    "second."};

using T = ArgumentType;
using U = ArgumentUnit;

// The declared arguments of the rows below. A new row with arguments
// declares them here, one line each, and names the list in its row.
constexpr Bound kAbove0{0.0, false};
// Closed, so 1 itself passes and a crop one pixel wide is allowed; kAbove0 is open, so a sigma of
// exactly 0 is refused.
constexpr Bound kFrom1{1.0, true};
constexpr const char* kSigmaRefusal = "a sigma must be a finite number above 0";

// clang-format off
const Argument kZoomArgs[] = {
    {"x", "X", T::whole, kNoLow, kNoHigh, kNoDefault, U::pixels, "the column of the centre", nullptr, nullptr},
    {"y", "Y", T::whole, kNoLow, kNoHigh, kNoDefault, U::pixels, "the row of the centre", nullptr, nullptr},
};
// The label is filled in because the row has a dialog; arguments of rows without one leave it
// null.
const Argument kGaussArgs[] = {
    {"sigma", "S", T::number, kAbove0, kNoHigh, 2.0, U::pixels, "the Gaussian's sigma", "Sigma:", kSigmaRefusal},
};
const Argument kHighpassArgs[] = {
    {"sigma", "S", T::number, kAbove0, kNoHigh, 4.0, U::pixels, "the Gaussian's sigma", "Sigma:", kSigmaRefusal},
};
// The two ranges are tested separately and know nothing of each other; that S1 lies below S2 is
// demanded by the orderRefusal in kBandpass. The defaults 1.5 and 6 keep that order, and a change
// to one must keep it too.
const Argument kBandpassArgs[] = {
    {"sigma1", "S1", T::number, kAbove0, kNoHigh, 1.5, U::pixels, "the smaller sigma", "Small sigma:", kSigmaRefusal},
    {"sigma2", "S2", T::number, kAbove0, kNoHigh, 6.0, U::pixels, "the larger sigma", "Large sigma:", kSigmaRefusal},
};
constexpr const char* kSizeRefusal = "the width and height must be at least 1";
// X and Y have no bounds here because theirs depend on the image; imageRefusal tests the whole
// region. The order X, Y, W, H is the one that crop, imageRefusal and resultExtent index by.
const Argument kCropArgs[] = {
    {"x", "X", T::whole, kNoLow, kNoHigh, kNoDefault, U::pixels, "the left column", nullptr, nullptr},
    {"y", "Y", T::whole, kNoLow, kNoHigh, kNoDefault, U::pixels, "the top row", nullptr, nullptr},
    {"width", "W", T::whole, kFrom1, kNoHigh, kNoDefault, U::pixels, "the width", nullptr, kSizeRefusal},
    {"height", "H", T::whole, kFrom1, kNoHigh, kNoDefault, U::pixels, "the height", nullptr, kSizeRefusal},
};
constexpr const char* kCentreRefusal = "U and V must be finite numbers";
// U and V may be negative or fractional. With both ends unbounded, their refusal is used just for
// values that are not finite, such as "inf" or "nan", which the number parser does read.
const Argument kNotchArgs[] = {
    {"u", "U", T::number, kNoLow, kNoHigh, kNoDefault, U::frequency, "the horizontal frequency", nullptr, kCentreRefusal},
    {"v", "V", T::number, kNoLow, kNoHigh, kNoDefault, U::frequency, "the vertical frequency", nullptr, kCentreRefusal},
    {"radius", "R", T::number, kAbove0, kNoHigh, kNoDefault, U::frequency, "the radius", nullptr,
     "the radius R must be a finite number above 0"},
};
// Both ends are closed, so 0 and 1 are accepted, and rangeText writes the range as "a finite
// number, 0 <= A <= 1".
const Argument kTukeyArgs[] = {
    {"fraction", "A", T::number, {0.0, true}, {1.0, true}, 0.5, U::none, "the tapered fraction of each axis (1: Hann)",
     "Fraction:", "the fraction A must be a number from 0 to 1"},
};
const Argument kBraggArgs[] = {
    {"radius", "R", T::number, kAbove0, kNoHigh, 3.0, U::frequency, "the radius about each lattice point", "Radius:",
     "the radius R must be a finite number above 0"},
};
// The bounds are placeholders: refusedArgument passes over file arguments, and parseArguments
// stores the name apart from the numbers.
const Argument kMaskArgs[] = {
    {"mask", "FILE", T::file, kNoLow, kNoHigh, kNoDefault, U::none, "the mask image, of the image's size", nullptr,
     nullptr},
};
// clang-format on

constexpr Arguments kNone{{}, nullptr, nullptr, nullptr};
// Without a countRefusal, a malformed zoom word such as "zoom:5" fails with an empty reason, which
// tells the caller to treat the word as unknown. The last text is for the help and manual page;
// the test itself is in imageRefusal.
constexpr Arguments kZoom{kZoomArgs, nullptr, nullptr, "(X, Y) must lie on the image"};
constexpr Arguments kGauss{kGaussArgs, "needs one sigma", nullptr, nullptr};
constexpr Arguments kHighpass{kHighpassArgs, "needs one sigma", nullptr, nullptr};
// A non-null order text does two things: it makes refusedArgument demand strictly increasing
// values, and it adds the line "S1 < S2" to the help and the manual page.
constexpr Arguments kBandpass{kBandpassArgs, "needs two sigmas, S1,S2", "the first sigma must be smaller than the second",
                              nullptr};
constexpr Arguments kCrop{kCropArgs, "needs four whole numbers X,Y,W,H", nullptr, "the region must lie on the image"};
constexpr Arguments kNotch{kNotchArgs, "needs three numbers U,V,R", nullptr, nullptr};
constexpr Arguments kTukey{kTukeyArgs, "needs one fraction A", nullptr, nullptr};
constexpr Arguments kBragg{kBraggArgs, "needs one radius R", nullptr, "the image must show a lattice"};
constexpr Arguments kMask{kMaskArgs, "needs the mask image's file name", nullptr, nullptr};

// These adapters give differently shaped functions the one signature that the table's function
// pointer has. Operations without arguments ignore the vector; the others read it by position with
// at(), which throws std::out_of_range if fewer values come than the row declares.
VBfns hann(const VBfns& v, const std::vector<double>&) { return hannWindow(v); }
VBfns gauss(const VBfns& v, const std::vector<double>& s) { return gaussSmooth(v, s.at(0)); }
VBfns highpass(const VBfns& v, const std::vector<double>& s) { return highPass(v, s.at(0)); }
VBfns bandpass(const VBfns& v, const std::vector<double>& s) { return bandPass(v, s.at(0), s.at(1)); }
// The casts lose nothing for checked values: inRange lets a whole argument through only when it
// has no fraction and fits an int.
VBfns zoom(const VBfns& v, const std::vector<double>& p) {
    return makeZoom(v, static_cast<int>(p.at(0)), static_cast<int>(p.at(1)));
}
// The positions follow kCropArgs, so reordering that list would silently swap the region's corner
// and size here.
VBfns crop(const VBfns& v, const std::vector<double>& r) {
    return cropRegion(v, {static_cast<int>(r.at(0)), static_cast<int>(r.at(1)), static_cast<int>(r.at(2)),
                          static_cast<int>(r.at(3))});
}
VBfns notch(const VBfns& v, const std::vector<double>& n) { return notchFilter(v, n.at(0), n.at(1), n.at(2)); }
VBfns hamming(const VBfns& v, const std::vector<double>&) { return windowImage(v, WindowKind::hamming); }
VBfns blackman(const VBfns& v, const std::vector<double>&) { return windowImage(v, WindowKind::blackman); }
VBfns tukey(const VBfns& v, const std::vector<double>& a) { return windowImage(v, WindowKind::tukey, a.at(0)); }
VBfns bragg(const VBfns& v, const std::vector<double>& r) { return braggFilter(v, r.at(0)); }
VBfns acf(const VBfns& v, const std::vector<double>&) { return autocorrelation(v); }
VBfns powerDb(const VBfns& v, const std::vector<double>&) { return spectrumView(v, SpectrumMode::powerDb); }
VBfns phase(const VBfns& v, const std::vector<double>&) { return spectrumView(v, SpectrumMode::phase); }

using K = OperationKind;
using F = Filter;
using S = Scratch;

// Rows that use this have commandId 0 as well, the number that operationOfCommand never matches.
constexpr MenuPlace kNoMenu{nullptr, 0};

// clang-format off
const OperationInfo kOperations[] = {
    {"fft", kNone, nullptr, "centred log-magnitude spectrum (the FFT command)",
     K::forwardTransform, F::none, S::transform, &VBfns::fft, nullptr,
     ID_TOOLS_FFT, {"&Tools", 0}, "&FFT", "FFT of image, result displayed is log magnitude", ":FFT", nullptr, "Ctrl+F"},
    {"ifft", kNone, nullptr, "inverse transform with signed display (IFT)",
     K::inverseTransform, F::none, S::transform, &VBfns::ifft, nullptr,
     ID_TOOLS_IFT, {"&Tools", 1}, "&IFT", "IFFT of image", ":IFT", nullptr, "Ctrl+Shift+F"},
    {"cohere1", kNone, nullptr, "5 x 5 coherence-band mean (Cohere1)",
     K::plain, F::none, S::localMeasure, &VBfns::rice5, nullptr,
     ID_SPECIAL_COHERE1, {"&Special", 0}, "Cohere&1", "Local coherence processing", ":Cohere1", nullptr, nullptr},
    {"cohere2", kNone, nullptr, "9 x 9 coherence-band mean (Cohere2)",
     K::plain, F::none, S::localMeasure, &VBfns::rice6, nullptr,
     ID_SPECIAL_COHERE2, {"&Special", 1}, "Cohere&2", "Local coherence processing", ":Cohere2", nullptr, nullptr},
    {"color1", kNone, nullptr, "7 x 7 coherence classes as colour codes (Color1)",
     K::colourClasses, F::none, S::localMeasure, &VBfns::rice4, nullptr,
     ID_SPECIAL_COLOR1, {"&Special", 3}, "C&olor1", "Color coherence measure", ":Color1", nullptr, nullptr},
    {"smooth3x3", kNone, nullptr, "3 x 3 mean with wrap-around (3x3 smooth)",
     K::plain, F::none, S::smoothing, &VBfns::smooth3x3, nullptr,
     ID_SPECIAL_SMOOTH3X3, {"&Special", 2}, "&3x3 smooth", "Smooth with 3x3 mask", ":smooth3x3", nullptr, nullptr},
    {"rice1", kNone, "rice1 .. rice3   ", "the coherence measures without a command",
     K::plain, F::none, S::localMeasure, &VBfns::rice1, nullptr, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"rice2", kNone, nullptr, nullptr,
     K::plain, F::none, S::localMeasure, &VBfns::rice2, nullptr, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"rice3", kNone, nullptr, nullptr,
     K::plain, F::none, S::localMeasure, &VBfns::rice3, nullptr, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"rice4", kNone, "rice4 .. rice6   ", "the same as color1, cohere1, cohere2",
     K::colourClasses, F::none, S::localMeasure, &VBfns::rice4, nullptr, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"rice5", kNone, nullptr, nullptr,
     K::plain, F::none, S::localMeasure, &VBfns::rice5, nullptr, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"rice6", kNone, nullptr, nullptr,
     K::plain, F::none, S::localMeasure, &VBfns::rice6, nullptr, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"zoom", kZoom, nullptr,
     "256 x 256 four-times enlargement of the 64 x 64\n"
     "neighbourhood of pixel (X, Y), as a double click does",
     K::plain, F::zoom, S::none, nullptr, zoom,
     ID_TOOLS_ZOOM, {"&Tools", 2}, "&ZOOM", "Double click region in original frame to zoom", ":Zoom", nullptr, nullptr},
    {"hann", kNone, nullptr,
     "real plane times the Hann window 0.5 - 0.5 cos(2 pi i / (N - 1))\n"
     "along each axis, before a transform (Filter > Hann Window)",
     K::plain, F::hann, S::window, nullptr, hann,
     ID_FILTER_HANN, {"Fi&lter", 0}, "&Hann Window",
     "Taper the image to 0 at its edges with a Hann window, so that its spectrum shows no cross from the edges\n"
     "Hann Window",
     ":Hann", nullptr, nullptr},
    {"hamming", kNone, nullptr, "real plane times the Hamming window 0.54 - 0.46 cos(2 pi t)",
     K::plain, F::window, S::window, nullptr, hamming,
     ID_FILTER_HAMMING, {"Fi&lter", 0}, "Hamm&ing Window",
     "Taper the image towards its edges with a Hamming window, which keeps 8 % at the edges\nHamming Window",
     ":Hamming", nullptr, nullptr},
    {"blackman", kNone, nullptr,
     "real plane times the Blackman window 0.42 - 0.5 cos(2 pi t)\n"
     "+ 0.08 cos(4 pi t)",
     K::plain, F::window, S::window, nullptr, blackman,
     ID_FILTER_BLACKMAN, {"Fi&lter", 0}, "Blac&kman Window",
     "Taper the image to 0 at its edges with a Blackman window, whose side lobes are lower than Hann's\n"
     "Blackman Window",
     ":Blackman", nullptr, nullptr},
    {"tukey", kTukey, nullptr,
     "real plane times the Tukey window: Hann's rise over the first\n"
     "A / 2 of each axis and its fall over the last, 1 between\n"
     "(t = i / (N - 1) in these windows, as in hann)",
     K::plain, F::window, S::window, nullptr, tukey,
     ID_FILTER_TUKEY, {"Fi&lter", 0}, "&Tukey Window...",
     "Taper only the edges of the image, a fraction you choose, with Hann's cosine\nTukey Window", "Tukey",
     &kTukeyDialog, nullptr},
    {"gauss", kGauss, nullptr, "cyclic Gaussian smoothing of sigma S pixels, mean kept",
     K::plain, F::gauss, S::gaussFilter, nullptr, gauss,
     ID_FILTER_GAUSS, {"Fi&lter", 1}, "&Gaussian Smooth...",
     "Smooth the image with a Gaussian of a sigma you choose; the mean stays\nGaussian Smooth", "Gauss",
     &kGaussDialog, nullptr},
    {"highpass", kHighpass, nullptr, "the image minus gauss:S of it",
     K::plain, F::highpass, S::gaussFilter, nullptr, highpass,
     ID_FILTER_HIGHPASS, {"Fi&lter", 2}, "High-&pass...",
     "Keep the fine detail: the image minus its Gaussian smoothing\nHigh-pass", "Highpass", &kHighpassDialog, nullptr},
    {"bandpass", kBandpass, nullptr,
     "gauss:S1 minus gauss:S2: keeps structures between about\n"
     "S1 and S2 pixels across",
     K::plain, F::bandpass, S::gaussFilter, nullptr, bandpass,
     ID_FILTER_BANDPASS, {"Fi&lter", 3}, "&Band-pass...",
     "Keep the structures between two sizes: one Gaussian smoothing minus a wider one\nBand-pass", "Bandpass",
     &kBandpassDialog, nullptr},
    {"crop", kCrop, nullptr,
     "the W x H region of the real plane with top-left pixel\n"
     "(X, Y)",
     K::plain, F::crop, S::none, nullptr, crop,
     ID_IMAGE_CROP, {"&Image", 0}, "&Crop", "Open the selection's bounding rectangle as a new image\nCrop", ":Crop",
     nullptr, "Ctrl+Shift+X"},
    {"notch", kNotch, nullptr,
     "Re(IDFT(F * M)), F the unnormalised 2-D DFT of the real\n"
     "plane (of a spectrum, the one it holds), M = 0 within\n"
     "distance R of (U, V) and of (-U, -V), 1 elsewhere; u, v\n"
     "signed frequency indices as the spectrum window shows\n"
     "them",
     K::plain, F::notch, S::gaussFilter, nullptr, notch, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"mask", kMask, nullptr,
     "Re(IDFT(F * M)), M = g / 255, g the grey value of the\n"
     "mask image FILE (of the image's size) at pixel\n"
     "(u + floor(W/2), v + floor(H/2)), centred as the\n"
     "spectrum window is\n"
     "(the results of these are shown as gauss:S's are)",
     K::plain, F::mask, S::maskFilter, nullptr, nullptr, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"bragg", kBragg, nullptr,
     "Re(IDFT(F * M)), M = 1 within distance R of every point\n"
     "h g1 + k g2 of the image's lattice (see --lattice) inside\n"
     "the spectrum, zero frequency included, 0 elsewhere",
     K::plain, F::bragg, S::maskFilter, nullptr, bragg,
     ID_FILTER_BRAGG, {"Fi&lter", 4}, "B&ragg Filter...",
     "Keep only the spots of the image's lattice and transform back\nBragg Filter", "Bragg", &kBraggDialog, nullptr},
    {"acf", kNone, nullptr,
     "circular autocorrelation of the real plane less its mean,\n"
     "(1 / (W H)) sum f'(x) f'(x + d), lag 0 at (floor(W/2),\n"
     "floor(H/2))",
     K::plain, F::none, S::gaussFilter, nullptr, acf,
     ID_ANALYZE_ACF, {"&Analyze", 0}, "Auto&correlation",
     "Open the image's autocorrelation, lag 0 in the middle, as spectra are centred\nAutocorrelation", ":ACF",
     nullptr, nullptr},
    // The new values and their bytes beside the copy that becomes the result.
    {"powerdb", kNone, nullptr,
     "of a spectrum: the real plane becomes 10 log10 |z|^2 of its\n"
     "complex plane, in the place of the magnitude",
     K::plain, F::spectrumView, S::spectrumMode, nullptr, powerDb, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"phase", kNone, nullptr,
     "of a spectrum: the real plane becomes atan2(im, re), radians\n"
     "(both: the byte plane linear from smallest to largest value)",
     K::plain, F::spectrumView, S::spectrumMode, nullptr, phase, 0, kNoMenu, nullptr, nullptr, nullptr, nullptr, nullptr},
};
// clang-format on

// The help's columns: the word, then its text from this column on.
constexpr std::size_t kHelpIndent = 11;
// The difference to kHelpIndent leaves 12 characters for the word and the gap after it: "gauss:S"
// has 7 and gets 5 spaces.
constexpr std::size_t kHelpText = 23;

}  // namespace

// The span views a constant array with static storage, so it and the row pointers returned by the
// lookups below stay valid for the whole run and need no release.
std::span<const OperationInfo> operationTable() { return kOperations; }

// Scans the rows in order and returns the first match, so command numbers other than 0 must be
// unique in the table.
const OperationInfo* operationOfCommand(unsigned commandId) {
    // Rows without a command carry 0. Without this test, 0 would find the first of them, rice1,
    // instead of nothing.
    if (commandId == 0)
        return nullptr;
    for (const OperationInfo& op : kOperations)
        if (op.commandId == commandId)
            return &op;
    return nullptr;
}

// The match is exact and case-sensitive, and the caller must have cut off the ':' and what
// follows: "gauss" finds its row, "gauss:2" gives nullptr.
const OperationInfo* operationOfWord(std::string_view word) {
    for (const OperationInfo& op : kOperations)
        if (word == op.word)
            return &op;
    return nullptr;
}

// The separator starts as ':' and turns into ',' after the first argument, so the band-pass row
// gives "bandpass:S1,S2" and a row without arguments just its word.
std::string usageOf(const OperationInfo& op) {
    std::string usage = op.word;
    const char* separator = ":";
    for (const Argument& arg : op.arguments.list) {
        usage += separator;
        usage += arg.symbol;
        separator = ",";
    }
    return usage;
}

const char* unitText(ArgumentUnit unit) {
    switch (unit) {
    case ArgumentUnit::none: return "";
    case ArgumentUnit::pixels: return "pixels";
    case ArgumentUnit::frequency: return "frequency steps";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new unit lacks its case.
    return "";
}

// An infinite bound stands for no limit and is left out. A range with two ends puts the symbol
// between them, as in "0 <= A <= 1"; one with a single end puts the sign straight after the type,
// as in "a finite number > 0".
std::string rangeText(const Argument& arg) {
    std::string text = arg.type == ArgumentType::whole    ? "a whole number"
                       : arg.type == ArgumentType::number ? "a finite number"
                                                          : "a file name";
    const bool low = std::isfinite(arg.low.value);
    const bool high = std::isfinite(arg.high.value);
    // Written for a smaller value on the left, which suits both ends of a two-sided range and a
    // lone upper end. A lone lower end has its number on the right, so that branch spells out the
    // turned signs itself.
    auto op = [](const Bound& b) { return b.closed ? " <= " : " < "; };
    if (low && high)
        text += ", " + formatNumber(arg.low.value) + op(arg.low) + arg.symbol + op(arg.high) + formatNumber(arg.high.value);
    else if (low)
        text += std::string(arg.low.closed ? " >= " : " > ") + formatNumber(arg.low.value);
    else if (high)
        text += op(arg.high) + formatNumber(arg.high.value);
    return text;
}

std::string argumentLine(const Argument& arg) {
    // operationsManPage cuts the symbol and these two spaces off again by their length, so a
    // change to this prefix must be made there too.
    std::string line = std::string(arg.symbol) + "  " + arg.help + ": " + rangeText(arg);
    if (arg.unit != ArgumentUnit::none)
        line += std::string(", in ") + unitText(arg.unit);
    // kNoDefault is a NaN, which compares unequal even to itself, so isnan is the test that
    // recognises it.
    if (!std::isnan(arg.defaultValue))
        line += ", default " + formatNumber(arg.defaultValue);
    return line;
}

// Builds one block per listed row: the word's column, the help text with its further lines
// indented, then lines made from the argument declarations, so a changed range or default shows up
// here by itself.
std::string operationsHelp() {
    std::string out;
    bool first = true;
    const std::string textIndent(kHelpText, ' ');
    for (const OperationInfo& op : kOperations) {
        // rice2, rice3, rice5 and rice6 have no text of their own; the rice1 and rice4 rows speak
        // for them through their helpColumn.
        if (!op.help)
            continue;
        // The heading is 11 characters with its two spaces, equal to kHelpIndent, so the first
        // word lines up with those below it.
        out += first ? "OPERATION  " : std::string(kHelpIndent, ' ');
        first = false;
        // The word padded to the text's column, or two spaces after a longer one.
        std::string column = op.helpColumn ? op.helpColumn : usageOf(op);
        const std::size_t width = kHelpText - kHelpIndent;
        // A given helpColumn brings its own trailing spaces and is used as it stands. A usage of
        // 12 characters or more gets two spaces instead of padding: "bandpass:S1,S2" has 14, so
        // its first text line starts further right than the lines after it.
        if (!op.helpColumn)
            column += column.size() < width ? std::string(width - column.size(), ' ') : std::string("  ");
        out += column;
        std::string_view text = op.help;
        for (;;) {
            // When no newline is left, find returns npos and substr takes the whole rest, so the
            // last line is written before the loop ends. The indent is added only when another
            // line follows.
            const auto newline = text.find('\n');
            out += text.substr(0, newline);
            out += '\n';
            if (newline == std::string_view::npos)
                break;
            text.remove_prefix(newline + 1);
            out += textIndent;
        }
        // Then what each argument is and takes, made from its declaration.
        const Arguments& args = op.arguments;
        for (const Argument& arg : args.list)
            out += textIndent + "  " + argumentLine(arg) + "\n";
        // Joins the symbols with " < " to show the rule that refusedArgument applies.
        if (args.orderRefusal) {
            std::string order = "  ";
            for (std::size_t i = 0; i < args.list.size(); ++i)
                order += (i ? " < " : "") + std::string(args.list[i].symbol);
            out += textIndent + order + "\n";
        }
        if (args.onImage)
            out += textIndent + "  " + args.onImage + "\n";
    }
    return out;
}

namespace {

// Text for roff: backslashes and minus signs escaped, no line starting with
// a control character.
std::string roff(std::string_view text) {
    std::string out;
    // A single pass over the input, so the backslashes added here are not escaped a second time.
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // Only the start of the whole text is looked at, so the text must be a single line;
    // operationsManPage turns the help's newlines into spaces before it calls this. The inserted
    // "\&" prints nothing but keeps the '.' or quote from being read as a request.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

}  // namespace

// The order of the lines matters to roff: .TP takes the next line as the tag and what follows as
// the indented body. The rows and their order are those of operationsHelp.
std::string operationsManPage() {
    std::string out;
    for (const OperationInfo& op : kOperations) {
        if (!op.help)
            continue;
        out += ".TP\n";
        if (op.helpColumn) {
            std::string column = op.helpColumn;
            // Drops the padding meant for the help's columns. For a column of blanks alone,
            // find_last_not_of gives npos, npos + 1 wraps to 0, and everything is erased.
            column.erase(column.find_last_not_of(' ') + 1);
            // The quotes keep a column with spaces, such as "rice1 .. rice3", together as one
            // macro argument.
            out += ".B \"" + roff(column) + "\"\n";
        } else if (op.arguments.list.empty()) {
            out += ".B " + roff(op.word) + "\n";
        } else {
            const std::string usage = usageOf(op);
            const auto colon = usage.find(':');
            // .BI sets its arguments in turn bold and italic and joins them without a space, so
            // "gauss:" and "S" print as gauss:S. Neither half may contain a space, which would
            // split it and shift the fonts.
            out += ".BI " + roff(usage.substr(0, colon + 1)) + " " + roff(usage.substr(colon + 1)) + "\n";
        }
        std::string text = op.help;
        std::replace(text.begin(), text.end(), '\n', ' ');
        out += roff(text) + "\n";
        // The symbol is set in italics on its own, so it is cut from the front of argumentLine's
        // text with the two spaces after it: 3 characters for "S", 4 for "S1".
        for (const Argument& arg : op.arguments.list)
            out += ".br\n\\fI" + roff(arg.symbol) + "\\fR: " + roff(argumentLine(arg).substr(std::strlen(arg.symbol) + 2)) +
                   "\n";
        if (op.arguments.orderRefusal) {
            std::string order;
            for (const Argument& arg : op.arguments.list)
                order += (order.empty() ? "" : " < ") + std::string(arg.symbol);
            out += ".br\n" + roff(order) + "\n";
        }
        if (op.arguments.onImage)
            out += ".br\n" + roff(op.arguments.onImage) + "\n";
    }
    return out;
}

// Judges one value by its own declaration; the order among several values is left to
// refusedArgument. For a file argument the answer is false whatever the value, so callers must
// skip those first.
bool inRange(const Argument& arg, double value) {
    if (arg.type == ArgumentType::file || !std::isfinite(value))
        return false;
    // The int limits are tested here because the values are later cast to int, which is undefined
    // for a double outside them. So 2.5 and 3000000000 are both refused.
    if (arg.type == ArgumentType::whole &&
        (value != std::trunc(value) || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()))
        return false;
    // An absent bound needs no special case: it is an open infinity, and any finite value lies
    // strictly inside it.
    const bool aboveLow = arg.low.closed ? value >= arg.low.value : value > arg.low.value;
    const bool belowHigh = arg.high.closed ? value <= arg.high.value : value < arg.high.value;
    return aboveLow && belowHigh;
}

// Ranges come before order, so a band-pass of -1, -2 reports argument 0 and not the order. The
// loop stops at the shorter of the two lists, so missing values are not reported here; the caller
// must see to the count.
int refusedArgument(const OperationInfo& op, std::span<const double> values) {
    const std::span<const Argument> args = op.arguments.list;
    for (std::size_t i = 0; i < args.size() && i < values.size(); ++i)
        if (args[i].type != ArgumentType::file && !inRange(args[i], values[i]))
            return static_cast<int>(i);
    // The comparison is strict, so equal neighbours fail too: sigmas 2, 2 give -1, while 1.5, 6
    // pass.
    if (op.arguments.orderRefusal)
        for (std::size_t i = 1; i < values.size(); ++i)
            if (!(values[i - 1] < values[i]))
                return -1;
    return -2;
}

// Turns refusedArgument's result into words: -1 gives the row's order text, an index that
// argument's text, and -2 the empty string that callers take as a pass.
std::string argumentRefusal(const OperationInfo& op, std::span<const double> values) {
    const int refused = refusedArgument(op, values);
    if (refused == -1)
        return op.arguments.orderRefusal;
    if (refused >= 0) {
        const char* refusal = op.arguments.list[static_cast<std::size_t>(refused)].refusal;
        // An argument without its own refusal gets one made from its symbol and range. A crop
        // whose X is 1.5 is told "X: a whole number"; the parser itself yields only ints for X, so
        // this serves values that come from elsewhere.
        return refusal ? refusal : std::string(op.arguments.list[static_cast<std::size_t>(refused)].symbol) + ": " +
                                       rangeText(op.arguments.list[static_cast<std::size_t>(refused)]);
    }
    return {};
}

namespace {

// One value of the word as its type reads it (from_chars: no locale, no
// sign '+'), the whole of s.
std::optional<double> parseValue(ArgumentType type, std::string_view s) {
    const char* end = s.data() + s.size();
    // An empty value, as after "gauss:" or between two commas, is a failure and does not fall back
    // to the argument's default.
    if (s.empty())
        return std::nullopt;
    if (type == ArgumentType::whole) {
        int v = 0;
        auto [p, ec] = std::from_chars(s.data(), end, v);
        // Both tests are needed: ec reports no digits or a number too large for an int, while p
        // short of the end reports leftovers, such as the ".5" of "12.5".
        if (ec != std::errc() || p != end)
            return std::nullopt;
        return v;
    }
    double v = 0.0;
    // Exponents are read, and so are "inf" and "nan". Those two leave here as values and are
    // refused afterwards by inRange, with the message about the range rather than the one about
    // the count.
    auto [p, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc() || p != end)
        return std::nullopt;
    return v;
}

}  // namespace

// Works in two stages: first the shape, with the right number of values of the right type, refused
// with countRefusal; then the declared limits, refused with argumentRefusal's text. Limits that
// depend on the image are not tested here, so a parsed result can still fail in imageRefusal.
std::optional<ParsedArguments> parseArguments(const OperationInfo& op, const std::string& word, std::string_view text,
                                              std::string& why) {
    why.clear();
    const Arguments& args = op.arguments;
    ParsedArguments parsed;
    // An empty reason leaves why as cleared above, which is how the caller tells an unknown word
    // from a bad value.
    auto refuse = [&](const std::string& reason) -> std::optional<ParsedArguments> {
        if (!reason.empty())
            why = word + ": " + reason;
        return std::nullopt;
    };
    // The null test is needed because a std::string must not be built from a null pointer.
    const std::string countRefusal = args.countRefusal ? args.countRefusal : "";
    // A file name is taken whole and not split, so it may contain commas; values then stays empty.
    if (args.list.size() == 1 && args.list[0].type == ArgumentType::file) {
        // "-" would be standard input, which the image itself may be.
        if (text.empty() || text == "-")
            return refuse(countRefusal);
        parsed.file = std::string(text);
        return parsed;
    }
    // Exactly as many values as declared, separated by commas.
    for (std::size_t i = 0; i < args.list.size(); ++i) {
        const auto comma = text.find(',');
        const bool last = i + 1 == args.list.size();
        // The last value must have no comma after it and the earlier ones must have one.
        // "bandpass:1.5" fails at its first value, where a comma is due, and "gauss:2,3" at its
        // only one, where none may follow.
        if (last != (comma == std::string_view::npos))
            return refuse(countRefusal);
        const auto v = parseValue(args.list[i].type, text.substr(0, comma));
        if (!v)
            return refuse(countRefusal);
        parsed.values.push_back(*v);
        if (!last)
            text.remove_prefix(comma + 1);
    }
    // The loop has filled in as many values as were declared, as argumentRefusal requires. For
    // "bandpass:6,1.5" both pass their range, the order fails, and why becomes "bandpass:6,1.5:
    // the first sigma must be smaller than the second".
    const std::string refusal = argumentRefusal(op, parsed.values);
    if (!refusal.empty())
        return refuse(refusal);
    return parsed;
}

// The row's suffix must not be null and must lack the ':', which is added here. The band-pass with
// 1.5 and 6 gives ":Bandpass(1.5,6)".
std::string sigmaSuffix(const OperationInfo& op, const std::vector<double>& sigmas) {
    std::string s = std::string(":") + op.suffix + "(";
    for (std::size_t i = 0; i < sigmas.size(); ++i)
        (s += (i ? "," : "")) += formatNumber(sigmas[i]);
    return s + ")";
}

// Picks among three forms: a row with a dialog goes to sigmaSuffix, one with a suffix alone uses
// it as written, ':' included, and one with neither falls back to ':' and its word.
std::string captionSuffix(const OperationInfo& op, std::span<const double> values) {
    if (op.dialog)
        return sigmaSuffix(op, std::vector<double>(values.begin(), values.end()));
    std::string s = op.suffix ? op.suffix : std::string(":") + op.word;
    // Without values there are no brackets, so the transform's caption ends in ":FFT" and not
    // ":FFT()".
    if (values.empty())
        return s;
    s += "(";
    for (std::size_t i = 0; i < values.size(); ++i)
        (s += (i ? "," : "")) += formatNumber(values[i]);
    return s + ")";
}

// Tests crop and zoom only and passes other operations with an empty string. The values should
// have been through parseArguments or argumentRefusal first, since the crop's are cast to int
// without another look.
std::string imageRefusal(const OperationInfo& op, std::span<const double> values, const VBfns& image) {
    const int W = image.getvbx(), H = image.getvby();
    const std::string size = std::to_string(W) + " x " + std::to_string(H) + " image";
    // The count is tested before the indexing; with any other number of values the region is not
    // judged at all.
    if (op.filter == Filter::crop && values.size() == 4 &&
        !regionOnImage(image, {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                               static_cast<int>(values[3])}))
        return "the region does not lie on the " + size;
    // The workbench zooms only on a click inside the image.
    if (op.filter == Filter::zoom && values.size() == 2 &&
        (values[0] < 0 || values[0] >= W || values[1] < 0 || values[1] >= H))
        return "the point lies outside the " + size;
    return {};
}

// Kept apart from imageRefusal because the mask's size is not among the values: it is known only
// once the mask file has been read.
std::string maskSizeRefusal(int maskWidth, int maskHeight, const VBfns& image) {
    if (maskWidth == image.getvbx() && maskHeight == image.getvby())
        return {};
    return "the mask is " + std::to_string(maskWidth) + " x " + std::to_string(maskHeight) + ", the image " +
           std::to_string(image.getvbx()) + " x " + std::to_string(image.getvby()) + "; they must be the same size";
}

// A zoom's size is fixed whatever the image, and a crop's is its third and fourth values. Those
// must already be at least 1, as the declared range demands, because casting a negative double to
// an unsigned type is undefined.
Extent resultExtent(const OperationInfo& op, std::span<const double> values, Extent image) {
    if (op.filter == Filter::zoom)
        return {kZoomExtent, kZoomExtent};
    if (op.filter == Filter::crop && values.size() == 4)
        return {static_cast<std::uint64_t>(values[2]), static_cast<std::uint64_t>(values[3])};
    return image;
}

// Hands over to the overload above. The clamp to 0 keeps a negative dimension from wrapping to a
// huge unsigned extent.
Extent resultExtent(const OperationInfo& op, std::span<const double> values, const VBfns& image) {
    return resultExtent(op, values,
                        Extent{static_cast<std::uint64_t>(std::max(image.getvbx(), 0)),
                               static_cast<std::uint64_t>(std::max(image.getvby(), 0))});
}

}  // namespace quvo
