// The native part of the quvo module: images held as the library's
// containers, their planes shown to numpy without a copy, the operations of
// the operation table, the analyses (as quvo-tool's CSV text, which the
// Python part turns into structured arrays) and the writers. Every refusal
// is raised with quvo-tool's own words; nothing is printed.
#include "analysis.h"
#include "command_line.h"
#include "display_maps.h"
#include "image_export.h"
#include "image_frames.h"
#include "image_import.h"
#include "image_save.h"
#include "lattice.h"
#include "memory_admission.h"
#include "operation_memory.h"
#include "operations.h"
#include "output_memory.h"
#include "pixel_size.h"
#include "plane_fill.h"
#include "spectrum_edit.h"
#include "vbfns1.h"
#include "worker_pool.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <strings.h>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// ---- errors -----------------------------------------------------------------------

enum class Kind { file, value, memory };

struct Refusal {
    Kind kind;
    std::string text;
};

PyObject* gError = nullptr;
PyObject* gFileError = nullptr;
PyObject* gArgumentError = nullptr;
PyObject* gOutOfMemory = nullptr;

[[noreturn]] void refuse(Kind kind, std::string text) { throw Refusal{kind, std::move(text)}; }

// The readers' and the admission's shortage reads as a memory refusal.
Kind kindOf(const std::string& text, Kind otherwise) {
    return text.find("not enough memory") != std::string::npos ? Kind::memory : otherwise;
}

// The library's message boxes: kept, never shown. The last one of this
// thread explains a failure that has no text of its own.
thread_local std::string tLastMessage;

// The array classes write their diagnostics to std::cout; a module must not.
class Discard : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// ---- images -------------------------------------------------------------------------

// An image as Python holds it: the container, the caption of its chain and
// whether the workbench draws it in colour (Color1 and zooms of it).
struct PyImage {
    std::shared_ptr<VBfns> image;
    std::string caption;
    bool colour = false;
};

const VBfns& containerOf(const PyImage& im) { return *im.image; }

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// frame 0: the input as quvo-tool reads it without --frame; else that frame (from 1).
PyImage readImage(const std::string& path, int frame) {
    quvo::FileOutcome read;
    {
        py::gil_scoped_release unlocked;
        read = frame == 0 ? quvo::readImageFile(path) : quvo::readImageFrame(path, frame);
    }
    if (!read)
        refuse(kindOf(read.error, Kind::file), read.error);
    return PyImage{std::shared_ptr<VBfns>(std::move(read.image)), baseName(path), false};
}

// A plane as a read-only numpy array of shape (height, width) over the
// container's own block: element (x, y) lies at x * height + y.
// element is the distance of one element from the next in bytes (a complex
// element carries the object header of its class before its two floats).
template <class T>
py::array planeView(py::object owner, T* data, const VBfns& v, py::ssize_t element = sizeof(T)) {
    const py::ssize_t W = v.getvbx(), H = v.getvby();
    py::array out;
    if (!data || W <= 0 || H <= 0)
        out = py::array_t<T>(std::vector<py::ssize_t>{std::max<py::ssize_t>(H, 0), std::max<py::ssize_t>(W, 0)});
    else
        out = py::array_t<T>({H, W}, {element, element * H}, data, owner);
    out.attr("flags").attr("writeable") = false;
    return out;
}

quvo::PixelSize pixelSizeOf(py::object size, py::object unit) {
    if (size.is_none() && unit.is_none())
        return {};
    if (size.is_none() || unit.is_none())
        refuse(Kind::value, "Image: pixel_size and unit go together: give both or neither");
    double w = 0.0, h = 0.0;
    if (py::isinstance<py::tuple>(size) || py::isinstance<py::list>(size)) {
        const auto pair = size.cast<std::vector<double>>();
        if (pair.size() != 2)
            refuse(Kind::value, "Image: pixel_size is one size or (x, y)");
        w = pair[0];
        h = pair[1];
    } else {
        w = h = size.cast<double>();
    }
    double factor = 1.0;
    const std::string word = unit.cast<std::string>();
    const auto parsed = quvo::parseUnit(word, factor);
    if (!parsed)
        refuse(Kind::value, "Image: unit must be one of m, mm, um, nm, A: " + word);
    const quvo::PixelSize made = quvo::makePixelSize(w * factor, h * factor, *parsed);
    if (!made.known())
        refuse(Kind::value, "Image: pixel_size must be finite numbers above 0");
    return made;
}

