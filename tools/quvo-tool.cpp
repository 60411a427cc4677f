// quvo-tool: the workbench's derived-image operations on files, without a
// window. Reads a BMP or IMG file (or makes the test pattern), applies the
// operations left to right and writes the result as an image and/or as raw
// float planes.
//
// Exit status: 0 done, 1 a file could not be read or written or memory ran out, 2 bad command line.

#include "analysis.h"
#include "power_sum.h"
#include "lattice.h"
#include "spectrum_edit.h"
#include "batch.h"
#include "cfile.h"
#include "command_line.h"
#include "display_maps.h"
#include "fits_io.h"
#include "image_export.h"
#include "file_formats.h"
#include "file_names.h"
#include "image_frames.h"
#include "image_import.h"
#include "image_save.h"
#include "memory_admission.h"
#include "output_memory.h"
#include "pixel_limit.h"
#include "vbfns1.h"
#include "block_cache.h"
#include "split_scratch.h"
#include "worker_pool.h"

#include <algorithm>
#include <filesystem>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

// Besides being exit codes, these steer the run: applyTableOperation hands one back to run, which
// goes on to the next step only on kDone and otherwise returns the value unchanged as the status
// of that input.
constexpr int kDone = 0;
constexpr int kFileFailed = 1;
constexpr int kBadCommandLine = 2;

const char* const kSynopsis =
    "usage: quvo-tool INPUT [OPERATION ...] [-o OUTPUT] [--values FILE [--values-depth 8|16|float]]\n"
    "                 [--real FILE] [--complex FILE] [--view FILE.png] [--info]\n"
    "                 [--radial FILE.csv] [--line X0,Y0,X1,Y1 FILE.csv] [--histogram FILE.csv]\n"
    "                 [--peaks FILE.csv [--peak-count N]] [--stats FILE.csv]\n"
    "                 [--value-histogram FILE.csv [--bins N]] [--pixel-size SIZE[,SIZE_Y]UNIT]\n"
    "                 [--lattice FILE.csv] [--psd FILE.csv]\n"
    "                 [--strain PREFIX [--gpa-sigma S] [--gpa-reference X,Y,W,H]]\n"
    "                 [--range LO,HI|auto] [--colormap NAME]\n"
    "                 [--frame N | --all-frames] [--mean-power FILE.tif]\n"
    "                 [--threads N] [--format png|tif|bmp] [-q] [--version] [--estimate]\n"
    "       quvo-tool (-i INPUT [-i INPUT ...] | --inputs-from LIST) [OPERATION ...]\n"
    "                 [outputs with {stem} {name} {dir} {reldir} {n}; CSV tables without]\n"
    "                 [--jobs N] [--failed FILE] [--done FILE] [--skip-existing] [--first-index N]\n"
    "                 [--input-root DIR] [--table-dir DIR] [--check-outputs] [--progress] [-q]\n";

// What an input may be; the types and what is read of each from the table
// of formats.
std::string inputHelp() {
    const std::string text =
        "an image file: " + quvo::extensionList(quvo::Listed::read, true) +
        "; colour is read as grey, (b + g + r) / 3, and the real plane keeps the samples as stored (0..255, "
        "0..65535 or the floats). A 24-bit uncompressed .bmp and a .img file are read by their own readers, as "
        "before. Or the word 'pattern' for the 256 x 256 test pattern of a new document. A series (the pages of "
        "a TIFF, the frames of a GIF, the planes of a FITS cube, the sections of an MRC file, the planes of a DM "
        "image) gives its first frame unless --frame or --all-frames says. Images hold at most QUVO_MAX_PIXELS "
        "pixels (default " +
        std::to_string(quvo::kDefaultMaxPixels) + ").";
    return "\n"
           "Applies the workbench's operations to an image file, left to right, each to\n"
           "the result of the one before.\n"
           "\n"
           "INPUT      " +
           quvo::wrapText(text, 80, std::string(11, ' ')) + "\n\n";
}

// The first of the outputs, whose types come from the table of formats.
std::string outputHelp() {
    const std::string indent(16, ' ');
    return "\n-o OUTPUT       " +
           quvo::wrapText("save the byte plane (the picture's grey levels, not the values); the extension decides "
                          "the format: " +
                              quvo::extensionList(quvo::Listed::written) +
                              " (TIFF as 8-bit grey, BMP of 24 bits, IMG with OUTPUT's .inf side file)",
                          80, indent) +
           "\n--values FILE   " +
           quvo::wrapText("write the values of the real plane (of a spectrum its magnitudes) as " +
                              quvo::extensionList(quvo::Listed::values) +
                              ": of a spectrum as 32-bit floats, else at the input's depth (8 or 16-bit samples, "
                              "rounded to the nearest and clipped to 0..255 or 0..65535, the number clipped said on "
                              "standard error), or as 32-bit floats when the input held others; '-' writes TIFF",
                          80, indent) +
           "\n";
}

