#include "inf_text.h"

#include <locale>
#include <sstream>
#include <string>

namespace {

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
