// The scales a view steps through: 1/32 ... 1/2, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32.
#pragma once

#include "view_raster.h"

#include <QSize>

#include <array>
#include <string>

namespace zoom {

inline constexpr std::array<ViewScale, 15> kSteps = {{{1, 32}, {1, 16}, {1, 8}, {1, 4}, {1, 2}, {1, 1}, {2, 1},
                                                      {3, 1}, {4, 1}, {6, 1}, {8, 1}, {12, 1}, {16, 1}, {24, 1},
                                                      {32, 1}}};
inline constexpr int kActualSize = 5;

// The step of a scale, or the nearest one below it.
int stepOf(ViewScale scale);
// The largest step at which a picture of w x h elements fits into room, no
// larger than the step given (the smallest step when none fits).
int fittingStep(int w, int h, QSize room, int largest = static_cast<int>(kSteps.size()) - 1);
// "100%", "12.5%", "3.125%", "800%".
std::string percent(ViewScale scale);

}  // namespace zoom
