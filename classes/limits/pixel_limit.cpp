/*
 * Takes the pixel ceiling from the environment at each query, tests extents against it by
 * division, and words the refusal. Nothing is cached, so the test and the text quote the same
 * limit only while the variable stays unchanged between them.
 */
#include "pixel_limit.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace quvo {

std::uint64_t maxPixels() {
    const char* text = std::getenv("QUVO_MAX_PIXELS");
    if (!text || !*text)
        return kDefaultMaxPixels;
    std::uint64_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [p, ec] = std::from_chars(text, end, value);
    // The digits must fill the whole text: "1e6" stops at the e and "-5" fails for an unsigned
    // value, so both give the default.
    if (ec != std::errc() || p != end || value == 0)
        return kDefaultMaxPixels;
    return value;
}

bool withinPixelLimit(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0)
        return true;
    const std::uint64_t limit = maxPixels();
    // width * height <= limit without forming a product that could wrap.
    return width <= limit && height <= limit / width;
}

std::string pixelLimitText(std::uint64_t width, std::uint64_t height) {
    std::string text = std::to_string(width) + " x " + std::to_string(height);
    // The division shows whether the product fits in 64 bits; one that would wrap is left out of
    // the text.
    if (height == 0 || width <= UINT64_MAX / height)
        text += " = " + std::to_string(width * height) + " pixels";
    else
        text += " pixels";
    text += " exceeds the limit of " + std::to_string(maxPixels()) + " pixels (QUVO_MAX_PIXELS)";
    return text;
}

}  // namespace quvo