// After the operations, which the operation table describes.
const char* const kHelpOptions =
    "--values-depth 8|16|float   the depth --values writes instead (a PNG holds\n"
    "                no floats)\n"
    "--real FILE     write the real plane: FILE.tif or FILE.tiff as a 32-bit float\n"
    "                grey TIFF (rows of constant y), FILE.fits (.fit, .fts) as FITS\n"
    "                with BITPIX -32 (CDELT/CUNIT from the pixel size), any other\n"
    "                name as raw little-endian float32\n"
    "--complex FILE  write the complex plane as little-endian float32 (re, im) pairs\n"
    "--view FILE.png write the picture as the workbench shows it (Color1's colours\n"
    "                included), one pixel per element\n"
    "--range LO,HI   draw --view from the real plane: a value v shows entry\n"
    "                min(255, floor(256 (v - LO) / (HI - LO))) of the colour map, 0\n"
    "                below LO, black where it is not finite; 'auto' takes the 0.1th\n"
    "                and 99.9th percentiles of the finite values (numpy's linear)\n"
    "--colormap NAME the colour map of --view: grey, inferno, viridis, magma,\n"
    "                cividis, twilight or rdbu (matplotlib's tables); without\n"
    "                --range it colours the byte plane. Color1's colours stay\n"
    "--info          print vbx, vby, vbfreq, the name, the smallest and largest\n"
    "                finite value of the real plane (nan when none is finite),\n"
    "                non_finite=N, the worker threads, and pixel_width,\n"
    "                pixel_height and unit\n"
    "                (unit=pixel without a size; on a spectrum the step in cycles\n"
    "                per unit, unit=1/UNIT), and frames=N, the frames of the input\n"
    "--frame N       take frame N (1 the first) of a series; beyond its frames the\n"
    "                run ends with 'INPUT has N frames' and exit status 1\n"
    "--all-frames    run the operations on every frame in turn. Output names may\n"
    "                hold {frame} (1, 2, ...): one file a frame. Without it, -o and\n"
    "                --real .tif names write one multi-page TIFF of all frames, and\n"
    "                the CSV outputs one block of rows a frame, first column 'frame'\n"
    "--mean-power FILE.tif   the mean over the frames (all of them, or --frame's)\n"
    "                of |F|^2 of the result of the operations, as 32-bit float TIFF,\n"
    "                zero frequency at the centre as the spectrum window shows it\n"
    "--pixel-size SIZE[,SIZE_Y]UNIT   set the pixel size (0.5nm, 2.5,3um), UNIT\n"
    "                m, mm, um, nm or A; else the input file's own, if it has one.\n"
    "                With a size --radial adds frequency_per_UNIT (cycles per unit),\n"
    "                --line distance_UNIT and --peaks period_UNIT\n"
    "--radial FILE.csv   radial power profile: bin,frequency,power,count; the mean of\n"
    "                |F|^2 (unnormalised 2-D DFT of the real plane) over the elements\n"
    "                whose frequency sqrt((u/W)^2 + (v/H)^2) rounds to bin / max(W, H)\n"
    "                cycles per pixel; of a spectrum (after fft), that of its image\n"
    "--line X0,Y0,X1,Y1 FILE.csv   line profile: distance,x,y,value at ceil(length) + 1\n"
    "                points from (X0, Y0) to (X1, Y1), bilinear in the real plane;\n"
    "                both ends must lie on the image (0 .. vbx - 1, 0 .. vby - 1)\n"
    "--histogram FILE.csv   value,count: the 256 counts of the byte plane\n"
    "--peaks FILE.csv   u,v,frequency,period,direction,power: the strongest peaks of\n"
    "                P = |F|^2 (of a spectrum, that of its image): elements whose P\n"
    "                exceeds that of the 8 cyclic neighbours, max(|u|, |v|) > 2, of\n"
    "                (u, v) and (-u, -v) the one with v > 0 or v = 0 and u > 0 (on\n"
    "                even sizes the row v = -H/2 with u >= 0, and the column\n"
    "                u = -W/2 as u > 0); u, v refined by a parabola through ln P\n"
    "                along each axis, wrapped into (-W/2, W/2] x (-H/2, H/2];\n"
    "                frequency in cycles per pixel, period in pixels, direction\n"
    "                atan2(-v, u) in degrees, power at the element; largest first.\n"
    "                Apply hann first for positions to a fraction of a bin\n"
    "--peak-count N  rows of --peaks (default 10)\n"
    "--lattice FILE.csv   vector,x,y,length,direction,angle,spots: rows a and b,\n"
    "                the real-space basis of the lattice the spectrum shows, in\n"
    "                pixels (with a pixel size also length_UNIT after length);\n"
    "                direction atan2(-y, x) and the angle gamma between a and b\n"
    "                in degrees, spots the count indexed. From the peaks (as\n"
    "                --peaks finds them) of |F|^2 of the real plane, less its\n"
    "                mean, times the Hann window: those of at least 1/1000 of the\n"
    "                strongest lie at h g1 + k g2 within 0.25 bin, g1, g2 the\n"
    "                primitive reciprocal basis refined by least squares weighted\n"
    "                by power; a.g1 = b.g2 = 1, a.g2 = b.g1 = 0, |a| <= |b| <=\n"
    "                |a - b|, a.b >= 0. Without two spots off one line: exit 1\n"
    "--psd FILE.csv  bin,frequency,psd,count: the mean of S = |F|^2 dx dy / (W H)\n"
    "                over the rings of --radial (with a pixel size also\n"
    "                frequency_per_UNIT and psd_UNIT, value^2 UNIT^2; without\n"
    "                one dx = dy = 1 pixel): sum S du dv = the mean square\n"
    "--strain PREFIX write PREFIX_exx.tif, PREFIX_eyy.tif, PREFIX_exy.tif and\n"
    "                PREFIX_rotation.tif (32-bit float, radians for rotation):\n"
    "                the strain by geometric phase of the lattice's g1 and g2.\n"
    "                H_g = IDFT(F G), G a Gaussian of sigma S about g; P_g =\n"
    "                arg H_g - 2 pi g.r; u = -(P_g1 a + P_g2 b) / (2 pi);\n"
    "                e_ij = du_i/dx_j; exy = (e_xy + e_yx) / 2, rotation =\n"
    "                (e_yx - e_xy) / 2\n"
    "--gpa-sigma S   the mask's sigma in frequency steps (default an eighth of\n"
    "                the distance to the nearer of g1, g2)\n"
    "--gpa-reference X,Y,W,H   refine g1, g2 so that the phase has no mean\n"
    "                gradient in this region (at least 4 sigma of the mask in\n"
    "                pixels, W / (2 pi S) across); default the whole image's\n"
    "                lattice. Gauss, high-pass and band-pass sigmas may be\n"
    "                lengths (gauss:0.4nm) on an image with a pixel size\n"
    "--stats FILE.csv   count,mean,sd,min,max,sum,non_finite of the real plane's\n"
    "                finite values (sd with n - 1); crop: first for a region\n"
    "--value-histogram FILE.csv   lower,upper,count: the finite real values in N\n"
    "                equal bins from the smallest to the largest, counted as\n"
    "                numpy.histogram(values, bins=N, range=(min, max)) does\n"
    "--bins N        the bins of --value-histogram, 1 to 1048576 (default 256)\n"
    "--threads N     use N worker threads (1 to 1024) for this run; without it\n"
    "                QUVO_THREADS, else the CPUs this process may use (its CPU\n"
    "                set, its control group's quota). The results are the same\n"
    "                for every count\n"
    "--format F      what -o - writes to standard output: png (the default), tif\n"
    "                or bmp\n"
    "-q, --quiet     no progress line and no diagnostic lines of the library\n"
    "--version       print quvo-tool and its version\n"
    "--input-types   print the extensions an input may have, one a line\n"
    "--help          print this text\n"
    "\n"
    "INPUT '-' reads standard input, and an INPUT without an extension is read,\n"
    "the format told from its first bytes; an output '-' writes standard output\n"
    "(-o - and --view - not to a terminal: -o - with --format only), and\n"
    "diagnostics then go to standard error. '--' makes the next word the input\n"
    "even when it starts with '-'. Standard input is read as far as the image's\n"
    "records reach (binary PGM/PPM/PBM and BMP by their headers, PNG up to IEND,\n"
    "JPEG up to EOI, GIF up to its trailer, WebP by its RIFF size, FITS by its\n"
    "headers' data sizes; TIFF and text PGM/PPM/PBM to the end), within the\n"
    "memory allowed; bytes after the image are refused.\n"
    "\n"
    "Many files in one run:\n"
    "-i INPUT        one more input, one -i for each (-i a.tif -i b.tif); the\n"
    "                words after the inputs are all operations. A shell glob goes\n"
    "                in as a list: printf '%s\\n' *.tif | quvo-tool --inputs-from -\n"
    "--inputs-from LIST   the inputs one a line ('-': standard input), read as\n"
    "                the run goes; a NUL byte in it is refused with its line\n"
    "                number.\n"
    "                With more than one input every output names each file's own\n"
    "                through {stem} (the input's name without its extension),\n"
    "                {name} (with it), {dir} (its folder), {reldir} (its folder\n"
    "                relative to --input-root) or {n} (its position from 0), e.g.\n"
    "                -o 'out/{stem}.png'; missing folders are made. Two inputs that\n"
    "                would write one name are refused, both named, before any work\n"
    "                (a list on standard input: the later one as it comes).\n"
    "                A CSV output named without placeholders (--stats all.csv) is\n"
    "                one table: a first column input, then every file's rows.\n"
    "                A file that fails is reported and the run goes on; at the\n"
    "                end 'N files: D done, F failed' on standard error\n"
    "--jobs N        files run at once in this process, sharing the workers and\n"
    "                one memory budget (what the machine, the cgroup and\n"
    "                QUVO_MAX_MEMORY leave; a file waits for its share); default:\n"
    "                decided from the first image's size, the cores and the budget.\n"
    "                The outputs are the same for every N\n"
    "--failed FILE   the inputs that failed, one a line, added as they fail\n"
    "--done FILE     the inputs done, one a line, added as they are done\n"
    "--skip-existing an input whose outputs all exist is skipped (outputs are\n"
    "                written by rename, so one that exists is complete); with a\n"
    "                table, one that --done lists. The tables and --done are\n"
    "                continued. The summary adds 'S skipped'\n"
    "--first-index N {n} of the first input (default 0)\n"
    "--input-root DIR   the folder {reldir} is relative to (default: the current\n"
    "                one); an input outside it is refused\n"
    "--table-dir DIR the tables go below DIR under their names (an absolute one\n"
    "                below DIR/abs), for a collector to merge\n"
    "--check-outputs check every input's output names, print the tables' names,\n"
    "                write nothing\n"
    "--estimate      print the peak bytes the operations and outputs take for\n"
    "                INPUT, as the memory admission counts them\n"
    "--progress      show 'done/total files  rate files/s  ETA' also when\n"
    "                standard error is no terminal\n"
    "\n"
    "The outputs are of the final result. CSV files have one header row, the\n"
    "decimal point whatever the locale and up to 9 significant digits.\n"
    "\n"
    "Raw planes are written in element order x * vby + y, so numpy reads them as\n"
    "shape (vbx, vby): numpy.fromfile(FILE, '<f4').reshape(vbx, vby), or\n"
    "'<c8' for the complex plane. Files are written to a temporary file and\n"
    "renamed, so a failed write leaves an existing file as it was. An output that\n"
    "is a symbolic link stays one; a FIFO, socket, device or folder is refused.\n"
    "\n";

