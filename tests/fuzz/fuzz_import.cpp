// The image import from memory: whatever the format's library makes of the
// bytes, the result is either a whole image within the pixel limit, its
// planes in step and the same bit for bit when read again under other heap
// contents, or a failure with a reason, the same each time. An input whose
// first byte is below 16 gives the extension hint (the formats that the
// content alone cannot tell) and is followed by the file; any other input is
// a file read without a hint.
#include "fuzz_support.h"

#include "heap_patterns.h"
#include "image_import.h"
#include "pixel_limit.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quiet();
    // A few bytes of a compressed format may declare any size up to the
    // limit; a smaller one keeps each run within the fuzzer's memory while
    // the refusal beyond it is still tried. QUVO_MAX_PIXELS, if set, holds.
    static const bool limited = setenv("QUVO_MAX_PIXELS", "65536", 0) == 0;
    (void)limited;
    static const std::string_view kHints[] = {"", "png", "tif", "jpg", "pgm", "pgm", "ppm", "pbm",
                                              "gif", "webp", "bmp", "tiff", "jpeg", ".PNG", "img", "x"};
    std::string_view hint;
    if (size >= 1 && data[0] < 16) {
        hint = kHints[data[0]];
        ++data;
        --size;
    }
    heap_patterns::fill(0xA5, 4096);
    const quvo::FileOutcome r = quvo::importImageData(data, size, hint, "fuzz input");
    heap_patterns::fill(0x5A, 4096);
    const quvo::FileOutcome again = quvo::importImageData(data, size, hint, "fuzz input");
    fuzzing::check(bool(r) == bool(again) && fuzzing::refusalReason(r.error) == fuzzing::refusalReason(again.error),
                   "two reads of the same bytes end differently");
    if (!r) {
        fuzzing::check(!r.error.empty(), "a failed import without a reason");
        return 0;
    }
    fuzzing::check(heap_patterns::planes(*r.image) == heap_patterns::planes(*again.image),
                   "two reads of the same bytes give different planes");
    fuzzing::check(r.error.empty(), "an import with both an image and an error");
    const VBfns& v = *r.image;
    const int w = v.getvbx(), h = v.getvby();
    fuzzing::check(w >= 1 && h >= 1, "an imported image without extents");
    fuzzing::check(quvo::withinPixelLimit(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)),
                   "an imported image beyond the pixel limit");
    const Image& bytes = v.byteplane();
    const Farray& real = v.realplane();
    const FCarray& complex = v.complexplane();
    fuzzing::check(bytes.xdim() == w && bytes.ydim() == h && bytes.data(), "byte plane out of step");
    fuzzing::check(real.xdim() == w && real.ydim() == h && real.data(), "real plane out of step");
    fuzzing::check(complex.xdim() == w && complex.ydim() == h && complex.data(), "complex plane out of step");
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    for (std::size_t i = 0; i < n; ++i) {
        const float f = real.data()[i];
        const FComplex z = complex.data()[i];
        fuzzing::check((std::isnan(f) && std::isnan(z.re)) || f == z.re, "complex plane differs from the real");
        fuzzing::check(z.im == 0.0f, "an imported image with imaginary parts");
        // The display of samples that are no numbers is black.
        if (!std::isfinite(f))
            fuzzing::check(bytes.data()[i] == 0, "a non-finite sample shows other than black");
    }
    return 0;
}
