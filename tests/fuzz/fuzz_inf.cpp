// The INF parser alone, and what the IMG reader makes of its numbers: where
// they describe a small image, a file of exactly that length loads with
// those extents.
#include "fuzz_support.h"

#include "inf_text.h"
#include "vbfns1.h"

#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quiet();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const InfExtents e = parseInfText(text);
    if (e.rows < 1 || e.columns < 1 || e.depth < 1 || e.rows > 64 || e.columns > 64 || e.depth > 4)
        return 0;

    static const std::string img = fuzzing::scratch("parsed.img");
    static const std::string inf = fuzzing::scratch("parsed.inf");
    fuzzing::writeFile(inf, data, size);
    const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(e.rows * e.columns * e.depth), 7);
    fuzzing::writeFile(img, pixels.data(), pixels.size());
    VBfns v = fuzzing::marked();
    fuzzing::check(v.openimgfile(img.c_str()) == 0, "an image of the parsed extents does not load");
    fuzzing::check(v.getvby() == e.rows && v.getvbx() == e.columns, "the image loads with other extents");
    return 0;
}