// The memory each step asks for, in the numbers the admission uses.
std::string memoryHelp() {
    unsigned most = 0;
    for (const quvo::OperationInfo& op : quvo::operationTable())
        most = std::max(most, static_cast<unsigned>(op.scratch));
    const std::string planes = std::to_string(quvo::kContainerBytesPerPixel);
    return "Each operation asks first for the memory its result and scratch take (" + planes +
           "\nbytes a pixel and up to " + std::to_string(most) +
           " more; fft and ifft, which take over their input's\n"
           "planes, their scratch alone), and so do --radial and --peaks (" +
           std::to_string(quvotool::spectrumAnalysisPerPixel()) +
           " bytes\na pixel), --view (" + std::to_string(quvotool::picturePerPixel()) +
           ") and the rows of --line and --value-histogram: what the\n"
           "machine, the cgroup and the process limits leave, or QUVO_MAX_MEMORY (bytes,\n"
           "or with K, M or G) if less. Beyond that it is refused before it starts,\n"
           "nothing is written and the exit status is 1.\n"
           "\n";
}

const char* const kHelpReports =
    "quvo-tool's own reports appear on standard error as 'quvo-tool: ...', those of\n"
    "the operations and the container's readers and writers as 'quvo: ...' (such as\n"
    "one for every .bmp written); diagnostics of the array classes on standard\n"
    "output. -q hides both.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written or memory ran out\n"
    "(in a run of many files: any file failed), 2 bad command line.\n";

}  // namespace

using namespace quvotool;

