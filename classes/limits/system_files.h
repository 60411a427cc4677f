// Small text files of /proc and /sys (cgroup limits, process status), read
// with the standard library alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quvo {

// The whole file, or nothing when it cannot be opened.
std::optional<std::string> readSmallFile(const std::string& path);

// text without the blanks, tabs and line ends around it.
std::string_view trimmedText(std::string_view text);

}  // namespace quvo
