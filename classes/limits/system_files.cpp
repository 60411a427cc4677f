/*
 * Reads a file through its stream buffer and trims text by narrowing a view, without copying.
 */
#include "system_files.h"

#include <fstream>
#include <sstream>

namespace quvo {

std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    // Reads to the end of the stream, since /proc files report a size of 0.
    text << in.rdbuf();
    return text.str();
}

// The result points into the caller's characters and must not outlive them.
std::string_view trimmedText(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace quvo
