// The pixel limit: its setting and its arithmetic at the edges of 64 bits.
#include "pixel_limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

// A null value removes the variable. The destructor leaves it unset, so each case starts afresh.
struct LimitEnv {
    explicit LimitEnv(const char* value) {
        if (value)
            setenv("QUVO_MAX_PIXELS", value, 1);
        else
            unsetenv("QUVO_MAX_PIXELS");
    }
    ~LimitEnv() { unsetenv("QUVO_MAX_PIXELS"); }
};

// Empty, zero, negative or malformed settings fall back to the default instead of blocking all
// images; the largest 64-bit number is still taken as given.
TEST(PixelLimit, SettingOrDefault) {
    const struct {
        const char* value;
        std::uint64_t expected;
    } cases[] = {
        {nullptr, quvo::kDefaultMaxPixels}, {"", quvo::kDefaultMaxPixels},  {"0", quvo::kDefaultMaxPixels},
        {"-5", quvo::kDefaultMaxPixels},    {"12x", quvo::kDefaultMaxPixels}, {"1000", 1000},
        {"18446744073709551615", UINT64_MAX},
    };
    for (const auto& c : cases) {
        LimitEnv env(c.value);
        EXPECT_EQ(quvo::maxPixels(), c.expected) << (c.value ? c.value : "(unset)");
    }
}

TEST(PixelLimit, ProductNeverWraps) {
    LimitEnv env("100");
    EXPECT_TRUE(quvo::withinPixelLimit(10, 10));
    EXPECT_FALSE(quvo::withinPixelLimit(10, 11));
    EXPECT_TRUE(quvo::withinPixelLimit(1, 100));
    EXPECT_FALSE(quvo::withinPixelLimit(UINT64_MAX, 2));
    // 2^32 * 2^32 wraps to 0 in 64 bits, which would pass a plain comparison with the limit.
    EXPECT_FALSE(quvo::withinPixelLimit(std::uint64_t{1} << 32, std::uint64_t{1} << 32));
    EXPECT_EQ(quvo::pixelLimitText(20, 10), "20 x 10 = 200 pixels exceeds the limit of 100 pixels (QUVO_MAX_PIXELS)");
    // When the product does not fit in 64 bits, the text leaves it out rather than printing a
    // wrapped number.
    EXPECT_EQ(quvo::pixelLimitText(UINT64_MAX, 3).find("= "), std::string::npos);
}

}  // namespace
