// Memory admission: an operation or an import estimates the bytes it will
// hold and asks here before it allocates, so that an image too large for the
// machine is refused with a clear message instead of driving the system into
// swap or the out-of-memory killer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quvo {

// The bytes this process may still take: the smallest of MemAvailable in
// /proc/meminfo, the headroom of its cgroup and of every ancestor cgroup
// (v2 memory.max less memory.current, v1 memory.limit_in_bytes less
// memory.usage_in_bytes), the headroom under RLIMIT_AS (less VmSize) and
// RLIMIT_DATA (less VmData), and QUVO_MAX_MEMORY when it is set. A source that
// cannot be read sets no bound; with none at all the result is UINT64_MAX.
// Read afresh on every call, so that tests and tools may change the setting.
std::uint64_t availableMemory();

// What may still be taken by a job that already holds `held` bytes of its own:
// availableMemory()'s machine and process bounds as they are (what is held is
// already out of them), QUVO_MAX_MEMORY less held, since that setting bounds
// all that the job holds at once.
std::uint64_t availableMemory(std::uint64_t held);

// "" when bytes fit into availableMemory(), else
// "not enough memory for WHAT: needs 5.4 GB, 3.1 GB available".
// Sizes are decimal units (kB = 10^3, MB = 10^6, GB = 10^9) with one decimal
// and a decimal point whatever the locale; each size takes the largest unit it
// reaches, below 1 kB plain bytes. What is needed is rounded up and what is
// available rounded down, so that the two never print as the same number.
std::string memoryRefusal(std::string_view what, std::uint64_t bytes);
// The same for a job that holds `held` bytes already (availableMemory(held)).
std::string memoryRefusal(std::string_view what, std::uint64_t bytes, std::uint64_t held);

// The most that any request of this process has asked to hold (its bytes and
// what it held already), refused or not: what a run's peak was admitted as.
std::uint64_t largestRequest();

// The same text whatever is available, for a refusal found later (an
// allocation that failed): "not enough memory for WHAT: needs 5.4 GB, 3.1 GB
// available", without the needs part when bytes is 0 (not known).
std::string memoryShortage(std::string_view what, std::uint64_t bytes);

// QUVO_MAX_MEMORY's grammar: a whole number of bytes, optionally followed by
// K, M or G (either case) for powers of 1024. Empty, zero, negative, other
// suffixes or a value beyond 64 bits give nothing; such a setting is ignored,
// as a malformed QUVO_MAX_PIXELS is, and the machine's own bounds apply.
std::optional<std::uint64_t> parseMemorySetting(std::string_view text);

// A size as memoryRefusal writes it ("5.4 GB", "512 bytes"); roundUp picks
// the rounding direction of the decimal.
std::string memorySizeText(std::uint64_t bytes, bool roundUp);

}  // namespace quvo