// An image from a 2-D array of real numbers, its byte plane made as the
// import makes it: 8-bit data as they are, others from their smallest to
// their largest finite value.
PyImage imageFromArray(py::array array, py::object pixelSize, py::object unit) {
    const char kind = array.dtype().kind();
    if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f')
        throw py::type_error("Image: the array must hold real numbers, not " +
                             py::str(array.dtype()).cast<std::string>());
    if (array.ndim() != 2)
        refuse(Kind::value, "Image: the array must be 2-D (height, width), not " + std::to_string(array.ndim()) + "-D");
    const auto H = static_cast<std::uint64_t>(array.shape(0));
    const auto W = static_cast<std::uint64_t>(array.shape(1));
    if (W == 0 || H == 0)
        refuse(Kind::value, "Image: the array is empty (" + std::to_string(H) + " x " + std::to_string(W) + ")");
    if (std::string why = quvo::sizeRefusal("array", W, H); !why.empty())
        refuse(Kind::value, why);
    // The float copy of the samples is held beside the planes while they fill.
    if (std::string why = quvo::admissionRefusal("array", W, H, W * H * sizeof(float)); !why.empty())
        refuse(Kind::memory, why);
    const quvo::PixelSize size = pixelSizeOf(pixelSize, unit);
    const bool bytes = kind == 'u' && array.itemsize() == 1;
    auto samples = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(array);
    if (!samples)
        throw py::error_already_set();
    std::unique_ptr<VBfns> image;
    {
        py::gil_scoped_release unlocked;
        quvo::PlaneFill fill(static_cast<int>(W), static_cast<int>(H),
                             bytes ? quvo::ByteMapping::asStored : quvo::ByteMapping::linear);
        const float* row = samples.data();
        for (std::uint64_t y = 0; y < H; ++y, row += W) {
            std::memcpy(fill.rowBuffer(), row, W * sizeof(float));
            fill.commitRow();
        }
        image = fill.finish("array");
    }
    image->setpixelsize(size);
    return PyImage{std::shared_ptr<VBfns>(std::move(image)), "array", false};
}

// ---- operations ---------------------------------------------------------------------

const quvo::OperationInfo& operationNamed(const std::string& word) {
    const quvo::OperationInfo* op = quvo::operationOfWord(word);
    if (!op)
        refuse(Kind::value, "unknown operation " + word);
    return *op;
}

// The values as the word would carry them, for messages: "gauss:0".
std::string wordWith(const quvo::OperationInfo& op, const std::vector<double>& values) {
    std::string w = op.word;
    for (std::size_t i = 0; i < values.size(); ++i)
        w += (i ? "," : ":") + quvo::formatNumber(values[i]);
    return w;
}

// The mask of a numpy array: grey values over white (255 for 8-bit data,
// 65535 for 16-bit, weights as they are for floats), of the image's size.
quvo::SpectrumMask maskFromArray(py::array array, const VBfns& image) {
    const PyImage grey = imageFromArray(array, py::none(), py::none());
    const char kind = array.dtype().kind();
    const double white = kind == 'f' ? 1.0 : array.itemsize() == 1 ? 255.0 : array.itemsize() == 2 ? 65535.0 : 1.0;
    quvo::SpectrumMask mask = quvo::maskFromImage(*grey.image, white);
    if (std::string why = quvo::maskSizeRefusal(mask.width(), mask.height(), image); !why.empty())
        refuse(Kind::value, "mask: " + why);
    return mask;
}

