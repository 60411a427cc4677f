/*
 * Picks entries of the kSteps table for a scale or for the room available, and writes scales as
 * percentages.
 */
#include "zoom_steps.h"

#include <charconv>
#include <string>

namespace zoom {

// Compares fractions by cross-multiplying in 64 bits, without rounding. The last match wins, so
// kSteps must ascend; a scale below them all gives 0.
int stepOf(ViewScale scale) {
    int best = 0;
    for (int i = 0; i < static_cast<int>(kSteps.size()); ++i)
        if (static_cast<long long>(kSteps[i].num) * scale.den <= static_cast<long long>(scale.num) * kSteps[i].den)
            best = i;
    return best;
}

int fittingStep(int w, int h, QSize room, int largest) {
    for (int i = largest; i > 0; --i)
        if (pictureExtent(w, kSteps[i]) <= room.width() && pictureExtent(h, kSteps[i]) <= room.height())
            return i;
    return 0;
}

std::string percent(ViewScale scale) {
    // Written with to_chars: the decimal point whatever the locale.
    char text[32];
    const double value = 100.0 * scale.num / scale.den;
    // One byte is held back for the percent sign: 1/8 becomes "12.5%".
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
    *end = '%';
    return std::string(text, end + 1);
}

}  // namespace zoom