namespace {

// ---- output files ---------------------------------------------------------

// A writer's failure text, if any, on standard error.
bool reported(const std::string& error) {
    // The export functions return their failure as text and an empty string for success; this
    // turns it into the bool that run collects.
    if (error.empty())
        return true;
    diagnostics() << "quvo-tool: " << error << "\n";
    return false;
}

// A writer's outcome: its reason, when refused, on standard error.
bool reported(const quvo::FileOutcome& written) { return reported(written.error); }

// The values at depth; the values that did not fit are said on standard
// error, as the workbench says them in its status bar.
bool saveValues(const VBfns& image, quvo::SampleDepth depth, const std::string& path) {
    const quvo::FileOutcome done = quvo::exportValues(image, depth, path);
    if (!reported(done.error))
        return false;
    if (done.clipped != 0)
        diagnostics() << "quvo-tool: " << path << ": " << done.clipped << (done.clipped == 1 ? " value" : " values")
                      << " clipped to 0.." << (depth == quvo::SampleDepth::bits16 ? 65535 : 255) << "\n";
    return true;
}

// The text is complete in memory before the file is touched, so a failure in computing an analysis
// happens before its output is begun.
bool saveCsv(const std::string& text, const std::string& path) {
    std::string error;
    if (quvo::writeTextFile(path, text, error))
        return true;
    diagnostics() << "quvo-tool: " << error << "\n";
    return false;
}

// What step asks for on an image of width x height (its result and scratch),
// with width and height turned into its result's.
std::uint64_t stepBytes(const Step& step, std::uint64_t& width, std::uint64_t& height) {
    const quvo::Extent result = quvo::resultExtent(*step.info, step.values, quvo::Extent{width, height});
    width = result.width;
    height = result.height;
    // The transforms take over their input's planes (run() hands them over)
    // and build their result in the same blocks: the process grows by the
    // scratch alone.
    const bool takesOver =
        step.op && (step.kind == OperationKind::forwardTransform || step.kind == OperationKind::inverseTransform);
    return quvo::operationBytes(width, height, step.scratch, takesOver ? 0 : 1);
}

// Asks for the memory the step will hold before it allocates any, beside the
// image it reads: a refusal is reported and nothing is written.
bool admitted(const Step& step, const VBfns& image) {
    std::uint64_t width = static_cast<std::uint64_t>(image.getvbx());
    std::uint64_t height = static_cast<std::uint64_t>(image.getvby());
    const std::string refusal = quvo::memoryRefusal(step.word, stepBytes(step, width, height), heldBytes(image));
    if (refusal.empty())
        return true;
    diagnostics() << "quvo-tool: " << refusal << "\n";
    return false;
}

// Asks for the memory each analysis and picture output will hold beside the
// final image (output_memory.h); one is made and given up before the next,
// so each is asked for beside the image alone. --stats and --histogram read
// the planes as they are. All are asked for before the first is written, so
// that a refusal leaves nothing written.
std::vector<std::pair<const char*, std::uint64_t>> outputNeeds(const CommandLine& cl, std::uint64_t W,
                                                               std::uint64_t H) {
    std::vector<std::pair<const char*, std::uint64_t>> needs;
    if (!cl.radialFile.empty())
        needs.emplace_back("--radial", radialBytes(W, H));
    if (cl.line)
        needs.emplace_back("--line", lineBytes(cl.line->x0, cl.line->y0, cl.line->x1, cl.line->y1));
    if (!cl.peaksFile.empty())
        needs.emplace_back("--peaks", peaksBytes(W, H, static_cast<std::uint64_t>(cl.peakCount)));
    // The strain maps find the lattice first, within what they ask for.
    if (!cl.latticeFile.empty())
        needs.emplace_back("--lattice", latticeBytes(W, H));
    if (!cl.psdFile.empty())
        needs.emplace_back("--psd", psdBytes(W, H));
    if (!cl.strainPrefix.empty())
        needs.emplace_back("--strain", strainBytes(W, H));
    if (!cl.valueHistogramFile.empty())
        needs.emplace_back("--value-histogram", valueHistogramBytes(static_cast<std::uint64_t>(cl.bins != 0 ? cl.bins : 256)));
    if (!cl.viewFile.empty())
        needs.emplace_back("--view", pictureBytes(W, H));
    if (!cl.valuesFile.empty())
        needs.emplace_back("--values", valuesBytes(W, H));
    if (!cl.output.empty())
        needs.emplace_back("-o", byteFileBytes(W, H));
    if (!cl.realFile.empty())
        needs.emplace_back("--real", realFileBytes(W, H));
    return needs;
}

bool outputsAdmitted(const CommandLine& cl, const VBfns& image) {
    const std::uint64_t W = static_cast<std::uint64_t>(std::max(image.getvbx(), 0));
    const std::uint64_t H = static_cast<std::uint64_t>(std::max(image.getvby(), 0));
    for (const auto& [option, bytes] : outputNeeds(cl, W, H)) {
        const std::string refusal = quvo::memoryRefusal(option, bytes, heldBytes(image));
        if (!refusal.empty()) {
            diagnostics() << "quvo-tool: " << refusal << "\n";
            return false;
        }
    }
    return true;
}

std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// What writing the mean power spectrum takes beside the sum: the mean, its
// container and the float TIFF's buffers.
std::uint64_t meanPowerFileBytes(std::uint64_t W, std::uint64_t H) {
    return W * H * sizeof(float) + quvo::operationBytes(W, H, quvo::Scratch::none) + realFileBytes(W, H);
}

// The most the run of cl holds at once for an image of W x H, from what its
// steps and outputs ask the admission for: the image read (`read`: its
// planes and the samples decoded beside them), each step's result and
// scratch beside the image it reads, each output's need beside the final
// image.
std::uint64_t peakBytes(const CommandLine& cl, std::uint64_t W, std::uint64_t H, std::uint64_t read) {
    std::uint64_t held = quvo::operationBytes(W, H, quvo::Scratch::none);
    std::uint64_t peak = read;
    for (const Step& step : cl.steps) {
        peak = std::max(peak, plus(held, stepBytes(step, W, H)));
        held = quvo::operationBytes(W, H, quvo::Scratch::none);
    }
    for (const auto& need : outputNeeds(cl, W, H))
        peak = std::max(peak, plus(held, need.second));
    // The first frame's power spectrum, and the sum it starts.
    if (!cl.meanPowerFile.empty()) {
        peak = std::max(peak, plus(held, quvo::PowerSum::scratchFor(W, H) + quvo::PowerSum::bytesFor(W, H)));
        peak = std::max(peak, quvo::PowerSum::bytesFor(W, H) + meanPowerFileBytes(W, H));
    }
    return peak;
}

// The same before the input is read, with the samples of a decoder taken as
// four bytes a pixel: what a run of many files plans with.
std::uint64_t pipelineBytes(const CommandLine& cl, std::uint64_t W, std::uint64_t H) {
    return peakBytes(cl, W, H, plus(quvo::operationBytes(W, H, quvo::Scratch::none), W * H * sizeof(float)));
}

void printInfo(const VBfns& image, int frames, std::ostream& out) {
    out << "vbx=" << image.getvbx() << "\n"
              << "vby=" << image.getvby() << "\n"
              << "vbfreq=" << image.getfreq() << "\n"
              << "name=" << (image.getname() ? image.getname() : "") << "\n";
    // The extremes of the finite values: a NaN anywhere (a FITS mosaic's
    // BLANK corners) says nothing of the rest.
    const quvo::RegionStats stats = quvo::imageStats(image);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    out << std::setprecision(9) << "min=" << (stats.count ? stats.min : nan) << "\n"
        << "max=" << (stats.count ? stats.max : nan) << "\n"
        << "non_finite=" << stats.nonFinite << "\n"
        << "threads=" << workers::threadCount() << "\n";
    const quvo::PixelSize& size = image.getpixelsize();
    if (size.known())
        out << "pixel_width=" << quvo::formatNumber(size.width) << "\n"
            << "pixel_height=" << quvo::formatNumber(size.height) << "\n"
            << "unit=" << (size.perUnit ? "1/" : "") << quvo::unitWord(size.unit) << "\n";
    else
        out << "pixel_width=1\npixel_height=1\nunit=pixel\n";
    out << "frames=" << frames << "\n";
}

// How --view draws: the range and map asked for; an Auto range without a
// finite value leaves every element black.
quvo::ViewLook viewLook(const VBfns& image, const CommandLine& cl) {
    // Only what the command line asked for is filled in. Without --range the range keeps its
    // default state, and without --colormap the map is grey; run asks plain() of the result to
    // tell whether either option has an effect to warn about.
    quvo::ViewLook look;
    look.map = cl.colourMap.value_or(quvo::ColourMap::grey);
    if (cl.range) {
        if (cl.range->automatic)
            look.range = quvo::autoRange(image.realplane()).value_or(quvo::DisplayRange{});
        else
            look.range = quvo::DisplayRange{cl.range->lo, cl.range->hi};
    }
    return look;
}

// Reads an image file (standard input for "-", the test pattern for
// "pattern") into holder, with the sample value of white in *white when
// asked; false after the reason is on standard error.
bool readInput(const std::string& path, std::unique_ptr<VBfns>& holder, double* white = nullptr) {
    quvo::FileOutcome read = path == "-" ? importStandardInput() : quvo::readImageFile(path);
    if (!read) {
        diagnostics() << "quvo-tool: " << read.error << "\n";
        return false;
    }
    holder = std::move(read.image);
    if (white)
        *white = read.white;
    return true;
}

// The operations that are no member of the container. Their values are
// checked against the image first (a crop on it, a zoom's point inside);
// mask: reads its file; the others run the table's function. Returns kDone
// with the result in image, or the exit status after the reason is on
// standard error.
int applyTableOperation(VBfns& image, const Step& step) {
    if (const std::string refusal = quvo::imageRefusal(*step.info, step.values, image); !refusal.empty()) {
        diagnostics() << "quvo-tool: " << step.word << ": " << refusal << "\n" << kSynopsis;
        return kBadCommandLine;
    }
    if (!step.lengthsInMetres.empty()) {
        std::vector<double> pixels;
        if (const std::string refusal = sigmasInPixels(step, image, pixels); !refusal.empty()) {
            diagnostics() << "quvo-tool: " << refusal << "\n";
            return kBadCommandLine;
        }
        image = step.info->function(image, pixels);
        return kDone;
    }
    if (step.filter == Filter::bragg) {
        const quvo::Lattice lattice = quvo::findLattice(image);
        if (!lattice.found) {
            diagnostics() << "quvo-tool: " << step.word << ": " << quvo::noLatticeText(lattice) << "\n";
            return kFileFailed;
        }
        image = quvo::braggFilter(image, lattice, step.values.at(0));
        return kDone;
    }
    if (step.filter != Filter::mask) {
        image = step.info->function(image, step.values);
        return kDone;
    }
    auto maskImage = std::make_unique<VBfns>();
    double white = 255.0;
    if (!readInput(step.maskFile, maskImage, &white))
        return kFileFailed;
    const quvo::SpectrumMask mask = quvo::maskFromImage(*maskImage, white);
    maskImage.reset();
    if (const std::string refusal = quvo::maskSizeRefusal(mask.width(), mask.height(), image); !refusal.empty()) {
        diagnostics() << "quvo-tool: " << step.word << ": " << refusal << "\n";
        return kFileFailed;
    }
    image = quvo::maskedInverse(image, mask);
    return kDone;
}

// What a run over the frames of a series gathers beside each frame's own
// files: the CSV blocks and TIFF pages of outputs named without {frame},
// and the sum of the frames' power spectra.
struct SeriesRun {
    int frame = 1;   // the frame being run, from 1
    int frames = 1;  // in the file
    bool allFrames = false;
    std::vector<std::pair<std::string, std::string>> csv;  // name, rows so far
    std::unique_ptr<quvo::TiffPages> outputPages, realPages;
    quvo::PowerSum power;
};

constexpr std::string_view kFramePlaceholder = "{frame}";

std::string withFrame(std::string name, int frame) {
    for (auto at = name.find(kFramePlaceholder); at != std::string::npos; at = name.find(kFramePlaceholder))
        name.replace(at, kFramePlaceholder.size(), std::to_string(frame));
    return name;
}

bool collected(const SeriesRun& series, const std::string& name) {
    return series.allFrames && name != "-" && name.find(kFramePlaceholder) == std::string::npos;
}

bool isTiffName(const std::string& path) {
    return quvo::endsWithNoCase(path, ".tif") || quvo::endsWithNoCase(path, ".tiff");
}

// A CSV of one frame into the series' file: "frame" before the header,
// the frame's number before each row; the header only once.
void addCsvBlock(SeriesRun& series, const std::string& name, const std::string& text) {
    auto it = std::find_if(series.csv.begin(), series.csv.end(), [&](const auto& e) { return e.first == name; });
    if (it == series.csv.end()) {
        series.csv.emplace_back(name, std::string());
        it = series.csv.end() - 1;
    }
    std::size_t at = 0;
    bool header = true;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (!header || it->second.empty())
            (it->second += header ? "frame," : std::to_string(series.frame) + ",").append(text, at, end - at) += '\n';
        header = false;
        at = end + 1;
    }
}