// One step on source as quvo-tool runs it: its values checked against their
// declarations and the image (sigmas given as lengths turned into pixels
// first), its memory asked for, then computed without the interpreter's lock.
PyImage runStep(const PyImage& source, const quvotool::Step& step, const quvo::SpectrumMask* mask) {
    const quvo::OperationInfo& op = *step.info;
    const VBfns& image = containerOf(source);
    std::vector<double> values;
    if (!step.lengthsInMetres.empty()) {
        if (std::string why = quvotool::sigmasInPixels(step, image, values); !why.empty())
            refuse(Kind::value, why);
    } else {
        values = step.values;
        const bool fileArgument =
            op.arguments.list.size() == 1 && op.arguments.list[0].type == quvo::ArgumentType::file;
        if (!fileArgument && values.size() != op.arguments.list.size())
            refuse(Kind::value, std::string(op.word) + " takes " + std::to_string(op.arguments.list.size()) +
                                    " values, " + std::to_string(values.size()) + " given");
        if (const int refused = quvo::refusedArgument(op, values); refused != -2) {
            std::string text = std::string(op.word) + ": " + quvo::argumentRefusal(op, values);
            if (refused >= 0) {
                const quvo::Argument& arg = op.arguments.list[static_cast<std::size_t>(refused)];
                text += " (" + std::string(arg.name) + "=" +
                        quvo::formatNumber(values[static_cast<std::size_t>(refused)]) + "; " + arg.name + " is " +
                        quvo::rangeText(arg) + ")";
            }
            refuse(Kind::value, text);
        }
    }
    if (std::string why = quvo::imageRefusal(op, values, image); !why.empty())
        refuse(Kind::value, step.word + ": " + why);
    const auto [width, height] = quvo::resultExtent(op, values, image);
    if (std::string why = quvo::memoryRefusal(step.word, quvo::operationBytes(width, height, op.scratch),
                                              quvotool::heldBytes(image));
        !why.empty())
        refuse(Kind::memory, why);
    auto result = std::make_shared<VBfns>();
    {
        py::gil_scoped_release unlocked;
        if (op.filter == quvo::Filter::bragg) {
            // The lattice's spots are kept: an image that shows none is refused.
            const quvo::Lattice lattice = quvo::findLattice(image);
            if (!lattice.found)
                refuse(Kind::value, step.word + ": " + quvo::noLatticeText(lattice));
            *result = quvo::braggFilter(image, lattice, values.at(0));
        } else if (op.filter == quvo::Filter::mask)
            *result = quvo::maskedInverse(image, *mask);
        else if (op.member)
            *result = (image.*op.member)();
        else
            *result = op.function(image, values);
    }
    // Color1 draws in colour, and so does a zoom of it.
    const bool colour = op.kind == quvo::OperationKind::colourClasses || (op.filter == quvo::Filter::zoom && source.colour);
    return PyImage{std::move(result), source.caption + quvo::captionSuffix(op, values), colour};
}

// A method's call: the operation named by its word with its values in pixels.
PyImage applyOperation(const PyImage& source, const std::string& word, const std::vector<double>& values,
                       py::object maskArray) {
    quvotool::Step step;
    step.info = &operationNamed(word);
    step.values = values;
    step.word = wordWith(*step.info, values);
    if (step.info->filter == quvo::Filter::mask) {
        if (maskArray.is_none())
            refuse(Kind::value, "mask: needs the mask as a 2-D array of the image's size");
        const quvo::SpectrumMask mask = maskFromArray(py::array::ensure(maskArray), containerOf(source));
        return runStep(source, step, &mask);
    }
    return runStep(source, step, nullptr);
}

// One operation in quvo-tool's words, read by quvo-tool's own parser: "gauss:2",
// "gauss:0.4nm", "mask:FILE".
PyImage applyWord(const PyImage& source, const std::string& word) {
    std::string why;
    const std::optional<quvotool::Step> step = quvotool::parseStep(word, why);
    if (!step)
        refuse(Kind::value, why.empty() ? "unknown operation " + word : why);
    quvo::SpectrumMask mask;
    if (step->filter == quvo::Filter::mask) {
        quvo::FileOutcome read;
        {
            py::gil_scoped_release unlocked;
            read = quvo::readImageFile(step->maskFile);
        }
        if (!read)
            refuse(kindOf(read.error, Kind::file), read.error);
        mask = quvo::maskFromImage(*read.image, read.white);
        if (std::string refusal = quvo::maskSizeRefusal(mask.width(), mask.height(), containerOf(source));
            !refusal.empty())
            refuse(Kind::value, word + ": " + refusal);
    }
    return runStep(source, *step, &mask);
}

