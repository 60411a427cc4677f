// Comparisons of file names with the extensions that choose a reader or a
// writer. Names that must match exactly use std::string_view::ends_with.
#pragma once

#include <string_view>

namespace quvo {

// True when text ends in tail, letters compared without case (as
// std::tolower folds them); an empty tail ends every text.
bool endsWithNoCase(std::string_view text, std::string_view tail);

}  // namespace quvo
