// quvo-tool's command line: the words it takes and what they mean, apart
// from running them, so that the parser can be tried on any input alone.
#pragma once

#include "operation_memory.h"
#include "operations.h"
#include "display_maps.h"
#include "pixel_size.h"
#include "vbfns1.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quvotool {

using Operation = VBfns (VBfns::*)() const;

// The operation table's kinds: see operations.h.
using quvo::Filter;
using quvo::OperationKind;

struct Step {
    std::string word;          // as given, for messages
    const quvo::OperationInfo* info = nullptr;  // its entry in the operation table
    Operation op = nullptr;    // null for a zoom or a filter
    OperationKind kind = OperationKind::plain;
    Filter filter = Filter::none;
    quvo::Scratch scratch = quvo::Scratch::none;  // what it takes beside its result
    // The word's values in order, as its arguments declare them and within
    // their ranges: the sigmas, X,Y of a zoom, X,Y,W,H of a crop, U,V,R of a notch.
    std::vector<double> values;
    std::string maskFile;           // mask: the mask image
    // Sigmas given as lengths (gauss:0.4nm): each value's length in metres,
    // NaN for one in pixels; empty when all are in pixels. They become
    // pixels by the image's pixel size when the step runs.
    std::vector<double> lengthsInMetres;
};

// One operation word as quvo-tool takes it ("fft", "crop:0,0,64,64",
// "gauss:0.4nm"), or nothing with the problem in why ("WORD: reason"; empty
// when the word is no operation at all).
std::optional<Step> parseStep(const std::string& word, std::string& why);

// Whether op's values may be given as lengths (the sigma filters).
bool takesLengths(const quvo::OperationInfo& op);

// The values step runs with on image: its sigmas given as lengths become
// pixels of the image's width. "" with them in pixels, or the refusal after
// the word: an image without a pixel size, sigmas out of order in pixels.
std::string sigmasInPixels(const Step& step, const VBfns& image, std::vector<double>& pixels);

// --gpa-reference X,Y,W,H.
struct ReferenceRegion {
    int x = 0, y = 0, width = 0, height = 0;
};

// --line X0,Y0,X1,Y1 FILE: the line profile of the final result.
struct LineRequest {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    std::string file;
};

// --range LO,HI or --range auto, for --view.
struct RangeRequest {
    bool automatic = false;
    double lo = 0.0, hi = 0.0;
};

struct CommandLine {
    std::string input;         // the positional INPUT; "-" is standard input
    std::vector<Step> steps;
    std::string output;
    std::string realFile;
    std::string complexFile;
    std::string viewFile;      // --view: the picture as the workbench draws it, PNG
    std::string valuesFile;    // --values: the values as PNG, TIFF or FITS
    std::optional<quvo::SampleDepth> valuesDepth;  // --values-depth; else the source's, floats for a spectrum
    std::string radialFile;      // --radial FILE.csv
    std::string histogramFile;   // --histogram FILE.csv
    std::string peaksFile;       // --peaks FILE.csv
    int peakCount = 10;          // --peak-count N
    bool peakCountGiven = false;
    std::string statsFile;       // --stats FILE.csv
    std::string latticeFile;     // --lattice FILE.csv
    std::string psdFile;         // --psd FILE.csv
    std::string strainPrefix;    // --strain PREFIX: PREFIX_exx.tif ...
    std::optional<double> gpaSigma;                // --gpa-sigma S (bins)
    std::optional<ReferenceRegion> gpaReference;   // --gpa-reference X,Y,W,H
    std::optional<LineRequest> line;
    std::string valueHistogramFile;  // --value-histogram FILE.csv
    int bins = 0;                    // --bins N; 0 when not given (256)
    std::optional<quvo::PixelSize> pixelSize;  // --pixel-size
    std::optional<RangeRequest> range;         // --range, for --view
    std::optional<quvo::ColourMap> colourMap;  // --colormap, for --view
    bool info = false;
    int frame = 0;               // --frame N, from 1; 0 when not given (the first)
    bool allFrames = false;      // --all-frames: the operations on every frame in turn
    std::string meanPowerFile;   // --mean-power FILE.tif: the mean |F|^2 over the frames
    int threads = 0;  // --threads N; 0 when not given (QUVO_THREADS or all cores)
    bool help = false;
    bool version = false;
    bool inputTypes = false;   // --input-types: the extensions an input may have

    // Many files in one run. Outputs then name each file's own through
    // placeholders ({stem}, {name}, {dir}, {n}).
    std::vector<std::string> inputs;   // -i FILE, in order, after the positional INPUT
    std::string inputsFrom;            // --inputs-from LIST, one path a line; "-" standard input
    bool batch = false;                // -i or --inputs-from given
    int jobs = 0;                      // --jobs N; 0: decided from the image size and the cores
    std::string failedFile;            // --failed FILE: the inputs that failed, one a line
    bool progress = false;             // --progress: also when standard error is no terminal
    bool quiet = false;                // -q, --quiet: no progress, no diagnostics of the arrays
    std::string format;                // --format png|tif|bmp: what -o - writes
    bool skipExisting = false;         // --skip-existing: inputs whose outputs all exist are not run again
    std::string doneFile;              // --done FILE: the inputs done, appended one a line as they finish
    std::uint64_t firstIndex = 0;      // --first-index N: {n} of the first input
    std::string inputRoot;             // --input-root DIR: what {reldir} is relative to ("." when empty)
    std::string tableDir;              // --table-dir DIR: the batch's tables are written under DIR
    bool checkOutputs = false;         // --check-outputs: check every output name of the inputs, run none
    bool estimate = false;             // --estimate: print the peak bytes the pipeline takes for INPUT
};

// An option that writes a file of its own. Its name may be "-" (standard
// output, written as stdoutExtension says), and with many inputs it must
// hold a placeholder.
struct FileOutput {
    const char* option;
    std::string* path;               // empty when the option was not given
    std::string stdoutExtension;
};

// Every file output of cl, the given and the others, in a fixed order.
std::vector<FileOutput> fileOutputs(CommandLine& cl);

struct UsageError {
    std::string text;
};

// Fills cl from the words after the program's name, or returns the problem
// with them.
// SIZE[,SIZE_Y]UNIT, as --pixel-size takes it: 0.5nm, 2.5,3um.
std::optional<quvo::PixelSize> parsePixelSize(const std::string& text);

std::optional<UsageError> parseCommandLine(const std::vector<std::string>& args, CommandLine& cl);

}  // namespace quvotool
