/*
 * Turns a side file into three extents: readInfFile loads at most kMaxInfBytes of it, and
 * parseInfText pulls the numbers out in order.
 */
#include "inf_text.h"

#include "cfile.h"

#include <algorithm>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

namespace {

// Extraction goes through v because a failed or overflowing read overwrites its target; value
// keeps its 0 instead. The stream stays failed, so "12 x 5" gives 12, 0, 0.
void readnumber(std::istream& in, long long& value) {
    long long v = 0;
    if (in >> v)
        value = v;
}

}  // namespace

InfExtents parseInfText(std::string_view text) {
    std::istringstream in{std::string(text)};
    // Plain decimal digits whatever the user's locale (no digit grouping).
    in.imbue(std::locale::classic());
    InfExtents e;
    readnumber(in, e.rows);
    readnumber(in, e.columns);
    readnumber(in, e.depth);
    return e;
}

InfFile readInfFile(const char* path, InfExtents& e) {
    CFile side(path, CFile::modeRead);
    if (!side.IsOpen())
        return InfFile::missing;
    if (!side.IsRegularFile())
        return InfFile::notRegular;
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(side.GetLength(), kMaxInfBytes)), '\0');
    text.resize(side.Read(text.data(), text.size()));
    e = parseInfText(text);
    return InfFile::read;
}

std::string infSidePath(std::string_view imgPath) {
    // A path under four characters gives just ".inf".
    return std::string(imgPath.substr(0, imgPath.size() >= 4 ? imgPath.size() - 4 : 0)) + ".inf";
}
