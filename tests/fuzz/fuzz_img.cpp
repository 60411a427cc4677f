// The IMG reader with its INF side file. The input is split in two: its
// first byte n gives the length of the side file's text that follows (255:
// no side file at all), the rest is the IMG file.
#include "fuzz_support.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quiet();
    static const std::string img = fuzzing::scratch("input.img");
    static const std::string inf = fuzzing::scratch("input.inf");
    static const std::string out = fuzzing::scratch("saved.img");
    if (size == 0)
        return 0;
    const std::size_t n = data[0];
    std::remove(inf.c_str());
    std::size_t at = 1;
    if (n != 255) {
        const std::size_t text = n < size - 1 ? n : size - 1;
        fuzzing::writeFile(inf, data + 1, text);
        at += text;
    }
    fuzzing::writeFile(img, data + at, size - at);

    fuzzing::checkOpenFile(img, out);
    return 0;
}
