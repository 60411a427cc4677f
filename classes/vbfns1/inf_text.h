// The INF side file of an IMG image: three decimal whole numbers separated by
// white space, the rows, the row length and the number of planes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct InfExtents {
    long long rows = 0;     // N1, the y extent
    long long columns = 0;  // N2, the x extent
    long long depth = 0;    // N3, planes in the IMG file
};

// Reads the numbers in order with formatted extraction; a number that cannot
// be read stays 0, and so does every one after it.
InfExtents parseInfText(std::string_view text);

// Side files are a few bytes; no more than this is ever read of one.
constexpr std::size_t kMaxInfBytes = std::size_t{1} << 20;

enum class InfFile { missing, notRegular, read };

// Reads and parses the side file at path into e: missing when it cannot be
// opened, notRegular (nothing read, nothing waited for) for a FIFO, device
// or folder.
InfFile readInfFile(const char* path, InfExtents& e);

// The side file of the IMG file at imgPath: the same name with its last four
// characters (the ".img") replaced by ".inf".
std::string infSidePath(std::string_view imgPath);