// Operations in quvo-tool's words, left to right: "hann fft", "crop:0,0,64,64 gauss:2".
PyImage applyWords(const PyImage& source, const std::string& text) {
    std::istringstream words(text);
    PyImage image = source;
    bool any = false;
    for (std::string word; words >> word;) {
        any = true;
        image = applyWord(image, word);
    }
    if (!any)
        refuse(Kind::value, "apply: no operation given");
    return image;
}

// ---- analyses, as quvo-tool's CSV text ------------------------------------------------

constexpr int kMaxBins = 1 << 20;

// A count given as a float, within what a size can hold.
std::uint64_t countOf(double value) {
    return value >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(value);
}

std::string analysisCsv(const PyImage& im, const std::string& kind, const std::vector<double>& args) {
    const VBfns& image = containerOf(im);
    const auto W = static_cast<std::uint64_t>(std::max(image.getvbx(), 0));
    const auto H = static_cast<std::uint64_t>(std::max(image.getvby(), 0));
    // The values are checked, then what the analysis holds beside the image
    // is asked for as quvo-tool asks for its outputs, before any is computed.
    // histogram and stats read the planes as they are.
    std::uint64_t bytes = 0;
    if (kind == "radial") {
        bytes = quvotool::radialBytes(W, H);
    } else if (kind == "psd") {
        bytes = quvotool::psdBytes(W, H);
    } else if (kind == "lattice") {
        bytes = quvotool::latticeBytes(W, H);
    } else if (kind == "peaks") {
        if (!(args.at(0) >= 1))
            refuse(Kind::value, "peaks: count must be a whole number of at least 1");
        bytes = quvotool::peaksBytes(W, H, countOf(args[0]));
    } else if (kind == "value_histogram") {
        if (!(args.at(0) >= 1 && args.at(0) <= kMaxBins))
            refuse(Kind::value, "value_histogram: bins must be a count from 1 to " + std::to_string(kMaxBins));
        bytes = quvotool::valueHistogramBytes(countOf(args[0]));
    } else if (kind == "line") {
        if (!quvo::insideImage(image, args.at(0), args.at(1)) || !quvo::insideImage(image, args.at(2), args.at(3)))
            refuse(Kind::value, "line: an end lies outside the " + std::to_string(image.getvbx()) + " x " +
                                    std::to_string(image.getvby()) + " image (x 0 .. " +
                                    std::to_string(image.getvbx() - 1) + ", y 0 .. " +
                                    std::to_string(image.getvby() - 1) + ")");
        bytes = quvotool::lineBytes(args[0], args[1], args[2], args[3]);
    } else if (kind != "histogram" && kind != "stats") {
        refuse(Kind::value, "no analysis " + kind);
    }
    if (std::string why = quvo::memoryRefusal(kind, bytes, quvotool::heldBytes(image)); !why.empty())
        refuse(Kind::memory, why);
    py::gil_scoped_release unlocked;
    if (kind == "radial")
        return quvo::radialCsv(quvo::radialProfile(image), quvo::spatialPixelSize(image));
    if (kind == "psd")
        return quvo::psdCsv(quvo::radialProfile(image), image.getvbx(), image.getvby(), quvo::spatialPixelSize(image));
    if (kind == "lattice") {
        const quvo::Lattice lattice = quvo::findLattice(image);
        if (!lattice.found)
            refuse(Kind::value, im.caption + ": " + quvo::noLatticeText(lattice));
        return quvo::latticeCsv(lattice, quvo::spatialPixelSize(image));
    }
    if (kind == "peaks")
        return quvo::peaksCsv(quvo::findPeaks(image, static_cast<std::size_t>(countOf(args[0]))), image);
    if (kind == "value_histogram")
        return quvo::valueHistogramCsv(quvo::valueHistogram(image.realplane(), static_cast<int>(args[0])));
    if (kind == "line")
        return quvo::lineCsv(quvo::lineProfile(image, args[0], args[1], args[2], args[3]), image.getpixelsize());
    if (kind == "histogram")
        return quvo::histogramCsv(quvo::histogram(image));
    return quvo::statsCsv(quvo::imageStats(image));
}