// Runs the operations on one image and writes its outputs; what it is
// doing goes into doing, for the report when memory runs out.
int runImage(VBfns& image, const CommandLine& cl, SeriesRun& series, std::string& doing, std::ostream& info) {
    // --values writes a real image at its file's depth, whatever came between.
    const quvo::SampleDepth sourceDepth = image.getsampledepth();
    noteImageSize(image.getvbx(), image.getvby());
    if (cl.pixelSize) {
        // The image's extent in the unit, and the spectrum's step, must be
        // numbers too.
        const double across = cl.pixelSize->width * image.getvbx(), down = cl.pixelSize->height * image.getvby();
        if (!std::isfinite(across) || !std::isfinite(down) || !std::isfinite(1.0 / across) ||
            !std::isfinite(1.0 / down)) {
            diagnostics() << "quvo-tool: --pixel-size: the " << image.getvbx() << " x " << image.getvby()
                          << " image would be no finite length across at that size\n"
                          << kSynopsis;
            return kBadCommandLine;
        }
        image.setpixelsize(*cl.pixelSize);
    }

    // The workbench draws Color1's result, and zooms of it, in colour.
    bool colour = false;
    for (const Step& step : cl.steps) {
        doing = step.word;
        if (!admitted(step, image))
            return kFileFailed;
        if (step.op) {
            // The transforms let go of the input's planes once they have read
            // them, so that input and result are not held at once.
            if (step.kind == OperationKind::forwardTransform)
                image = VBfns::fftOf(std::move(image));
            else if (step.kind == OperationKind::inverseTransform)
                image = VBfns::ifftOf(std::move(image));
            else
                image = (image.*step.op)();
            colour = step.kind == OperationKind::colourClasses;
            continue;
        }
        if (const int status = applyTableOperation(image, step); status != kDone)
            return status;
        // A zoom of Color1's result stays in colour.
        if (step.filter != Filter::zoom)
            colour = false;
    }
    if (!cl.meanPowerFile.empty()) {
        doing = "--mean-power";
        const auto w = static_cast<std::uint64_t>(image.getvbx()), h = static_cast<std::uint64_t>(image.getvby());
        if (!reported(quvo::memoryRefusal("--mean-power", quvo::PowerSum::scratchFor(w, h) +
                                                              (series.power.count() == 0 ? quvo::PowerSum::bytesFor(w, h) : 0),
                                          heldBytes(image))))
            return kFileFailed;
        if (!series.power.add(image)) {
            diagnostics() << "quvo-tool: --mean-power: frame " << series.frame << " gives a result of another size\n";
            return kFileFailed;
        }
    }
    // Nothing is transformed any more: the scratch and the spare block that
    // the library keeps for the next transform go back before the outputs
    // are written.
    workers::releaseSplitScratch();
    workers::releaseKeptBlock();

    if (cl.line && (!quvo::insideImage(image, cl.line->x0, cl.line->y0) ||
                    !quvo::insideImage(image, cl.line->x1, cl.line->y1))) {
        diagnostics() << "quvo-tool: --line: an end lies outside the " << image.getvbx() << " x " << image.getvby()
                  << " image (x 0 .. " << image.getvbx() - 1 << ", y 0 .. " << image.getvby() - 1 << ")\n"
                  << kSynopsis;
        return kBadCommandLine;
    }

    if (!outputsAdmitted(cl, image))
        return kFileFailed;

    // The lattice and the strain maps are found before anything is written,
    // so that an image without a lattice leaves no file behind.
    quvo::Lattice lattice;
    quvo::StrainMaps strain;
    if (!cl.latticeFile.empty() || !cl.strainPrefix.empty()) {
        doing = "finding the lattice";
        lattice = quvo::findLattice(image);
        if (!lattice.found) {
            diagnostics() << "quvo-tool: " << cl.input << ": " << quvo::noLatticeText(lattice) << "\n";
            return kFileFailed;
        }
    }
    if (!cl.strainPrefix.empty()) {
        doing = "the strain maps";
        quvo::StrainRequest request;
        request.sigma = cl.gpaSigma.value_or(0.0);
        if (cl.gpaReference)
            request.reference =
                quvo::Region{cl.gpaReference->x, cl.gpaReference->y, cl.gpaReference->width, cl.gpaReference->height};
        strain = quvo::strainMaps(image, lattice, request);
        if (!strain.error.empty()) {
            diagnostics() << "quvo-tool: --strain: " << strain.error << "\n";
            return kFileFailed;
        }
    }

    // Each frame's own file, or its block of the series' file.
    auto csv = [&](const std::string& text, const std::string& name) {
        if (!collected(series, name))
            return saveCsv(text, withFrame(name, series.frame));
        addCsvBlock(series, name, text);
        return true;
    };
    bool written = true;
    doing = "writing the results";
    if (!cl.radialFile.empty())
        written = csv(quvo::radialCsv(quvo::radialProfile(image), quvo::spatialPixelSize(image)), cl.radialFile) &&
                  written;
    if (cl.line) {
        const LineRequest& l = *cl.line;
        written = csv(quvo::lineCsv(quvo::lineProfile(image, l.x0, l.y0, l.x1, l.y1), image.getpixelsize()), l.file) &&
                  written;
    }
    if (!cl.histogramFile.empty())
        written = csv(quvo::histogramCsv(quvo::histogram(image)), cl.histogramFile) && written;
    if (!cl.peaksFile.empty()) {
        const auto peaks = quvo::findPeaks(image, static_cast<std::size_t>(cl.peakCount));
        written = csv(quvo::peaksCsv(peaks, image), cl.peaksFile) && written;
    }
    if (!cl.statsFile.empty())
        written = csv(quvo::statsCsv(quvo::imageStats(image)), cl.statsFile) && written;
    if (!cl.latticeFile.empty())
        written = csv(quvo::latticeCsv(lattice, quvo::spatialPixelSize(image)), cl.latticeFile) && written;
    if (!cl.psdFile.empty())
        written = csv(quvo::psdCsv(quvo::radialProfile(image), image.getvbx(), image.getvby(),
                                       quvo::spatialPixelSize(image)),
                          cl.psdFile) &&
                  written;
    if (!cl.strainPrefix.empty()) {
        Farray* maps[4] = {&strain.exx, &strain.eyy, &strain.exy, &strain.rotation};
        for (int m = 0; m < 4; ++m) {
            // One map's image at a time, each given up once written.
            VBfns map = quvo::strainImage(std::move(*maps[m]), quvo::kStrainMapNames[m], quvo::spatialPixelSize(image));
            const std::string path = withFrame(cl.strainPrefix, series.frame) + "_" + quvo::kStrainMapNames[m] + ".tif";
            written = reported(quvo::exportImage(map, quvo::ExportKind::realTiff, path)) && written;
        }
    }
    if (!cl.valueHistogramFile.empty()) {
        const quvo::ValueHistogram values = quvo::valueHistogram(image.realplane(), cl.bins != 0 ? cl.bins : 256);
        written = csv(quvo::valueHistogramCsv(values), cl.valueHistogramFile) && written;
    }
    // A page of the series' multi-page TIFF.
    auto page = [&](std::unique_ptr<quvo::TiffPages>& pages, bool real) {
        if (!pages)
            pages = std::make_unique<quvo::TiffPages>(real, false);
        if (pages->add(image))
            return true;
        diagnostics() << "quvo-tool: cannot encode frame " << series.frame << " as TIFF (out of memory?)\n";
        return false;
    };
    if (!cl.output.empty())
        written = (collected(series, cl.output) ? page(series.outputPages, false)
                                                : reported(quvo::saveImageFile(image, withFrame(cl.output, series.frame)))) &&
                  written;
    if (!cl.realFile.empty())
        written = (collected(series, cl.realFile) ? page(series.realPages, true)
                                                  : reported(quvo::saveRealFile(image, withFrame(cl.realFile, series.frame)))) &&
                  written;
    if (!cl.valuesFile.empty())
        written = saveValues(image, cl.valuesDepth.value_or(quvo::valueDepth(image, sourceDepth)),
                             withFrame(cl.valuesFile, series.frame)) &&
                  written;
    if (!cl.complexFile.empty())
        written = reported(quvo::saveComplexFile(image, withFrame(cl.complexFile, series.frame))) && written;
    if (!cl.viewFile.empty()) {
        const quvo::ViewLook look = viewLook(image, cl);
        if (colour && !look.plain())
            diagnostics() << "quvo-tool: --view: Color1's colours are kept; --range and --colormap do not apply\n";
        written = reported(quvo::exportView(image, colour, look, withFrame(cl.viewFile, series.frame))) && written;
    }
    // Once for a series, of its first frame run.
    if (cl.info && (!series.allFrames || series.frame == 1))
        printInfo(image, series.frames, info);
    return written ? kDone : kFileFailed;
}

