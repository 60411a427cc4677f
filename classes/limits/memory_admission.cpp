/*
 * Combines the kernel's memory figures and the QUVO_MAX_MEMORY setting into one count of bytes
 * still free, and words the refusal when a request exceeds it. Each source yields either a byte
 * count or no bound, and availableMemory folds them together with a running minimum. memoryRefusal
 * first records the request in a process-wide atomic maximum and then compares it with that
 * minimum. Nothing is reserved, so an answer describes only the moment at which it was computed.
 */
#include "memory_admission.h"

#include "system_files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace quvo {

namespace {

// The neutral start for every minimum below: a source without a bound leaves the others' result
// unchanged.
constexpr std::uint64_t kUnbounded = UINT64_MAX;

// Accepts digits only, up to the last character: from_chars takes neither a sign nor leading
// blanks for an unsigned type, and the check of p rejects trailing text, so "12x" gives nothing
// rather than 12. A value beyond 64 bits sets ec.
std::optional<std::uint64_t> parseWhole(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || p != end)
        return std::nullopt;
    return value;
}

// A single number from a cgroup file; "max" (no limit) gives nothing.
std::optional<std::uint64_t> readCount(const std::string& path) {
    const auto text = readSmallFile(path);
    if (!text)
        return std::nullopt;
    return parseWhole(trimmedText(*text));
}

// "Key:   1234 kB" from /proc/meminfo or /proc/self/status, in bytes.
std::optional<std::uint64_t> readKilobyteField(const std::string& path, std::string_view key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view view(line);
        // The size test comes first because it makes view[key.size()] a valid index. Requiring the
        // colon there keeps a key from matching a longer field name that merely starts with it.
        if (view.size() <= key.size() || view.substr(0, key.size()) != key || view[key.size()] != ':')
            continue;
        std::string_view rest = trimmedText(view.substr(key.size() + 1));
        if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "kB")
            rest = trimmedText(rest.substr(0, rest.size() - 2));
        const auto kilobytes = parseWhole(rest);
        // Checked by division before multiplying, since the product by 1024 could wrap to a small
        // number.
        if (!kilobytes || *kilobytes > kUnbounded / 1024)
            return std::nullopt;
        return *kilobytes * 1024;
    }
    return std::nullopt;
}

// An unknown usage counts as 0, so the whole limit remains. Usage at or above the limit gives 0
// instead of an unsigned wrap to a huge headroom.
std::uint64_t headroom(std::optional<std::uint64_t> limit, std::optional<std::uint64_t> used) {
    if (!limit)
        return kUnbounded;
    const std::uint64_t taken = used.value_or(0);
    return *limit > taken ? *limit - taken : 0;
}

// The least headroom of the cgroup at `path` under `mount` and of each of its
// ancestors, since any of them may hold the limit that stops us.
std::uint64_t cgroupHeadroom(const std::string& mount, std::string path, const char* limitFile,
                             const char* usageFile) {
    std::uint64_t least = kUnbounded;
    // Climbs one directory per turn and stops after reading the mount's own files: "/a/b" is
    // followed by "/a" and then by the empty path.
    while (true) {
        const std::string dir = mount + path;
        least = std::min(least, headroom(readCount(dir + "/" + limitFile), readCount(dir + "/" + usageFile)));
        if (path.empty() || path == "/")
            break;
        const auto slash = path.find_last_of('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    return least;
}

// The cgroups named in /proc/self/cgroup: "0::/path" for v2, "N:memory:/path"
// (the controller possibly among others) for v1.
std::uint64_t cgroupsHeadroom() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    std::uint64_t least = kUnbounded;
    while (std::getline(in, line)) {
        const auto first = line.find(':');
        // Without a first colon, second becomes npos as well, so the one test below rejects both
        // kinds of malformed line.
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            // A pure v2 hierarchy sits on /sys/fs/cgroup, a hybrid one on unified/.
            for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
                least = std::min(least, cgroupHeadroom(mount, path, "memory.max", "memory.current"));
            continue;
        }
        std::istringstream list(controllers);
        std::string controller;
        while (std::getline(list, controller, ','))
            if (controller == "memory")
                least = std::min(least, cgroupHeadroom("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes",
                                                       "memory.usage_in_bytes"));
    }
    return least;
}

std::uint64_t resourceHeadroom() {
    std::uint64_t least = kUnbounded;
#if defined(__linux__)
    const struct {
        int resource;
        const char* field;
    } limits[] = {{RLIMIT_AS, "VmSize"}, {RLIMIT_DATA, "VmData"}};
    for (const auto& limit : limits) {
        struct rlimit value {};
        // RLIM_INFINITY is skipped here so that it is not treated as a real limit with the usage
        // taken off it.
        if (getrlimit(limit.resource, &value) != 0 || value.rlim_cur == RLIM_INFINITY)
            continue;
        least = std::min(least, headroom(std::uint64_t{value.rlim_cur}, readKilobyteField("/proc/self/status", limit.field)));
    }
#endif
    return least;
}

}  // namespace

