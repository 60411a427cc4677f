// The BMP reader on any bytes: a load either gives a whole image, which
// saves and reloads as the same bytes, or leaves the container as it was.
#include "fuzz_support.h"

#include "vbfns1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quiet();
    static const std::string in = fuzzing::scratch("input.bmp");
    static const std::string out = fuzzing::scratch("saved.bmp");
    fuzzing::writeFile(in, data, size);

    VBfns v = fuzzing::marked();
    const int r = v.openfile(in.c_str());
    fuzzing::checkLoad(v, r, in);
    if (r == 0)
        fuzzing::checkSavesAndReloads(v, out);
    return 0;
}