// With --all-frames every file output is one file per frame ({frame} in
// its name) or, for CSV rows and TIFF images, one file of all frames.
std::optional<std::string> seriesNameProblem(const CommandLine& cl) {
    const std::pair<const char*, const std::string*> perFrameOnly[] = {
        {"--complex", &cl.complexFile}, {"--view", &cl.viewFile}, {"--strain", &cl.strainPrefix},
        {"--values", &cl.valuesFile}};
    for (const auto& [option, name] : perFrameOnly)
        if (!name->empty() && *name != "-" && name->find(kFramePlaceholder) == std::string::npos)
            return std::string(option) + " writes its files for each frame with --all-frames: its name needs {frame}: " +
                   *name;
    const std::pair<const char*, const std::string*> tiffOrFrame[] = {{"-o", &cl.output}, {"--real", &cl.realFile}};
    for (const auto& [option, name] : tiffOrFrame)
        if (!name->empty() && *name != "-" && name->find(kFramePlaceholder) == std::string::npos && !isTiffName(*name))
            return std::string(option) +
                   " with --all-frames writes one multi-page .tif, or one file a frame with {frame} in its name: " +
                   *name;
    return std::nullopt;
}

// Whether the run reads its input as a series of frames: a file the import
// reads, when a frame is chosen, all are run, or their count is asked.
bool readsFrames(const CommandLine& cl) {
    const bool seriesWanted = cl.frame != 0 || cl.allFrames || !cl.meanPowerFile.empty() || cl.info;
    const bool imported = cl.input != "-" && cl.input != "pattern" &&
                          (std::filesystem::path(cl.input).extension().empty() ||
                           quvo::readerFor(cl.input) == quvo::Reader::import);
    return seriesWanted && imported;
}

