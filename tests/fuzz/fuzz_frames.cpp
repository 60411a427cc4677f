// The frame readers from memory (multi-page TIFF, GIF frames, MRC sections,
// DM3/DM4 planes): whatever the bytes, the reader either opens with a
// number of frames of one size, each frame read alike under other heap
// contents, or refuses with a reason.
#include "fuzz_support.h"

#include "heap_patterns.h"
#include "image_frames.h"
#include "pixel_limit.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quiet();
    static const bool limited = setenv("QUVO_MAX_PIXELS", "65536", 0) == 0 && setenv("QUVO_MAX_MEMORY", "256M", 0) == 0;
    (void)limited;
    quvo::FramesOpened opened = quvo::openFramesData(data, size, "fuzz input");
    if (!opened) {
        fuzzing::check(!opened.error.empty(), "a refused series without a reason");
        return 0;
    }
    quvo::FrameReader& reader = *opened.reader;
    fuzzing::check(reader.frames() >= 1, "a series without frames");
    fuzzing::check(quvo::withinPixelLimit(static_cast<std::uint64_t>(reader.width()),
                                          static_cast<std::uint64_t>(reader.height())),
                   "a series beyond the pixel limit");
    // The first and the last frames, and one between.
    for (int k : {0, reader.frames() / 2, reader.frames() - 1}) {
        heap_patterns::fill(0xA5, 4096);
        const quvo::FileOutcome once = reader.read(k);
        heap_patterns::fill(0x5A, 4096);
        const quvo::FileOutcome again = reader.read(k);
        fuzzing::check(bool(once.image) == bool(again.image), "two reads of a frame end differently");
        if (!once.image) {
            fuzzing::check(!once.error.empty(), "a failed frame without a reason");
            continue;
        }
        fuzzing::check(once.image->getvbx() == reader.width() && once.image->getvby() == reader.height(),
                       "a frame of another size than the series'");
        fuzzing::check(heap_patterns::planes(*once.image) == heap_patterns::planes(*again.image),
                       "two reads of a frame give different planes");
    }
    return 0;
}
