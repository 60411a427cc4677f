// Writes a file from its template with the lists that the tables make: the
// desktop entry's MIME types and the lists of file types of the manual pages,
// the AppStream metadata and the package description (from the table of
// formats), and the manual page's operations (from the operation table):
//   quvo-fill-template [--wrap WIDTH] TEMPLATE OUTPUT
// With --wrap every paragraph of the result is set again in lines of at most
// WIDTH characters, as a package description must be.
#include "file_formats.h"
#include "operations.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Paragraphs, separated by empty lines, each set in lines of at most width.
std::string rewrapped(const std::string& text, std::size_t width) {
    std::string out;
    std::string paragraph;
    auto flush = [&] {
        if (paragraph.empty())
            return;
        if (!out.empty())
            out += "\n";
        out += quvo::wrapText(paragraph, width, "") + "\n";
        paragraph.clear();
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.find_first_not_of(' ') == std::string::npos)
            flush();
        else
            (paragraph += paragraph.empty() ? "" : " ") += line;
    }
    flush();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t wrap = 0;
    if (args.size() == 4 && args[0] == "--wrap") {
        wrap = std::stoul(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2 || (argc == 5 && wrap == 0)) {
        std::cerr << "usage: quvo-fill-template [--wrap WIDTH] TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(args[0], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    using quvo::Listed;
    const std::pair<std::string, std::string> marks[] = {
        {"@QUVO_MIME_TYPES@", quvo::desktopMimeTypes()},
        {"@QUVO_OPERATIONS@\n", quvo::operationsManPage()},
        {"@QUVO_INPUT_TYPES@", quvo::extensionList(Listed::read, true)},
        {"@QUVO_WRITTEN_TYPES@", quvo::extensionList(Listed::written)},
        {"@QUVO_VALUE_TYPES@", quvo::extensionList(Listed::values)},
        {"@QUVO_IMPORT_TYPES@", quvo::typeList(Listed::imported)},
        {"@QUVO_READ_FORMATS@", quvo::formatNames(Listed::read)},
    };
    bool filled = false;
    for (const auto& [mark, list] : marks)
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + list.size())) {
            text.replace(at, mark.size(), list);
            filled = true;
        }
    if (!in || !filled) {
        std::cerr << "quvo-fill-template: " << args[0] << " is missing or has no mark to fill\n";
        return 1;
    }
    if (wrap != 0)
        text = rewrapped(text, wrap);
    std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "quvo-fill-template: cannot write " << args[1] << "\n";
        return 1;
    }
    return 0;
}
