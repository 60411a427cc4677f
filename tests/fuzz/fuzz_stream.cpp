// The import of a stream (standard input) over the same bytes as the import
// of them in memory: the stream reads no further than the image's records
// reach, so where both read an image it is the same, bit for bit.
#include "fuzz_support.h"

#include "heap_patterns.h"
#include "image_import.h"
#include "stream_import.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quiet();
    static const bool limited = setenv("QUVO_MAX_PIXELS", "65536", 0) == 0;
    (void)limited;
    static const std::string path = fuzzing::scratch("stream.bin");
    fuzzing::writeFile(path, data, size);
    const int fd = ::open(path.c_str(), O_RDONLY);
    fuzzing::check(fd >= 0, "the scratch file does not open");
    const quvo::FileOutcome fromStream = quvo::importStream(fd, "standard input");
    ::close(fd);
    fuzzing::check(bool(fromStream) == bool(fromStream.image), "a stream's outcome and its image disagree");
    if (!fromStream)
        return 0;
    const quvo::FileOutcome fromMemory = quvo::importImageData(data, size, "", "standard input");
    fuzzing::check(!fromMemory || heap_patterns::planes(*fromStream.image) == heap_patterns::planes(*fromMemory.image),
                   "a stream and its bytes give different planes");
    return 0;
}
