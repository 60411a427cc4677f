// How the container's passes over its planes are cut into tasks for the
// worker pool.
#pragma once

#include "worker_pool.h"

#include <algorithm>
#include <cstddef>

namespace quvo {

// Elements per task when a plane's rows or elements are split over the
// workers. A copy or a magnitude costs a few operations an element and needs
// large tasks to outweigh handing them out; the window measures and the
// smoothing cost tens to hundreds, so smaller tasks share them out more evenly.
using workers::kElementsPerTask;
inline constexpr std::size_t kWindowElementsPerTask = std::size_t{1} << 14;

// Tasks of whole rows (x) of ydim elements, about elements each.
inline std::size_t rowsPerTask(int ydim, std::size_t elements) {
    return std::max<std::size_t>(1, elements / static_cast<std::size_t>(std::max(ydim, 1)));
}

}  // namespace quvo
