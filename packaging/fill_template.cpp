// Writes a file from its template with the lists that the tables make: the
// desktop entry's MIME types (from the table of formats) and the manual
// page's operations (from the operation table):
//   quvo-fill-template TEMPLATE OUTPUT
#include "file_formats.h"
#include "operations.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: quvo-fill-template TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::pair<std::string, std::string> marks[] = {
        {"@QUVO_MIME_TYPES@", quvo::desktopMimeTypes()},
        {"@QUVO_OPERATIONS@\n", quvo::operationsManPage()},
    };
    bool filled = false;
    for (const auto& [mark, list] : marks)
        if (const auto at = text.find(mark); at != std::string::npos) {
            text.replace(at, mark.size(), list);
            filled = true;
        }
    if (!in || !filled) {
        std::cerr << "quvo-fill-template: " << argv[1] << " is missing or has no mark to fill\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "quvo-fill-template: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
