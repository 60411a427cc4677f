// The BMP reader on any bytes: a load either gives a whole image, which
// saves and reloads as the same bytes, or leaves the container as it was.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quiet();
    static const std::string in = fuzzing::scratch("input.bmp");
    static const std::string out = fuzzing::scratch("saved.bmp");
    fuzzing::writeFile(in, data, size);

    fuzzing::checkOpenFile(in, out);
    return 0;
}
