// The import of a file and of the same bytes in memory: both give the same
// planes bit for bit, or both refuse with the same reason.
#include "fuzz_support.h"

#include "heap_patterns.h"
#include "image_import.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quiet();
    static const bool limited = setenv("QUVO_MAX_PIXELS", "65536", 0) == 0;
    (void)limited;
    static const std::string path = fuzzing::scratch("input.img");
    fuzzing::writeFile(path, data, size);
    const quvo::FileOutcome fromFile = quvo::importImage(path);
    const quvo::FileOutcome fromMemory = quvo::importImageData(data, size, "", path);
    fuzzing::check(bool(fromFile) == bool(fromMemory), "a file and its bytes read differently");
    if (!fromFile) {
        fuzzing::check(fuzzing::refusalReason(fromFile.error) == fuzzing::refusalReason(fromMemory.error),
                       "a file and its bytes refused for different reasons");
        return 0;
    }
    fuzzing::check(heap_patterns::planes(*fromFile.image) == heap_patterns::planes(*fromMemory.image),
                   "a file and its bytes give different planes");
    return 0;
}
