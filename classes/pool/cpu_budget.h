// How many CPUs the process may really use: the CPUs of its affinity mask
// (taskset, a batch system's CPU set), fewer when its control group's CPU
// quota is smaller. hardware_concurrency() counts every CPU of the machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace workers {

// The number of CPUs in a kernel CPU list such as "0-3,8,10-11"; nothing for
// a malformed or empty list.
std::optional<int> cpusInList(std::string_view list);

// The whole CPUs a quota allows, rounded up: "200000 100000" (cgroup v2's
// cpu.max) gives 2, "150000 100000" gives 2, "max 100000" nothing.
std::optional<int> cpusInQuota(std::string_view cpuMax);

// The smaller of the CPUs in the affinity mask and the quota of the process's
// control group and those above it; nothing when neither can be read.
// root is where /proc and /sys are found (tests point it elsewhere).
std::optional<int> usableCpus(const std::string& root = "/");

}  // namespace workers
