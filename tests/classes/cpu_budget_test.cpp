#include "cpu_budget.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(CpuBudget, ListsAndQuotasAreCounted) {
    struct ListCase {
        const char* text;
        int want;  // 0: refused
    };
    for (const ListCase& c : {ListCase{"0", 1}, {"0-1", 2}, {"0-3,8,10-11\n", 7}, {"4-7", 4}, {"", 0}, {"3-1", 0},
                              {"0-", 0}, {"a", 0}, {"0,,1", 0}})
        EXPECT_EQ(workers::cpusInList(c.text).value_or(0), c.want) << "'" << c.text << "'";
    struct QuotaCase {
        const char* text;
        int want;  // 0: no quota
    };
    for (const QuotaCase& c : {QuotaCase{"200000 100000\n", 2}, {"150000 100000", 2}, {"50000 100000", 1},
                               {"max 100000", 0}, {"-1 100000", 0}, {"100000", 0}, {"", 0}})
        EXPECT_EQ(workers::cpusInQuota(c.text).value_or(0), c.want) << "'" << c.text << "'";
}

void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// A fake /proc and /sys: the affinity mask, and the quota of the process's
// group or of one above it, whichever is smallest, decide.
TEST(CpuBudget, SmallerOfMaskAndTheQuotasUpTheHierarchy) {
    struct Case {
        const char* cpus;
        const char* group;     // the quota of the process's own group
        const char* parent;    // the quota of the group above it
        int want;
    };
    for (const Case& c : {Case{"0-7", "max 100000", "max 100000", 8}, {"0-7", "250000 100000", "max 100000", 3},
                          {"0-7", "max 100000", "100000 100000", 1}, {"0-1", "400000 100000", "max 100000", 2}}) {
        TempDir dir;
        const std::string root = dir.path() + "/";
        write(root + "proc/self/status", std::string("Name:\tx\nCpus_allowed_list:\t") + c.cpus + "\n");
        write(root + "proc/self/cgroup", "0::/jobs/job1\n");
        write(root + "sys/fs/cgroup/jobs/job1/cpu.max", c.group);
        write(root + "sys/fs/cgroup/jobs/cpu.max", c.parent);
        EXPECT_EQ(workers::usableCpus(root).value_or(0), c.want) << c.cpus << " " << c.group << " " << c.parent;
    }
    // cgroup v1's quota files count as well.
    TempDir dir;
    const std::string root = dir.path() + "/";
    write(root + "proc/self/status", "Cpus_allowed_list:\t0-15\n");
    write(root + "proc/self/cgroup", "4:memory:/x\n3:cpu,cpuacct:/slurm/job7\n");
    write(root + "sys/fs/cgroup/cpu,cpuacct/slurm/job7/cpu.cfs_quota_us", "300000\n");
    write(root + "sys/fs/cgroup/cpu,cpuacct/slurm/job7/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(workers::usableCpus(root).value_or(0), 3);
    // Nothing readable: nothing known.
    TempDir empty;
    EXPECT_FALSE(workers::usableCpus(empty.path() + "/"));
}

}  // namespace
