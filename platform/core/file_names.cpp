/*
 * Compares the end of a name with an extension, working backwards from the last character.
 */
#include "file_names.h"

#include <algorithm>
#include <cctype>

namespace quvo {

bool endsWithNoCase(std::string_view text, std::string_view tail) {
    // The reverse walk reads tail.size() characters of text.
    if (text.size() < tail.size())
        return false;
    return std::equal(tail.rbegin(), tail.rend(), text.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace quvo