// Runs the command line; what it is doing goes into doing, for the report
// when memory runs out.
int run(const CommandLine& cl, std::string& doing, std::ostream& info) {
    doing = "reading " + cl.input;
    SeriesRun series;
    series.allFrames = cl.allFrames;
    if (cl.allFrames) {
        if (auto problem = seriesNameProblem(cl)) {
            diagnostics() << "quvo-tool: " << *problem << "\n" << kSynopsis;
            return kBadCommandLine;
        }
    }
    // The frames of a file the import reads; every other input is one frame.
    quvo::FramesOpened frames;
    if (readsFrames(cl)) {
        frames = quvo::openFrames(cl.input);
        if (!frames) {
            diagnostics() << "quvo-tool: " << frames.error << "\n";
            return kFileFailed;
        }
        series.frames = frames.reader->frames();
        if (!frames.note.empty())
            diagnostics() << "quvo-tool: " << cl.input << ": " << frames.note << "\n";
    }
    if (cl.frame > series.frames) {
        diagnostics() << "quvo-tool: " << quvo::frameCountText(cl.input, series.frames) << "\n";
        return kFileFailed;
    }
    const int first = cl.frame != 0 ? cl.frame - 1 : 0;
    const int end = cl.allFrames || (!cl.meanPowerFile.empty() && cl.frame == 0) ? series.frames : first + 1;
    // Without --all-frames only --mean-power reads the frames after the first.
    CommandLine powerOnly;
    powerOnly.steps = cl.steps;
    powerOnly.meanPowerFile = cl.meanPowerFile;
    powerOnly.pixelSize = cl.pixelSize;
    for (int k = first; k < end; ++k) {
        series.frame = k + 1;
        doing = "reading " + cl.input;
        if (frames && k != first && !cl.allFrames && cl.steps.empty()) {
            // Their values go straight into the transform (no container, no
            // plane of their own), each read on a thread while the one before
            // is transformed.
            doing = "--mean-power";
            const auto w = static_cast<std::uint64_t>(frames.reader->width());
            const auto h = static_cast<std::uint64_t>(frames.reader->height());
            if (!reported(quvo::memoryRefusal("--mean-power", quvo::framePowerBytes(*frames.reader), quvo::PowerSum::bytesFor(w, h))))
                return kFileFailed;
            // The first frame's planes, kept by the library for a next image
            // of their size, and the transform's split scratch go back: no
            // frame after it makes planes, and the figure holds only the sum.
            workers::releaseSplitScratch();
            workers::releaseKeptBlock();
            int failed = -1;
            const std::string why = quvo::addFramePowers(*frames.reader, k, end, series.power, failed);
            if (failed >= 0) {
                series.frame = failed + 1;
                if (!why.empty())
                    diagnostics() << "quvo-tool: " << why << "\n";
                else
                    diagnostics() << "quvo-tool: --mean-power: frame " << series.frame
                                  << " gives a result of another size\n";
                return kFileFailed;
            }
            break;
        }
        // An imported image is taken over as it was made, never copied whole.
        auto holder = std::make_unique<VBfns>();
        if (frames) {
            quvo::FileOutcome read = frames.reader->read(k);
            if (!read) {
                diagnostics() << "quvo-tool: " << read.error << "\n";
                return kFileFailed;
            }
            holder = std::move(read.image);
        } else if (!readInput(cl.input, holder)) {
            return kFileFailed;
        }
        const int status = runImage(*holder, k != first && !cl.allFrames ? powerOnly : cl, series, doing, info);
        if (status != kDone)
            return status;
    }
    doing = "writing the results";
    bool written = true;
    for (const auto& [name, text] : series.csv)
        written = saveCsv(text, name) && written;
    if (series.outputPages)
        written = reported(series.outputPages->write(cl.output)) && written;
    if (series.realPages)
        written = reported(series.realPages->write(cl.realFile)) && written;
    if (!cl.meanPowerFile.empty() && series.power.count() > 0) {
        // The last frame's transform scratch goes back; the mean, its
        // container and the file's buffers are asked for beside the sum.
        workers::releaseSplitScratch();
        workers::releaseKeptBlock();
        const auto w = static_cast<std::uint64_t>(series.power.width());
        const auto h = static_cast<std::uint64_t>(series.power.height());
        if (!reported(quvo::memoryRefusal("--mean-power", meanPowerFileBytes(w, h), quvo::PowerSum::bytesFor(w, h))))
            return kFileFailed;
        const Farray mean = series.power.mean();
        auto spectrum = quvo::containerOfValues(mean.data(), series.power.width(), series.power.height(),
                                                quvo::ByteMapping::linear, cl.input + ":MeanPower");
        spectrum->setpixelsize(series.power.pixelSize());
        written = reported(quvo::exportImage(*spectrum, quvo::ExportKind::realTiff, cl.meanPowerFile)) && written;
    }
    return written ? kDone : kFileFailed;
}

