// The 24-bit bitmap object built from a header and pixel bytes. A bitmap
// file (starting with BM) gives its information header and what follows
// the 54 header bytes; any other input gives its first 40 bytes as the
// header and the rest as the pixels.
#include "fuzz_support.h"

#include "vbdib24.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quiet();
    const bool file = size >= 54 && data[0] == 'B' && data[1] == 'M';
    const std::size_t start = file ? 14 : 0;
    if (size < start + sizeof(BITMAPINFOHEADER))
        return 0;
    BITMAPINFOHEADER hd;
    std::memcpy(&hd, data + start, sizeof hd);
    const std::size_t at = file ? 54 : sizeof hd;
    const std::size_t count = size - at;
    const char* pixels = reinterpret_cast<const char*>(data + at);

    VBdib24 d(&hd, static_cast<int>(count), pixels);
    if (d.HasBitmap()) {
        fuzzing::check(d.getwidth() == hd.biWidth && d.getheight() == hd.biHeight, "extents differ from the header");
        fuzzing::check(static_cast<std::size_t>(d.getwidth()) * 3 * d.getheight() == count, "buffer of another size");
        fuzzing::check(std::memcmp(d.getbits(), pixels, count) == 0, "buffer differs from the pixels");
    } else {
        fuzzing::check(d.getwidth() == 0 && d.getheight() == 0, "a refused bitmap keeps extents");
    }
    VBdib24 copy(d);
    fuzzing::check(copy.getwidth() == d.getwidth() && copy.getheight() == d.getheight(), "copy of another size");
    VBdib24 assigned;
    assigned = copy;
    fuzzing::check(assigned.getwidth() == d.getwidth(), "assignment of another size");
    return 0;
}
