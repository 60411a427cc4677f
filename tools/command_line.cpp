#include "command_line.h"

#include <charconv>
#include <string_view>

namespace quvotool {

namespace {

struct NamedOperation {
    const char* name;
    Operation op;
};

constexpr NamedOperation kOperations[] = {
    {"fft", &VBfns::fft},         {"ifft", &VBfns::ifft},     {"cohere1", &VBfns::rice5},
    {"cohere2", &VBfns::rice6},   {"color1", &VBfns::rice4},  {"smooth3x3", &VBfns::smooth3x3},
    {"rice1", &VBfns::rice1},     {"rice2", &VBfns::rice2},   {"rice3", &VBfns::rice3},
    {"rice4", &VBfns::rice4},     {"rice5", &VBfns::rice5},   {"rice6", &VBfns::rice6},
};

std::optional<int> parseInt(std::string_view s) {
    int v = 0;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc() || p != end || s.empty())
        return std::nullopt;
    return v;
}

std::optional<Step> parseStep(const std::string& word) {
    Step step;
    step.word = word;
    for (const NamedOperation& named : kOperations) {
        if (word == named.name) {
            step.op = named.op;
            return step;
        }
    }
    const std::string_view zoom = "zoom:";
    if (word.compare(0, zoom.size(), zoom) != 0)
        return std::nullopt;
    const std::string_view rest = std::string_view(word).substr(zoom.size());
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const auto x = parseInt(rest.substr(0, comma));
    const auto y = parseInt(rest.substr(comma + 1));
    if (!x || !y)
        return std::nullopt;
    step.x = *x;
    step.y = *y;
    return step;
}

bool hasImageExtension(const std::string& path) {
    if (path.size() < 4)
        return false;
    const std::string ext = path.substr(path.size() - 4);
    return ext == ".bmp" || ext == ".img";
}

}  // namespace

std::optional<UsageError> parseCommandLine(const std::vector<std::string>& args, CommandLine& cl) {
    const int argc = static_cast<int>(args.size());
    auto takeValue = [&](int& i, std::string& into) -> std::optional<UsageError> {
        const std::string& option = args[i];
        if (i + 1 >= argc)
            return UsageError{option + " needs a file name"};
        if (!into.empty())
            return UsageError{option + " given twice"};
        into = args[++i];
        if (into.empty())
            return UsageError{option + " needs a file name"};
        return std::nullopt;
    };
    bool haveInput = false;
    for (int i = 0; i < argc; ++i) {
        const std::string& arg = args[i];
        std::optional<UsageError> problem;
        if (arg == "--help" || arg == "-h") {
            cl.help = true;
            return std::nullopt;
        } else if (arg == "-o") {
            problem = takeValue(i, cl.output);
            if (!problem && !hasImageExtension(cl.output))
                problem = UsageError{"the output name must end in .bmp or .img: " + cl.output};
        } else if (arg == "--real") {
            problem = takeValue(i, cl.realFile);
        } else if (arg == "--complex") {
            problem = takeValue(i, cl.complexFile);
        } else if (arg == "--info") {
            cl.info = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            problem = UsageError{"unknown option " + arg};
        } else if (!haveInput) {
            cl.input = arg;
            haveInput = true;
        } else if (auto step = parseStep(arg)) {
            cl.steps.push_back(*step);
        } else {
            problem = UsageError{"unknown operation " + arg};
        }
        if (problem)
            return problem;
    }
    if (!haveInput || cl.input.empty())
        return UsageError{"no input given"};
    return std::nullopt;
}

}  // namespace quvotool