// One input's run; running out of memory is reported with the step.
int runReporting(const CommandLine& cl, std::ostream& info) {
    // Declared outside the try block so that the handler can still read it after run's own objects
    // have been destroyed.
    std::string doing;
    try {
        return run(cl, doing, info);
    } catch (const std::bad_alloc&) {
        // Files being written are abandoned on the way out, so none is left half written.
        diagnostics() << "quvo-tool: not enough memory for " << doing << "\n";
        // The exception becomes an ordinary status here, so whoever called for this input sees it
        // as one failed file.
        return kFileFailed;
    }
}

// Takes its own copy because fileOutputs wants an object it may change and returns pointers into
// it. The copy outlives the loop, so the pointers stay valid, and the caller's command line is
// left alone.
bool writesStandardOutput(CommandLine cl) {
    for (const FileOutput& f : fileOutputs(cl))
        if (*f.path == "-")
            return true;
    return false;
}

// The binary output that would go to standard output, if any.
const char* binaryToStandardOutput(CommandLine cl) {
    for (const FileOutput& f : fileOutputs(cl))
        if (*f.path == "-" && f.stdoutExtension != ".csv")
            return f.option;
    return nullptr;
}

// --estimate: the peak bytes of the pipeline for the input, on standard
// output: the most its read asked for, as the run reads it, or a step or
// an output will ask for beside the image it reads. Under a QUVO_MAX_MEMORY
// of this figure the run is admitted, one byte less and it is refused.
int printEstimate(const CommandLine& cl) {
    auto holder = std::make_unique<VBfns>();
    std::uint64_t later = 0;  // what the frames after the first ask for beside the sum
    if (readsFrames(cl)) {
        quvo::FramesOpened frames = quvo::openFrames(cl.input);
        quvo::FileOutcome read = frames ? frames.reader->read(std::max(cl.frame, 1) - 1) : quvo::FileOutcome();
        if (!frames || !read) {
            diagnostics() << "quvo-tool: " << (frames ? read.error : frames.error) << "\n";
            return kFileFailed;
        }
        holder = std::move(read.image);
        const auto w = static_cast<std::uint64_t>(frames.reader->width());
        const auto h = static_cast<std::uint64_t>(frames.reader->height());
        if (!cl.meanPowerFile.empty() && cl.frame == 0 && !cl.allFrames && cl.steps.empty() &&
            frames.reader->frames() > 1)
            later = quvo::framePowerBytes(*frames.reader) + quvo::PowerSum::bytesFor(w, h);
    } else if (!readInput(cl.input, holder)) {
        return kFileFailed;
    }
    std::cout << peakBytes(cl, static_cast<std::uint64_t>(std::max(holder->getvbx(), 0)),
                           static_cast<std::uint64_t>(std::max(holder->getvby(), 0)),
                           std::max(quvo::largestRequest(), later))
              << "\n";
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine cl;
    if (auto problem = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), cl)) {
        std::cerr << "quvo-tool: " << problem->text << "\n" << kSynopsis << "Try 'quvo-tool --help'.\n";
        return kBadCommandLine;
    }
    if (cl.help) {
        std::cout << kSynopsis << inputHelp() << quvo::operationsHelp() << outputHelp() << kHelpOptions << memoryHelp() << kHelpReports;
        return kDone;
    }
    if (cl.version) {
        std::cout << "quvo-tool " QUVO_VERSION "\n";
        return kDone;
    }
    if (cl.inputTypes) {
        for (std::string_view ext : quvo::inputExtensions())
            std::cout << ext << "\n";
        return kDone;
    }
    if (const char* threads = std::getenv("QUVO_THREADS"); threads && !workers::parseThreadCount(threads)) {
        std::cerr << "quvo-tool: QUVO_THREADS must be a whole number from 1 to " << workers::kMaxThreads << ": "
                  << threads << "\n";
        return kBadCommandLine;
    }
    if (cl.threads != 0)
        workers::setThreadCount(cl.threads);
    // Pictures and planes are bytes no terminal shows; --format says they are meant.
    if (const char* option = binaryToStandardOutput(cl); option && isatty(1) &&
                                                         (cl.format.empty() || std::string_view(option) != "-o")) {
        std::cerr << "quvo-tool: " << option << " - would write binary data to the terminal; redirect standard "
                     "output, or give --format to mean it\n"
                  << kSynopsis << "Try 'quvo-tool --help'.\n";
        return kBadCommandLine;
    }
    if (cl.estimate) {
        SetMessageBoxHandler([](const char*, unsigned) { return IDOK; });
        return printEstimate(cl);
    }
    StandardStreams streams(cl.quiet, writesStandardOutput(cl));
    // The library's reports: none in a quiet run; in a batch with the file
    // they are about, which may run beside others.
    if (cl.quiet)
        SetMessageBoxHandler([](const char*, unsigned) { return IDOK; });
    else if (cl.batch)
        SetMessageBoxHandler([](const char* text, unsigned) {
            diagnostics() << "quvo: " << (text ? text : "") << "\n";
            return IDOK;
        });
    const int status = cl.batch ? runBatch(cl, runReporting, pipelineBytes, streams, kSynopsis)
                                : runOne(cl, runReporting, streams.info(), streams.data());
    // What went to standard output must have arrived: a full disk or a
    // closed pipe there is a failed run, not one that went well.
    streams.info().flush();
    std::cout.flush();
    errno = 0;
    const bool written = streams.info().good() && std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written && status == kDone) {
        std::cerr << "quvo-tool: cannot write standard output" << (errno != 0 ? ": " : "")
                  << (errno != 0 ? std::strerror(errno) : "") << "\n";
        return kFileFailed;
    }
    return status;
}