// The strain maps by geometric phase, as quvo-tool's --strain writes them:
// exx, eyy, exy and rotation as images of the source's spatial pixel size.
// sigma 0: the default; reference: X, Y, W, H or empty.
py::dict strainMaps(const PyImage& im, double sigma, const std::vector<int>& reference) {
    const VBfns& image = containerOf(im);
    quvo::StrainRequest request;
    request.sigma = sigma;
    if (!reference.empty()) {
        if (reference.size() != 4 || reference[2] < 1 || reference[3] < 1)
            refuse(Kind::value, "strain: reference needs four whole numbers X,Y,W,H, W and H at least 1");
        request.reference = quvo::Region{reference[0], reference[1], reference[2], reference[3]};
    }
    // The spectrum, a spot's inverse and the four maps, asked for as quvo-tool's --strain asks.
    if (std::string why = quvo::memoryRefusal("strain", quvotool::strainBytes(static_cast<std::uint64_t>(std::max(image.getvbx(), 0)),
                                                                                static_cast<std::uint64_t>(std::max(image.getvby(), 0))),
                                              quvotool::heldBytes(image));
        !why.empty())
        refuse(Kind::memory, why);
    std::vector<VBfns> maps;
    {
        py::gil_scoped_release unlocked;
        const quvo::Lattice lattice = quvo::findLattice(image);
        if (!lattice.found)
            refuse(Kind::value, im.caption + ": " + quvo::noLatticeText(lattice));
        quvo::StrainMaps strain = quvo::strainMaps(image, lattice, request);
        if (!strain.error.empty())
            refuse(Kind::value, "strain: " + strain.error);
        Farray* planes[4] = {&strain.exx, &strain.eyy, &strain.exy, &strain.rotation};
        for (int m = 0; m < 4; ++m)
            maps.push_back(quvo::strainImage(std::move(*planes[m]), quvo::kStrainMapNames[m], quvo::spatialPixelSize(image)));
    }
    py::dict out;
    for (int m = 0; m < 4; ++m)
        out[quvo::kStrainMapNames[m]] = PyImage{std::make_shared<VBfns>(std::move(maps[static_cast<std::size_t>(m)])),
                                                im.caption + ":" + quvo::kStrainMapNames[m], false};
    return out;
}

// ---- writing ------------------------------------------------------------------------

void written(const std::string& error) {
    if (!error.empty())
        refuse(kindOf(error, Kind::file), error);
}

// Writes the image with write, without the interpreter's lock; a refusal is raised.
void writeWith(const PyImage& im, const std::string& path, quvo::FileOutcome (*write)(VBfns&, const std::string&)) {
    const quvo::FileOutcome done = [&] {
        py::gil_scoped_release unlocked;
        return write(*im.image, path);
    }();
    written(done.error);
}

