// Read through /proc and /sys as plain files, so that the library stays on
// the standard library alone.
#include "cpu_budget.h"

#include "system_files.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <vector>

namespace workers {

namespace {

// Takes the text only when from_chars consumes it to the end, so "max", "12a" and a number too
// large for long long give nothing. A minus sign is accepted: the -1 of an unlimited v1 quota
// passes here and is turned away by quotaOver.
std::optional<long long> wholeNumber(std::string_view s) {
    long long v = 0;
    const char* last = s.data() + s.size();
    const auto [end, ec] = std::from_chars(s.data(), last, v);
    if (s.empty() || ec != std::errc() || end != last)
        return std::nullopt;
    return v;
}

// Rounds up: 150000 over 100000 gives (150000 + 99999) / 100000 = 2, and a tenth of a CPU still
// counts as 1. The cap at 2^30 keeps the cast to int in range.
std::optional<int> quotaOver(long long quota, long long period) {
    if (quota <= 0 || period <= 0)
        return std::nullopt;
    return static_cast<int>(std::min<long long>((quota + period - 1) / period, 1 << 30));
}

// The smallest quota from the group at path up to the hierarchy's root;
// quotaIn reads one group's quota.
template <class QuotaIn>
std::optional<int> smallestQuota(std::string path, QuotaIn quotaIn) {
    std::optional<int> best;
    for (;;) {
        if (const std::optional<int> q = quotaIn(path))
            best = best ? std::min(*best, *q) : *q;
        // The path is tested after its group was read, so the root counts too: "/a/b" is followed
        // by "/a" and then by the empty path, which ends the walk.
        const auto slash = path.find_last_of('/');
        if (path.empty() || slash == std::string::npos)
            break;
        path.erase(slash);
    }
    return best;
}

std::optional<int> affinityCpus(const std::string& root) {
    const std::optional<std::string> status = quvo::readSmallFile(root + "proc/self/status");
    if (!status)
        return std::nullopt;
    std::istringstream lines(*status);
    const std::string_view key = "Cpus_allowed_list:";
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(key))
            return cpusInList(quvo::trimmedText(std::string_view(line).substr(key.size())));
    return std::nullopt;
}

// Every line of the process's cgroup file can name a group in another hierarchy, v2 or v1; the
// smallest quota found in any of them wins, as all of them bind at once.
std::optional<int> quotaCpus(const std::string& root) {
    const std::optional<std::string> groups = quvo::readSmallFile(root + "proc/self/cgroup");
    if (!groups)
        return std::nullopt;
    std::optional<int> best;
    auto keep = [&best](std::optional<int> q) {
        if (q)
            best = best ? std::min(*best, *q) : *q;
    };
    std::istringstream lines(*groups);
    for (std::string line; std::getline(lines, line);) {
        // id:controllers:path
        const auto first = line.find(':');
        // A missing first colon is passed on as npos, so the one test below rejects lines lacking
        // either colon. Later colons stay part of the path.
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        // The root group "/" becomes empty, so that appending it to a mount point adds no second
        // slash and the walk reads it just once.
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        // Hierarchy 0 with an empty controller list is how the kernel writes the cgroup v2 entry.
        if (line.starts_with("0::")) {
            keep(smallestQuota(path, [&](const std::string& group) -> std::optional<int> {
                const std::optional<std::string> text =
                    quvo::readSmallFile(root + "sys/fs/cgroup" + group + "/cpu.max");
                // A group without a cpu.max file, as the v2 root is, sets no bound and the walk
                // goes on above it.
                return text ? cpusInQuota(*text) : std::nullopt;
            }));
            continue;
        }
        // cgroup v1: the cpu controller, mounted alone or with cpuacct.
        std::istringstream names(controllers);
        bool cpu = false;
        // Whole names are compared because cpuset and cpuacct also begin with "cpu".
        for (std::string name; std::getline(names, name, ',');)
            cpu = cpu || name == "cpu";
        if (!cpu)
            continue;
        for (const char* mount : {"sys/fs/cgroup/cpu", "sys/fs/cgroup/cpu,cpuacct"}) {
            keep(smallestQuota(path, [&](const std::string& group) -> std::optional<int> {
                const std::string dir = root + mount + group;
                const std::optional<std::string> quota = quvo::readSmallFile(dir + "/cpu.cfs_quota_us");
                const std::optional<std::string> period = quvo::readSmallFile(dir + "/cpu.cfs_period_us");
                // Quota and period must come from the same group; one without the other gives no
                // ratio.
                if (!quota || !period)
                    return std::nullopt;
                const auto q = wholeNumber(quvo::trimmedText(*quota));
                const auto p = wholeNumber(quvo::trimmedText(*period));
                return q && p ? quotaOver(*q, *p) : std::nullopt;
            }));
        }
    }
    return best;
}

}  // namespace

// Counts inclusive ranges: "0-3,8,10-11" gives 4 + 1 + 2 = 7. One bad range, such as "5-2",
// discards the whole list rather than giving a partial count.
std::optional<int> cpusInList(std::string_view list) {
    list = quvo::trimmedText(list);
    if (list.empty())
        return std::nullopt;
    long long count = 0;
    while (!list.empty()) {
        const auto comma = list.find(',');
        // Without a comma, npos as the length takes all that is left; the same holds for a range
        // without a dash, where lo also serves as hi.
        const std::string_view range = list.substr(0, comma);
        const auto dash = range.find('-');
        const auto lo = wholeNumber(range.substr(0, dash));
        const auto hi = dash == std::string_view::npos ? lo : wholeNumber(range.substr(dash + 1));
        if (!lo || !hi || *lo < 0 || *hi < *lo)
            return std::nullopt;
        count += *hi - *lo + 1;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return static_cast<int>(std::min<long long>(count, 1 << 30));
}

std::optional<int> cpusInQuota(std::string_view cpuMax) {
    cpuMax = quvo::trimmedText(cpuMax);
    const auto space = cpuMax.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const auto quota = wholeNumber(cpuMax.substr(0, space));  // "max": no quota
    const auto period = wholeNumber(quvo::trimmedText(cpuMax.substr(space + 1)));
    if (!quota || !period)
        return std::nullopt;
    return quotaOver(*quota, *period);
}

// Either source may be missing on its own, and the other then decides alone.
std::optional<int> usableCpus(const std::string& root) {
    const std::optional<int> mask = affinityCpus(root);
    const std::optional<int> quota = quotaCpus(root);
    if (mask && quota)
        return std::min(*mask, *quota);
    return mask ? mask : quota;
}

}  // namespace workers