std::optional<std::uint64_t> parseMemorySetting(std::string_view text) {
    std::uint64_t scale = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 'K': case 'k': scale = std::uint64_t{1} << 10; break;
        case 'M': case 'm': scale = std::uint64_t{1} << 20; break;
        case 'G': case 'g': scale = std::uint64_t{1} << 30; break;
        default: break;
        }
        // A scale other than 1 means that a suffix was recognised. "2G" leaves "2" and gives 2 *
        // 2^30 = 2147483648, while "K" alone leaves an empty text, which parseWhole refuses.
        if (scale != 1)
            text.remove_suffix(1);
    }
    const auto value = parseWhole(text);
    if (!value || *value == 0 || *value > kUnbounded / scale)
        return std::nullopt;
    return *value * scale;
}

std::uint64_t availableMemory() { return availableMemory(0); }

std::uint64_t availableMemory(std::uint64_t held) {
    std::uint64_t least = readKilobyteField("/proc/meminfo", "MemAvailable").value_or(kUnbounded);
    least = std::min(least, cgroupsHeadroom());
    least = std::min(least, resourceHeadroom());
    // Only this bound has held subtracted; the figures above already reflect memory in use, and
    // subtracting it there would count it twice.
    if (const char* setting = std::getenv("QUVO_MAX_MEMORY"))
        if (const auto bound = parseMemorySetting(setting))
            least = std::min(least, headroom(*bound, held));
    return least;
}

std::string memorySizeText(std::uint64_t bytes, bool roundUp) {
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr std::array<std::pair<std::uint64_t, const char*>, 5> units{{
        {1'000, "kB"}, {1'000'000, "MB"}, {1'000'000'000, "GB"}, {1'000'000'000'000, "TB"},
        {1'000'000'000'000'000, "PB"},
    }};
    std::size_t unit = 0;
    // Sizes under 1000 have returned already, so starting at kB is right for whatever gets here.
    while (unit + 1 < units.size() && bytes >= units[unit + 1].first)
        ++unit;
    std::uint64_t tenths = 0;
    while (true) {
        const std::uint64_t step = units[unit].first / 10;
        // Integer arithmetic in tenths of the unit: 5,350,000,000 bytes in GB have a step of
        // 100,000,000, giving 53 with a remainder, hence "5.4 GB" rounded up and "5.3 GB" rounded
        // down.
        tenths = bytes / step + (roundUp && bytes % step != 0 ? 1 : 0);
        // 999.95 MB rounded up reads better as 1.0 GB than as 1000.0 MB.
        if (tenths < 10000 || unit + 1 == units.size())
            break;
        ++unit;
    }
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit].second;
}

namespace {

// Readers of one series may ask from several threads at once.
std::atomic<std::uint64_t> largestAsked{0};

std::string shortageText(std::string_view what, std::uint64_t bytes, std::uint64_t available) {
    std::string text = "not enough memory for ";
    text += what;
    text += ": ";
    if (bytes != 0)
        text += "needs " + memorySizeText(bytes, true) + ", ";
    text += memorySizeText(available, false) + " available";
    return text;
}

}  // namespace

std::string memoryRefusal(std::string_view what, std::uint64_t bytes) { return memoryRefusal(what, bytes, 0); }

std::string memoryRefusal(std::string_view what, std::uint64_t bytes, std::uint64_t held) {
    // Saturates instead of wrapping, so that a huge estimate is not recorded as a small one.
    const std::uint64_t asked = bytes > kUnbounded - held ? kUnbounded : bytes + held;
    std::uint64_t largest = largestAsked.load(std::memory_order_relaxed);
    // A failed exchange reloads largest, so the loop ends once this thread has stored its value or
    // another has stored one at least as large. Relaxed order suffices because no other data is
    // published through this number.
    while (asked > largest && !largestAsked.compare_exchange_weak(largest, asked, std::memory_order_relaxed)) {
    }
    const std::uint64_t available = availableMemory(held);
    // Compares bytes rather than asked, because availableMemory(held) has already allowed for what
    // is held.
    if (bytes <= available)
        return {};
    return shortageText(what, bytes, available);
}

std::uint64_t largestRequest() { return largestAsked.load(std::memory_order_relaxed); }

std::string memoryShortage(std::string_view what, std::uint64_t bytes) {
    // Takes held as 0 and leaves the recorded maximum alone.
    return shortageText(what, bytes, availableMemory());
}

}  // namespace quvo
