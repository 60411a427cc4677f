// quvo-tool's command line: the input split at its zero bytes gives the
// words after the program's name.
#include "fuzz_support.h"

#include "command_line.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// A refusal must explain itself; an accepted line must keep the rules checked below, whatever the
// bytes were.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quiet();
    std::vector<std::string> args;
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    // Empty words survive only when a zero byte ends them: a, 0, 0, b gives "a", "" and "b", while
    // a, 0 gives just "a".
    if (!word.empty())
        args.push_back(word);

    quvotool::CommandLine cl;
    const auto problem = quvotool::parseCommandLine(args, cl);
    if (problem) {
        fuzzing::check(!problem->text.empty(), "a usage error without a text");
        return 0;
    }
    // These requests are valid without an input, so they leave before the check for one.
    if (cl.help || cl.version || cl.inputTypes)
        return 0;
    // An input: the positional one, or those of a run over many (-i, --inputs-from).
    fuzzing::check(!cl.input.empty() || !cl.inputs.empty() || !cl.inputsFrom.empty(), "accepted without an input");
    // Every output named has an extension that some writer takes.
    auto endsLike = [](std::string name, std::initializer_list<const char*> exts, bool anyCase) {
        // Works on the by-value copy, so the caller's name stays as it is. The cast matters
        // because tolower is undefined for negative char values.
        if (anyCase)
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The length test has to come first: for a shorter name the subtraction would wrap round
        // and compare would throw out_of_range.
        for (const char* e : exts)
            if (name.size() >= std::strlen(e) && name.compare(name.size() - std::strlen(e), std::string::npos, e) == 0)
                return true;
        return false;
    };
    // "-" is standard output, in the format --format names.
    if (!cl.output.empty() && cl.output != "-")
        fuzzing::check(endsLike(cl.output, {".bmp", ".img"}, false) || endsLike(cl.output, {".png", ".tif", ".tiff"}, true),
                       "accepted an output that no writer takes");
    if (!cl.viewFile.empty() && cl.viewFile != "-")
        fuzzing::check(endsLike(cl.viewFile, {".png"}, true), "accepted a view that is not PNG");
    for (const quvotool::Step& s : cl.steps) {
        const bool filter = s.filter != quvotool::Filter::none;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        fuzzing::check(s.op != nullptr || filter || s.word.rfind("zoom:", 0) == 0,
                       "a step that is neither operation, filter nor zoom");
        using quvotool::Filter;
        if (s.filter == Filter::gauss || s.filter == Filter::highpass || s.filter == Filter::bandpass) {
            // Both halves are needed: infinity passes the comparison with zero. For a band, sigma1
            // must also lie below sigma2, so 0 < sigma1 < sigma2 holds.
            fuzzing::check(std::isfinite(s.sigma1) && s.sigma1 > 0.0, "a filter with a bad sigma");
            if (s.filter == Filter::bandpass)
                fuzzing::check(std::isfinite(s.sigma2) && s.sigma1 < s.sigma2, "a band with bad sigmas");
        } else if (s.filter == Filter::crop) {
            // Only the last two values of the region are held to a minimum of 1.
            fuzzing::check(s.region[2] >= 1 && s.region[3] >= 1, "a crop of no size");
        } else if (s.filter == Filter::notch) {
            fuzzing::check(std::isfinite(s.notch[0]) && std::isfinite(s.notch[1]) && std::isfinite(s.notch[2]) &&
                               s.notch[2] > 0.0,
                           "a notch with a bad centre or radius");
        } else if (s.filter == Filter::mask) {
            fuzzing::check(!s.maskFile.empty(), "a mask without a file");
        }
    }
    if (cl.line)
        fuzzing::check(!cl.line->file.empty(), "a line profile without a file");
    return 0;
}