void exportView(const PyImage& im, const std::string& path, py::object colormap, py::object range) {
    if (path.size() < 4 || strcasecmp(path.c_str() + path.size() - 4, ".png") != 0)
        refuse(Kind::value, "the view is written as PNG; its name must end in .png: " + path);
    quvo::ViewLook look;
    if (!colormap.is_none()) {
        const auto map = quvo::colourMapNamed(colormap.cast<std::string>());
        if (!map) {
            std::string words;
            for (quvo::ColourMap m : quvo::kColourMaps)
                words += std::string(words.empty() ? "" : ", ") + quvo::colourMapWord(m);
            refuse(Kind::value, "colormap must be one of " + words + ": " + colormap.cast<std::string>());
        }
        look.map = *map;
    }
    VBfns& image = *im.image;
    // The picture is asked for before it is drawn, as quvo-tool's --view asks.
    if (std::string why = quvo::memoryRefusal(
            "export_view", quvotool::pictureBytes(static_cast<std::uint64_t>(std::max(image.getvbx(), 0)),
                                                  static_cast<std::uint64_t>(std::max(image.getvby(), 0))),
            quvotool::heldBytes(image));
        !why.empty())
        refuse(Kind::memory, why);
    if (py::isinstance<py::str>(range)) {
        if (range.cast<std::string>() != "auto")
            refuse(Kind::value, "range must be (lo, hi) with lo < hi, or 'auto'");
        look.range = quvo::autoRange(image.realplane()).value_or(quvo::DisplayRange{});
    } else if (!range.is_none()) {
        const auto ends = range.cast<std::vector<double>>();
        if (ends.size() != 2 || !std::isfinite(ends[0]) || !std::isfinite(ends[1]) || !(ends[0] < ends[1]))
            refuse(Kind::value, "range must be (lo, hi) with lo < hi, finite, or 'auto'");
        look.range = quvo::DisplayRange{ends[0], ends[1]};
    }
    // Color1's colours stay whatever the look, as with quvo-tool.
    const quvo::FileOutcome done = [&] {
        py::gil_scoped_release unlocked;
        return quvo::exportView(image, im.colour, look, path);
    }();
    written(done.error);
}

// ---- the table, for the methods the Python part makes -----------------------------------

py::list operationTable() {
    py::list rows;
    for (const quvo::OperationInfo& op : quvo::operationTable()) {
        py::list args;
        for (const quvo::Argument& a : op.arguments.list) {
            py::dict d;
            d["name"] = a.name;
            d["symbol"] = a.symbol;
            d["type"] = a.type == quvo::ArgumentType::whole ? "whole" : a.type == quvo::ArgumentType::number ? "number" : "file";
            d["default"] = std::isnan(a.defaultValue) ? py::object(py::none()) : py::object(py::float_(a.defaultValue));
            d["unit"] = quvo::unitText(a.unit);
            d["help"] = a.help;
            d["line"] = quvo::argumentLine(a);
            args.append(d);
        }
        py::dict row;
        row["word"] = op.word;
        row["usage"] = quvo::usageOf(op);
        std::string help = op.help ? op.help : "";
        row["help"] = help;
        row["arguments"] = args;
        row["order"] = op.arguments.orderRefusal ? py::object(py::str(op.arguments.orderRefusal)) : py::object(py::none());
        row["lengths"] = quvotool::takesLengths(op);
        row["on_image"] = op.arguments.onImage ? py::object(py::str(op.arguments.onImage)) : py::object(py::none());
        rows.append(row);
    }
    return rows;
}

PyObject* newException(const char* name, PyObject* bases, py::module_& m) {
    PyObject* type = PyErr_NewException(name, bases, nullptr);
    if (!type)
        throw py::error_already_set();
    const char* dot = std::strrchr(name, '.');
    m.add_object(dot ? dot + 1 : name, py::handle(type));
    return type;
}

}  // namespace

