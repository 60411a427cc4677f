/*
 * Turns the words after the program's name into a CommandLine, or into a UsageError for the first
 * problem met. parseCommandLine walks the words once: small parsers read the option values, a
 * table ties the file options to their CommandLine members, and words left over once the input is
 * settled become Steps through parseStep. Rules that span several options are checked after the
 * walk, so those options may come in either order. Sigmas written as lengths depend on the image,
 * so parseStep keeps them in metres and sigmasInPixels converts them once an image is at hand.
 */
#include "command_line.h"

#include "analysis.h"
#include "file_formats.h"
#include "file_names.h"
#include "worker_pool.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string_view>

namespace quvotool {

// A filter not named here has its text handed to quvo::parseArguments with the unit still in it,
// so a new sigma filter that is to accept lengths must be added to this test.
bool takesLengths(const quvo::OperationInfo& op) {
    return op.filter == Filter::gauss || op.filter == Filter::highpass || op.filter == Filter::bandpass;
}

namespace {

using quvo::Scratch;

// The whole of s as one number of type T (from_chars: no locale, no sign '+').
template <class T>
std::optional<T> parseWhole(std::string_view s) {
    T v{};
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    // from_chars stops at the first character it cannot use, so p != end is what refuses "12px"; a
    // number too large for T comes back as an error in ec. For a double it also reads inf and nan,
    // so a caller that needs a finite number has to test for that itself, as parseRange does.
    if (ec != std::errc() || p != end || s.empty())
        return std::nullopt;
    return v;
}

std::optional<int> parseInt(std::string_view s) { return parseWhole<int>(s); }
constexpr int kMaxBins = 1 << 20;

// Built from the table of maps, so that the refusals of --colormap name a map added there without
// a change here.
std::string colourMapWords() {
    std::string words;
    for (quvo::ColourMap map : quvo::kColourMaps)
        words += std::string(words.empty() ? "" : ", ") + quvo::colourMapWord(map);
    return words;
}

// Values of type T separated by commas, exactly count of them.
template <class T>
std::optional<std::vector<T>> parseList(std::string_view s, std::size_t count) {
    // With count 2, "1,2" stores 1, steps past the comma, stores 2 and leaves at the missing
    // comma. "1,2,3" is refused at the comma after the 2, "1" by the size test at the end, and
    // "1," because the empty rest is no number.
    std::vector<T> values;
    while (values.size() < count) {
        const auto comma = s.find(',');
        const auto v = parseWhole<T>(s.substr(0, comma));
        if (!v)
            return std::nullopt;
        values.push_back(*v);
        if (comma == std::string_view::npos)
            break;
        s.remove_prefix(comma + 1);
        if (values.size() == count)
            return std::nullopt;  // more than asked for
    }
    if (values.size() != count)
        return std::nullopt;
    return values;
}

std::optional<std::vector<double>> parseNumbers(std::string_view s, std::size_t count) {
    return parseList<double>(s, count);
}

// The sigma filters take a sigma as a length in a unit (0.4nm): text's
// lengths are replaced by their numbers and each value's length in metres
// goes into metres (NaN for one in pixels; left empty when none has a unit).
// False with the reason in why for a unit that is none of quvo's.
bool lengthsToNumbers(const quvo::OperationInfo& op, const std::string& word, std::string& text,
                      std::vector<double>& metres, std::string& why) {
    if (!takesLengths(op))
        return true;
    // numbers and lengths grow in step, so index i means the same sigma in both: "0.4nm,3" gives
    // the text "0.4,3" and the lengths 4e-10 and NaN. One list may therefore mix lengths and
    // pixels.
    std::string numbers;
    std::vector<double> lengths;
    bool anyUnit = false;
    std::string_view rest = text;
    for (;;) {
        const auto comma = rest.find(',');
        std::string_view value = rest.substr(0, comma);
        // What follows the last digit or point is taken as the unit. In "0.4nm" that digit is at
        // index 2 of 5 characters, so a unit follows; "3" ends at its digit and counts as pixels.
        // A value without a digit passes through as it is and is left for the number parser to
        // refuse.
        const auto last = value.find_last_of("0123456789.");
        double inMetres = std::nan("");
        if (last != std::string_view::npos && last + 1 < value.size()) {
            const auto length = quvo::parseLengthMetres(value);
            if (!length) {
                why = word + ": a sigma is a number of pixels or a length in m, mm, um, nm or A";
                return false;
            }
            inMetres = *length;
            value = value.substr(0, last + 1);
            anyUnit = true;
        }
        numbers += std::string(value);
        lengths.push_back(inMetres);
        if (comma == std::string_view::npos)
            break;
        numbers += ',';
        rest.remove_prefix(comma + 1);
    }
    // Both results are written here at the end, so a refusal leaves text and metres as they were.
    // An empty metres is what sends parseStep down its ordinary path, which is why the list of
    // NaNs is dropped when no value had a unit.
    text = numbers;
    if (anyUnit)
        metres = std::move(lengths);
    return true;
}

// The types Save writes, exactly as the container's writers take their
// names; the exported formats in any case.
bool hasImageExtension(const std::string& path) {
    const quvo::FileFormat* f = quvo::formatOf(path);
    if (!f)
        return false;
    if (f->saved)
        return quvo::containerTakesName(path);
    // exportKindFor needs somewhere to put the kind; here it matters only whether there is one.
    quvo::ExportKind kind;
    return quvo::exportKindFor(path, kind);
}

bool isPngName(const std::string& path) { return quvo::endsWithNoCase(path, ".png"); }

bool isValuesName(const std::string& path) { return quvo::holdsValues(path); }

// The words are matched exactly, so "Float" and "32" are refused.
std::optional<quvo::SampleDepth> parseDepth(const std::string& word) {
    if (word == "8")
        return quvo::SampleDepth::bits8;
    if (word == "16")
        return quvo::SampleDepth::bits16;
    if (word == "float")
        return quvo::SampleDepth::float32;
    return std::nullopt;
}

bool isTiffOutputName(const std::string& path) {
    return quvo::endsWithNoCase(path, ".tif") || quvo::endsWithNoCase(path, ".tiff");
}

// The options that name one file to write. "-" stands for standard output
// and passes every name check.
struct FileOption {
    const char* option;
    // A pointer to member lets one constant row serve whichever CommandLine is being filled:
    // cl.*(f->file) is that option's string.
    std::string CommandLine::*file;
    const char* stdoutExtension;         // what "-" is written as
    // A row with a check needs a badName as well, because the refusal is made by joining badName
    // to the name; a null pointer there cannot be joined.
    bool (*nameOk)(const std::string&);  // null: any name
    const char* badName;                 // the refusal, before the name
};

// The -o row must stay first: fileOutputs applies --format to the front of the list it builds from
// this table. The row order is also the order in which the outputs are listed. --strain has no
// extension because its value is the beginning of several names, and parseCommandLine refuses "-"
// for it.
const FileOption kFileOptions[] = {
    {"-o", &CommandLine::output, ".png", hasImageExtension,
     "the output name must end in .png, .tif, .tiff, .bmp or .img: "},
    {"--real", &CommandLine::realFile, ".f32", nullptr, nullptr},
    {"--complex", &CommandLine::complexFile, ".c8", nullptr, nullptr},
    {"--view", &CommandLine::viewFile, ".png", isPngName, "the view is written as PNG; its name must end in .png: "},
    {"--values", &CommandLine::valuesFile, ".tif", isValuesName,
     "the values are written as PNG, TIFF or FITS; the name must end in .png, .tif, .tiff, .fits, .fit or .fts: "},
    {"--radial", &CommandLine::radialFile, ".csv", nullptr, nullptr},
    {"--histogram", &CommandLine::histogramFile, ".csv", nullptr, nullptr},
    {"--peaks", &CommandLine::peaksFile, ".csv", nullptr, nullptr},
    {"--stats", &CommandLine::statsFile, ".csv", nullptr, nullptr},
    {"--value-histogram", &CommandLine::valueHistogramFile, ".csv", nullptr, nullptr},
    {"--lattice", &CommandLine::latticeFile, ".csv", nullptr, nullptr},
    {"--psd", &CommandLine::psdFile, ".csv", nullptr, nullptr},
    {"--strain", &CommandLine::strainPrefix, "", nullptr, nullptr},
    {"--mean-power", &CommandLine::meanPowerFile, ".tif", isTiffOutputName,
     "the mean power spectrum is written as 32-bit float TIFF; its name must end in .tif or .tiff: "},
};

// Null means that the word is no file option, and parseCommandLine goes on to its other options.
// The pointer is into the constant table, so it stays valid.
const FileOption* fileOption(const std::string& word) {
    for (const FileOption& f : kFileOptions)
        if (word == f.option)
            return &f;
    return nullptr;
}

// The formats -o - can write.
constexpr const char* kStdoutFormats[] = {"png", "tif", "bmp"};

std::optional<RangeRequest> parseRange(const std::string& text) {
    if (text == "auto")
        return RangeRequest{true, 0.0, 0.0};
    // The ends must differ as well as be in order: "0,1" passes, "5,5" and "1,0" fail LO < HI.
    const auto ends = parseNumbers(text, 2);
    // The width, in double, must be finite too: -1e308,1e308 spans more
    // than any number, and every value would draw black.
    if (!ends || !std::isfinite((*ends)[0]) || !std::isfinite((*ends)[1]) || !((*ends)[0] < (*ends)[1]) ||
        !std::isfinite((*ends)[1] - (*ends)[0]))
        return std::nullopt;
    return RangeRequest{false, (*ends)[0], (*ends)[1]};
}

}  // namespace

std::optional<Step> parseStep(const std::string& word, std::string& why) {
    // An empty why together with no result tells the caller that the word is no operation; a why
    // with text means a known operation with bad values. Clearing it first keeps an old reason
    // from being taken for a new one.
    why.clear();
    const auto colon = word.find(':');
    const quvo::OperationInfo* op = quvo::operationOfWord(std::string_view(word).substr(0, colon));
    // An operation with arguments must have a colon and one without must not: "fft:" and a bare
    // "crop" are both refused here, with why left empty.
    if (!op || op->arguments.list.empty() != (colon == std::string::npos))
        return std::nullopt;
    Step step;
    step.word = word;
    step.info = op;
    step.op = op->member;
    step.kind = op->kind;
    step.filter = op->filter;
    step.scratch = op->scratch;
    if (colon == std::string::npos)
        return step;
    std::string text = word.substr(colon + 1);
    if (!lengthsToNumbers(*op, word, text, step.lengthsInMetres, why))
        return std::nullopt;
    // A filled lengthsInMetres means that at least one sigma had a unit. quvo::parseArguments is
    // bypassed then, so the count and the range of each value have to be checked here.
    if (!step.lengthsInMetres.empty()) {
        // Lengths and pixels compare only on the image: each value is checked
        // alone here, their order when the step runs.
        const auto values = parseNumbers(text, op->arguments.list.size());
        if (!values) {
            why = word + ": " + op->arguments.countRefusal;
            return std::nullopt;
        }
        // The number tested is the one written before the unit, 0.4 for 0.4nm, and not a count of
        // pixels; sigmasInPixels puts the converted values through argumentRefusal later.
        for (std::size_t i = 0; i < values->size(); ++i)
            if (!quvo::inRange(op->arguments.list[i], (*values)[i])) {
                why = word + ": " + op->arguments.list[i].refusal;
                return std::nullopt;
            }
        step.values = *values;
        return step;
    }
    // The ordinary path, for operations without lengths. It also covers a mask, whose argument is
    // a file name and comes back in parsed->file.
    auto parsed = quvo::parseArguments(*op, word, text, why);
    if (!parsed)
        return std::nullopt;
    step.values = std::move(parsed->values);
    step.maskFile = std::move(parsed->file);
    return step;
}

std::string sigmasInPixels(const Step& step, const VBfns& image, std::vector<double>& pixels) {
    // Starts from the values as written, so sigmas in pixels need no more work and a step without
    // lengths returns at once, whether or not the image has a pixel size.
    pixels = step.values;
    if (step.lengthsInMetres.empty())
        return {};
    const quvo::PixelSize size = quvo::spatialPixelSize(image);
    if (!size.known())
        return step.word + ": a sigma given as a length needs an image with a pixel size (--pixel-size)";
    // NaN marks a sigma already in pixels, which keeps its value. With pixels 0.5 nm wide, 2nm
    // becomes 2e-9 / (1e-9 * 0.5) = 4 pixels. The width serves for both directions, even where the
    // pixel height differs.
    for (std::size_t i = 0; i < pixels.size() && i < step.lengthsInMetres.size(); ++i)
        if (!std::isnan(step.lengthsInMetres[i]))
            pixels[i] = step.lengthsInMetres[i] / (quvo::unitMetres(size.unit) * size.width);
    // Rules between the values can be judged only now that all are in pixels, such as the order of
    // a bandpass given as one length and one pixel count.
    if (const std::string refusal = quvo::argumentRefusal(*step.info, pixels); !refusal.empty())
        return step.word + ": " + refusal;
    return {};
}


std::optional<quvo::PixelSize> parsePixelSize(const std::string& text) {
    // The unit is what follows the last digit or point.
    const auto last = text.find_last_of("0123456789.");
    // Refuses text without a digit or point and text that ends in one: a size must have a unit, so
    // "0.5" alone is not enough.
    if (last == std::string::npos || last + 1 >= text.size())
        return std::nullopt;
    double factor = 1.0;
    const auto unit = quvo::parseUnit(std::string_view(text).substr(last + 1), factor);
    if (!unit)
        return std::nullopt;
    const std::string_view numbers = std::string_view(text).substr(0, last + 1);
    // The presence of a comma sets how many numbers are asked for. "2.5,3um" splits into "2.5,3"
    // and "um" and must give two; "1,2,3nm" also asks for two and is refused for the third.
    auto sizes = parseNumbers(numbers, numbers.find(',') == std::string_view::npos ? 1 : 2);
    if (!sizes)
        return std::nullopt;
    const double w = (*sizes)[0] * factor;
    // A single size means square pixels. The factor that parseUnit gives applies to both sizes,
    // since one unit ends the whole text.
    const double h = sizes->size() == 2 ? (*sizes)[1] * factor : w;
    const quvo::PixelSize size = quvo::makePixelSize(w, h, *unit);
    // A spectrum holds the reciprocal: a size too small to have one would be
    // dropped later without a word.
    if (!size.known() || !std::isfinite(1.0 / size.width) || !std::isfinite(1.0 / size.height))
        return std::nullopt;
    return size;
}

std::vector<FileOutput> fileOutputs(CommandLine& cl) {
    std::vector<FileOutput> outputs;
    // Options that were not given are listed too, with an empty path behind the pointer. The
    // pointers lead into cl itself, so a caller can change a name through them, and they hold only
    // as long as cl stays in place.
    for (const FileOption& f : kFileOptions)
        outputs.push_back({f.option, &(cl.*f.file), f.stdoutExtension});
    // "-" for -o is written as PNG by the table; --format tif turns that into ".tif". This relies
    // on -o being the table's first row.
    if (!cl.format.empty())
        outputs.front().stdoutExtension = "." + cl.format;
    // --line takes two values and so has no row in the table; it is added here, and only when
    // given, because its file name lives inside the optional request.
    if (cl.line)
        outputs.push_back({"--line", &cl.line->file, ".csv"});
    return outputs;
}

std::optional<UsageError> parseCommandLine(const std::vector<std::string>& args, CommandLine& cl) {
    const int argc = static_cast<int>(args.size());
    auto takeValue = [&](int& i, std::string& into) -> std::optional<UsageError> {
        // Bound before i moves on, so that the last message still names the option and not its
        // value.
        const std::string& option = args[i];
        if (i + 1 >= argc)
            return UsageError{option + " needs a file name"};
        // A non-empty string is the sign that the option was given, which is why an empty name is
        // refused below. The value may begin with a dash: "-o -" has to pass.
        if (!into.empty())
            return UsageError{option + " given twice"};
        into = args[++i];
        if (into.empty())
            return UsageError{option + " needs a file name"};
        return std::nullopt;
    };
    // A count from 1 to kMaxThreads for --threads and --jobs.
    auto takeCount = [&](int& i, int& into) -> std::optional<UsageError> {
        const std::string& option = args[i];
        const std::string range = option + " needs a count from 1 to " + std::to_string(workers::kMaxThreads);
        if (i + 1 >= argc)
            return UsageError{range};
        // 0 stands for not given, both here and in CommandLine.
        if (into != 0)
            return UsageError{option + " given twice"};
        const std::optional<int> n = workers::parseThreadCount(args[i + 1]);
        if (!n)
            return UsageError{range + ": " + args[i + 1]};
        into = *n;
        ++i;
        return std::nullopt;
    };
    // An option with one value that parse reads (an optional of what into
    // holds): missing names what it needs, bad the same before the value.
    auto takeParsed = [&](int& i, auto& into, bool given, auto parse, const std::string& missing,
                          const std::string& bad) -> std::optional<UsageError> {
        if (i + 1 >= argc)
            return UsageError{missing};
        // The caller says whether the option was given before, since the sign differs: has_value()
        // for the optionals, a value other than 0 for the plain numbers.
        if (given)
            return UsageError{args[i] + " given twice"};
        // into and i change only when the value parses; otherwise the message quotes the word that
        // was refused.
        if (auto value = parse(args[i + 1])) {
            into = *value;
            ++i;
            return std::nullopt;
        }
        return UsageError{bad + ": " + args[i + 1]};
    };
    bool haveInput = false;
    bool nextIsInput = false;  // after "--"
    for (int i = 0; i < argc; ++i) {
        const std::string& arg = args[i];
        std::optional<UsageError> problem;
        if (nextIsInput) {
            // "--" covers just the one word after it, so that an input may begin with a dash; the
            // words after that are options and operations again. It also names an input after -i,
            // where a bare word would be read as an operation.
            nextIsInput = false;
            if (arg.empty())
                problem = UsageError{"no input given"};
            else if (!haveInput) {
                cl.input = arg;
                haveInput = true;
            } else
                cl.inputs.push_back(arg);
        } else if (arg == "--help" || arg == "-h") {
            // Returns at once, without the words that follow or the checks after the loop, so
            // --help works without an input. A bad word before it has already been reported.
            cl.help = true;
            return std::nullopt;
        } else if (arg == "--version") {
            cl.version = true;
            return std::nullopt;
        } else if (arg == "--input-types") {
            cl.inputTypes = true;
            return std::nullopt;
        } else if (arg == "--") {
            nextIsInput = true;
        } else if (const FileOption* f = fileOption(arg)) {
            std::string& file = cl.*(f->file);
            problem = takeValue(i, file);
            // "-" skips the name check, having no extension to judge; stdoutExtension stands in
            // for it.
            if (!problem && f->nameOk && file != "-" && !f->nameOk(file))
                problem = UsageError{f->badName + file};
        } else if (arg == "--line") {
            if (cl.line)
                problem = UsageError{"--line given twice"};
            else if (i + 2 >= argc || args[i + 2].empty())
                problem = UsageError{"--line needs X0,Y0,X1,Y1 and a file name"};
            else if (auto ends = parseNumbers(args[i + 1], 4))
                cl.line = LineRequest{(*ends)[0], (*ends)[1], (*ends)[2], (*ends)[3], args[i + 2]};
            else
                problem = UsageError{"--line needs X0,Y0,X1,Y1 as four numbers: " + args[i + 1]};
            // Steps over both values, the numbers and the file name. After a problem the move has
            // no effect, because the function returns below.
            i += 2;
        } else if (arg == "--peak-count") {
            const std::optional<int> n = i + 1 < argc ? parseInt(args[i + 1]) : std::nullopt;
            // The default of 10 is also a value the user may ask for, so a repeat can be told only
            // from a flag of its own.
            if (cl.peakCountGiven)
                problem = UsageError{"--peak-count given twice"};
            else if (!n || *n < 1)
                problem = UsageError{"--peak-count needs a whole number of at least 1" +
                                     (i + 1 < argc ? ": " + args[i + 1] : std::string())};
            else {
                cl.peakCount = *n;
                cl.peakCountGiven = true;
                ++i;
            }
        } else if (arg == "--bins") {
            const std::string needs = "--bins needs a count from 1 to " + std::to_string(kMaxBins);
            // The range starts at 1, which keeps 0 free to mean not given; the upper limit is 1 <<
            // 20, or 1048576.
            problem = takeParsed(i, cl.bins, cl.bins != 0, [](const std::string& v) {
                const auto n = parseInt(v);
                return n && *n >= 1 && *n <= kMaxBins ? n : std::nullopt;
            }, needs, needs);
        } else if (arg == "--pixel-size") {
            problem = takeParsed(i, cl.pixelSize, cl.pixelSize.has_value(), parsePixelSize,
                                 "--pixel-size needs SIZE[,SIZE_Y]UNIT, UNIT one of m, mm, um, nm, A",
                                 "--pixel-size needs SIZE[,SIZE_Y]UNIT with sizes above 0 and UNIT one of m, mm, "
                                 "um, nm, A");
        } else if (arg == "--range") {
            problem = takeParsed(i, cl.range, cl.range.has_value(), parseRange,
                                 "--range needs LO,HI (LO < HI) or auto", "--range needs LO,HI (finite, LO < HI) or auto");
        } else if (arg == "--values-depth") {
            problem = takeParsed(i, cl.valuesDepth, cl.valuesDepth.has_value(), parseDepth,
                                 "--values-depth needs 8, 16 or float", "--values-depth needs 8, 16 or float");
        } else if (arg == "--colormap") {
            problem = takeParsed(i, cl.colourMap, cl.colourMap.has_value(), quvo::colourMapNamed,
                                 "--colormap needs a name: " + colourMapWords(), "--colormap needs one of " + colourMapWords());
        } else if (arg == "--gpa-sigma") {
            problem = takeParsed(i, cl.gpaSigma, cl.gpaSigma.has_value(), [](const std::string& v) {
                const auto s = parseWhole<double>(v);
                return s && quvo::validSigma(*s) ? s : std::nullopt;
            }, "--gpa-sigma needs a sigma in frequency steps", "--gpa-sigma needs a finite number above 0");
        } else if (arg == "--gpa-reference") {
            problem = takeParsed(i, cl.gpaReference, cl.gpaReference.has_value(), [](const std::string& v) {
                // Just the width and height are bounded: "0,0,64,64" passes and "0,0,0,64" does
                // not. Whether the region lies within the image cannot be told while no image has
                // been read.
                const auto r = parseList<int>(v, 4);
                return r && (*r)[2] >= 1 && (*r)[3] >= 1
                           ? std::optional<ReferenceRegion>(ReferenceRegion{(*r)[0], (*r)[1], (*r)[2], (*r)[3]})
                           : std::nullopt;
            }, "--gpa-reference needs X,Y,W,H", "--gpa-reference needs four whole numbers X,Y,W,H, W and H at least 1");
        } else if (arg == "--info") {
            cl.info = true;
        } else if (arg == "--frame") {
            problem = takeParsed(i, cl.frame, cl.frame != 0, [](const std::string& v) {
                const auto n = parseInt(v);
                return n && *n >= 1 ? n : std::nullopt;
            }, "--frame needs a frame number from 1", "--frame needs a frame number from 1");
        } else if (arg == "--all-frames") {
            cl.allFrames = true;
        } else if (arg == "--threads") {
            problem = takeCount(i, cl.threads);
        } else if (arg == "--jobs") {
            problem = takeCount(i, cl.jobs);
        } else if (arg == "-i") {
            // A fresh string for each -i lets the option be repeated; reading into a member of cl
            // would make the second one "given twice".
            std::string input;
            problem = takeValue(i, input);
            if (!problem)
                cl.inputs.push_back(input);
            // From here on bare words are operations: in "-i a.png fft", fft is a step and not the
            // input. A positional input therefore has to come before the first -i or
            // --inputs-from.
            cl.batch = true;
        } else if (arg == "--inputs-from") {
            problem = takeValue(i, cl.inputsFrom);
            cl.batch = true;
        } else if (arg == "--failed") {
            problem = takeValue(i, cl.failedFile);
        } else if (arg == "--format") {
            if (!cl.format.empty())
                problem = UsageError{"--format given twice"};
            else if (i + 1 >= argc || std::find(std::begin(kStdoutFormats), std::end(kStdoutFormats),
                                                std::string_view(args[i + 1])) == std::end(kStdoutFormats))
                problem = UsageError{"--format needs png, tif or bmp" + (i + 1 < argc ? ": " + args[i + 1] : "")};
            else
                cl.format = args[++i];
        } else if (arg == "--done") {
            problem = takeValue(i, cl.doneFile);
        } else if (arg == "--skip-existing") {
            cl.skipExisting = true;
        } else if (arg == "--first-index") {
            problem = takeParsed(i, cl.firstIndex, cl.firstIndex != 0, parseWhole<std::uint64_t>,
                                 "--first-index needs a whole number", "--first-index needs a whole number");
        } else if (arg == "--input-root") {
            problem = takeValue(i, cl.inputRoot);
        } else if (arg == "--table-dir") {
            problem = takeValue(i, cl.tableDir);
        } else if (arg == "--check-outputs") {
            cl.checkOutputs = true;
        } else if (arg == "--estimate") {
            cl.estimate = true;
        } else if (arg == "--progress") {
            cl.progress = true;
        } else if (arg == "-q" || arg == "--quiet") {
            cl.quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Comes after all the known options. A lone "-" is too short for this test and goes on
            // to be the input, meaning standard input.
            problem = UsageError{"unknown option " + arg};
        } else if (!haveInput && !cl.batch) {
            // The first bare word is the input, unless a batch option has already come. An empty
            // word is taken here as well and is refused after the loop.
            cl.input = arg;
            haveInput = true;
        } else {
            std::string why;
            if (auto step = parseStep(arg, why))
                cl.steps.push_back(*step);
            else
                problem = UsageError{why.empty() ? "unknown operation " + arg : why};
        }
        // Stops at the first problem, with cl filled as far as the walk had come; cl is complete
        // only when nothing is returned.
        if (problem)
            return problem;
    }
    if (nextIsInput)
        return UsageError{"-- needs the input after it"};
    // A batch may do without a positional input, since -i or --inputs-from supplies the files.
    if ((!haveInput || cl.input.empty()) && !cl.batch)
        return UsageError{"no input given"};
    if (!cl.format.empty() && cl.output != "-")
        return UsageError{"--format chooses what -o - writes; other outputs take it from their name"};
    int toStdout = 0;
    // Counts through fileOutputs, so a row added to kFileOptions falls under this rule without a
    // change here. Two outputs on one stream would run into each other.
    for (const FileOutput& f : fileOutputs(cl))
        toStdout += *f.path == "-";
    if (toStdout > 1)
        return UsageError{"only one output can go to standard output"};
    // The positional input, the list and the -i files share one standard input, so "-
    // --inputs-from -" counts 2 and is refused.
    int fromStdin = (haveInput && cl.input == "-") + (cl.inputsFrom == "-");
    for (const std::string& input : cl.inputs)
        fromStdin += input == "-";
    if (fromStdin > 1)
        return UsageError{"standard input can be read only once"};
    if (cl.estimate && cl.batch)
        return UsageError{"--estimate takes one INPUT"};
    if (cl.checkOutputs && !cl.batch)
        return UsageError{"--check-outputs checks the outputs of many inputs; give -i or --inputs-from"};
    if ((cl.range || cl.colourMap) && cl.viewFile.empty())
        return UsageError{"--range and --colormap choose how --view draws; give --view FILE.png too"};
    // The table lets "-" through for --strain, as for the other file options, so it is turned down
    // here: one stream cannot hold four files.
    if (cl.strainPrefix == "-")
        return UsageError{"--strain writes four files; it needs a name to begin them with, not -"};
    if ((cl.gpaSigma || cl.gpaReference) && cl.strainPrefix.empty())
        return UsageError{"--gpa-sigma and --gpa-reference are of the strain maps; give --strain PREFIX too"};
    if (cl.valuesDepth && cl.valuesFile.empty())
        return UsageError{"--values-depth chooses how --values writes; give --values FILE too"};
    // Comparing the optional with a value is false when --values-depth was not given. "--values -
    // --values-depth float" passes, because the table has "-" written as .tif for --values.
    if (cl.valuesDepth == quvo::SampleDepth::float32 && isPngName(cl.valuesFile))
        return UsageError{"a PNG holds 8 or 16-bit values; write floats as .tif or .fits: " + cl.valuesFile};
    // A frame of 0 means not given, so --all-frames alone passes.
    if (cl.frame != 0 && cl.allFrames)
        return UsageError{"--frame takes one frame, --all-frames every one; give one of them"};
    if (cl.bins != 0 && cl.valueHistogramFile.empty())
        return UsageError{"--bins counts the values of --value-histogram; give --value-histogram FILE.csv too"};
    return std::nullopt;
}

}  // namespace quvotool
