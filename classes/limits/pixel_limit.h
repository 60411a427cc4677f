// The largest image quvo accepts, in pixels. Every reader of outside files
// checks a declared size against it before allocating any plane, so that a
// lying header cannot make the program ask for more memory than a real image
// would need.
#pragma once

#include <cstdint>
#include <string>

namespace quvo {

constexpr std::uint64_t kDefaultMaxPixels = std::uint64_t{1} << 28;

// QUVO_MAX_PIXELS when it holds a positive whole number, else 2^28. Read once
// per call, so that tests and tools may change it before reading a file.
std::uint64_t maxPixels();

// True when width x height (both at least 1) stays within maxPixels(); the
// product is formed in 64 bits, so no extent can overflow it.
bool withinPixelLimit(std::uint64_t width, std::uint64_t height);

// "W x H = P pixels exceeds the limit of L pixels (QUVO_MAX_PIXELS)": the
// refusal text that names both numbers.
std::string pixelLimitText(std::uint64_t width, std::uint64_t height);

}  // namespace quvo