PYBIND11_MODULE(_quvo, m) {
    m.doc() = "The native part of the quvo module; use quvo itself.";
    static Discard discard;
    std::cout.rdbuf(&discard);
    SetMessageBoxHandler([](const char* text, unsigned) {
        tLastMessage = text ? text : "";
        return IDOK;
    });
    quvo::prepareImageFormats();

    gError = newException("quvo.Error", PyExc_Exception, m);
    gFileError = newException("quvo.FileError", py::make_tuple(py::handle(gError), py::handle(PyExc_OSError)).release().ptr(), m);
    gArgumentError =
        newException("quvo.ArgumentError", py::make_tuple(py::handle(gError), py::handle(PyExc_ValueError)).release().ptr(), m);
    gOutOfMemory =
        newException("quvo.OutOfMemory", py::make_tuple(py::handle(gError), py::handle(PyExc_MemoryError)).release().ptr(), m);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const Refusal& r) {
            PyObject* type = r.kind == Kind::file ? gFileError : r.kind == Kind::memory ? gOutOfMemory : gArgumentError;
            PyErr_SetString(type, r.text.c_str());
        } catch (const std::bad_alloc&) {
            PyErr_SetString(gOutOfMemory, "not enough memory");
        }
    });

    py::class_<PyImage>(m, "Image")
        .def(py::init(&imageFromArray), py::arg("array"), py::arg("pixel_size") = py::none(), py::arg("unit") = py::none())
        .def_property_readonly("width", [](const PyImage& im) { return im.image->getvbx(); })
        .def_property_readonly("height", [](const PyImage& im) { return im.image->getvby(); })
        .def_property_readonly("caption", [](const PyImage& im) { return im.caption; })
        .def_property_readonly("is_spectrum", [](const PyImage& im) { return im.image->getfreq() == 1; })
        .def_property_readonly("pixel_size",
                               [](const PyImage& im) -> py::object {
                                   const quvo::PixelSize& s = im.image->getpixelsize();
                                   if (!s.known())
                                       return py::none();
                                   return py::make_tuple(s.width, s.height);
                               })
        .def_property_readonly("unit",
                               [](const PyImage& im) -> py::object {
                                   const quvo::PixelSize& s = im.image->getpixelsize();
                                   if (!s.known())
                                       return py::none();
                                   return py::str(std::string(s.perUnit ? "1/" : "") + quvo::unitWord(s.unit));
                               })
        .def_property_readonly("real",
                               [](py::object self) {
                                   const PyImage& im = self.cast<const PyImage&>();
                                   return planeView(self, im.image->realplane().data(), *im.image);
                               })
        .def_property_readonly("bytes",
                               [](py::object self) {
                                   const PyImage& im = self.cast<const PyImage&>();
                                   return planeView(self, im.image->byteplane().data(), *im.image);
                               })
        .def_property_readonly("_complex",
                               [](py::object self) {
                                   const PyImage& im = self.cast<const PyImage&>();
                                   // re and im lie side by side in each element, as a complex64 does.
                                   FComplex* z = im.image->complexplane().data();
                                   const FComplex probe;
                                   if (&probe.im != &probe.re + 1)
                                       throw std::logic_error("the complex elements do not hold re and im side by side");
                                   auto* first = z ? reinterpret_cast<std::complex<float>*>(&z->re) : nullptr;
                                   return planeView(self, first, *im.image, sizeof(FComplex));
                               })
        .def("_apply", &applyOperation)
        .def("_apply_word", &applyWord)
        .def("_apply_words", &applyWords)
        .def("_csv", &analysisCsv)
        .def("_strain", &strainMaps)
        .def("save", [](const PyImage& im, const std::string& path) { writeWith(im, path, quvo::saveImageFile); },
             py::arg("path"), "Writes the byte plane as quvo-tool's -o does; the extension decides the format.")
        .def("save_real", [](const PyImage& im, const std::string& path) { writeWith(im, path, quvo::saveRealFile); },
             py::arg("path"), "Writes the real plane as quvo-tool's --real does.")
        .def("save_complex",
             [](const PyImage& im, const std::string& path) {
                 writeWith(im, path, [](VBfns& v, const std::string& p) { return quvo::saveComplexFile(v, p); });
             },
             py::arg("path"), "Writes the complex plane as quvo-tool's --complex does.")
        .def("export_view", &exportView, py::arg("path"), py::arg("colormap") = py::none(), py::arg("range") = py::none(),
             "Writes the picture as quvo-tool's --view does (with --colormap and --range).")
        .def("__repr__", [](const PyImage& im) {
            return "<quvo.Image '" + im.caption + "' " + std::to_string(im.image->getvbx()) + " x " +
                   std::to_string(im.image->getvby()) + ">";
        });

    m.def("_read", &readImage, py::arg("path"), py::arg("frame") = 0);
    m.def("_operations", &operationTable);
    m.def("set_threads", [](int n) {
        if (n < 1 || n > workers::kMaxThreads)
            refuse(Kind::value, "set_threads: n must be a count from 1 to " + std::to_string(workers::kMaxThreads));
        workers::setThreadCount(n);
    }, py::arg("n"), "Uses n worker threads from the next operation on (1 to 1024).");
    m.def("threads", &workers::threadCount, "The worker threads in use.");
    m.attr("version") = QUVO_VERSION;
}
