// Writes the desktop entry from its template, with the MIME types of every
// file type quvo opens taken from the table of formats:
//   quvo-desktop-entry TEMPLATE OUTPUT
#include "file_formats.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: quvo-desktop-entry TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string mark = "@QUVO_MIME_TYPES@";
    const auto at = text.find(mark);
    if (!in || at == std::string::npos) {
        std::cerr << "quvo-desktop-entry: " << argv[1] << " is missing or has no " << mark << "\n";
        return 1;
    }
    text.replace(at, mark.size(), quvo::desktopMimeTypes());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "quvo-desktop-entry: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
