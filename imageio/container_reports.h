// What the container's own readers and writers (openfile, savefile) said
// while their boxes were held: their first report, for a refusal told in one
// line.
#pragma once

#include "cobject.h"

#include <string>

namespace quvo {

// The first held report without the name of the function that made it
// ("VBfns::openimgfile: bad extents ..." gives "bad extents ..."), or
// "refused" when there is none.
inline std::string firstContainerReport(const HeldMessages& held) {
    if (held.texts().empty())
        return "refused";
    std::string text = held.texts().front();
    if (text.starts_with("VBfns::")) {
        const auto colon = text.find(':', 7);
        if (colon != std::string::npos)
            text.erase(0, colon + 1);
    }
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? "refused" : text.substr(first, last - first + 1);
}

}  // namespace quvo
