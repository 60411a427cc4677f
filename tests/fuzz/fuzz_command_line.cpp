// quvo-tool's command line: the input split at its zero bytes gives the
// words after the program's name.
#include "fuzz_support.h"

#include "command_line.h"

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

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
    if (!word.empty())
        args.push_back(word);

    quvotool::CommandLine cl;
    const auto problem = quvotool::parseCommandLine(args, cl);
    if (problem) {
        fuzzing::check(!problem->text.empty(), "a usage error without a text");
        return 0;
    }
    if (cl.help || cl.version || cl.inputTypes)
        return 0;
    // An input: the positional one, or those of a run over many (-i, --inputs-from).
    fuzzing::check(!cl.input.empty() || !cl.inputs.empty() || !cl.inputsFrom.empty(), "accepted without an input");
    // Every output named has an extension that some writer takes.
    auto endsLike = [](std::string name, std::initializer_list<const char*> exts, bool anyCase) {
        if (anyCase)
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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
    // Every step holds its operation's declared values, each within its
    // declared range and in the declared order.
    for (const quvotool::Step& s : cl.steps) {
        fuzzing::check(s.info != nullptr, "a step without its operation");
        const quvo::Arguments& args = s.info->arguments;
        const bool file = args.list.size() == 1 && args.list[0].type == quvo::ArgumentType::file;
        if (file) {
            fuzzing::check(!s.maskFile.empty() && s.values.empty(), "a file argument without its file");
            continue;
        }
        fuzzing::check(s.values.size() == args.list.size(), "a step with other values than declared");
        for (std::size_t i = 0; i < s.values.size(); ++i)
            fuzzing::check(quvo::inRange(args.list[i], s.values[i]), "a value outside its declared range");
        if (args.orderRefusal)
            for (std::size_t i = 1; i < s.values.size(); ++i)
                fuzzing::check(s.values[i - 1] < s.values[i], "values out of their declared order");
        fuzzing::check(s.op != nullptr || s.filter != quvotool::Filter::none, "a step with nothing to run");
    }
    if (cl.line)
        fuzzing::check(!cl.line->file.empty(), "a line profile without a file");
    return 0;
}
