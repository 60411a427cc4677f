// The extension test that the readers, writers and the tool's options share.
#include "file_names.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNames, EndsWithNoCaseFoldsBothSides) {
    struct Case {
        const char* text;
        const char* tail;
        bool want;
    };
    // The whole tail must match at the very end: "png" lacks the dot, and "a.tiff" ends in "tiff",
    // not ".tif". An empty tail fits any text, the empty one included, while an empty text fits no
    // other tail.
    const Case cases[] = {
        {"a.png", ".png", true},   {"A.PNG", ".png", true},  {"a.png", ".PNG", true},   {"dir/a.Tiff", ".tiff", true},
        {".png", ".png", true},    {"png", ".png", false},   {"a.tiff", ".tif", false}, {"a.png.bak", ".png", false},
        {"a.pngx", ".png", false}, {"", ".png", false},      {"a", "", true},           {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quvo::endsWithNoCase(c.text, c.tail), c.want) << '"' << c.text << "\" / \"" << c.tail << '"';
}

}  // namespace
