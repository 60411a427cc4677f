// Memory admission: the setting's grammar, the refusal text, and the bounds
// that the machine and the process limits put on what may be taken.
#include "memory_admission.h"
#include "operation_memory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Holds the setting for one scope, with null meaning no setting. The destructor removes the
// variable and does not bring back an earlier value, so two of these must not overlap: the end of
// the inner one would clear the outer one's setting.
struct MemoryEnv {
    explicit MemoryEnv(const char* value) {
        if (value)
            setenv("QUVO_MAX_MEMORY", value, 1);
        else
            unsetenv("QUVO_MAX_MEMORY");
    }
    ~MemoryEnv() { unsetenv("QUVO_MAX_MEMORY"); }
};

// The colon in the match keeps a key from matching a longer name that it begins. stoull skips the
// blanks before the number and stops at the unit; the kernel counts in units of 1024 bytes. Gives
// 0 when no line has the key.
std::uint64_t statusBytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stoull(line.substr(key.size() + 1)) * 1024;
    return 0;
}

TEST(MemoryAdmission, SettingGrammar) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"1000", 1000},
        {"4K", 4096},
        {"3m", 3u << 20},
        {"2G", std::uint64_t{2} << 30},
        {"18446744073709551615", UINT64_MAX},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"G", std::nullopt},
        {"12x", std::nullopt},
        {"1.5G", std::nullopt},
        {"12 M", std::nullopt},
        {"17179869184G", std::nullopt},  // 2^64 bytes: beyond 64 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(quvo::parseMemorySetting(c.text), c.expected) << '"' << c.text << '"';
}

// Opposite rounding keeps a refusal from showing two equal sizes: 1048577 bytes needed against
// 1048576 available read 1.1 MB and 1.0 MB. Rounding up can also carry into the next unit, as
// 999950001 would be 1000.0 MB and so becomes 1.0 GB.
TEST(MemoryAdmission, SizeTextRoundsNeedsUpAndAvailableDown) {
    const struct {
        std::uint64_t bytes;
        bool up;
        const char* expected;
    } cases[] = {
        {0, false, "0 bytes"},           {1, true, "1 byte"},
        {999, true, "999 bytes"},        {1000, true, "1.0 kB"},
        {5'400'000'000, true, "5.4 GB"}, {5'400'000'001, true, "5.5 GB"},
        {3'199'999'999, false, "3.1 GB"}, {1'048'576, false, "1.0 MB"},
        {999'950'001, true, "1.0 GB"},   {999'950'001, false, "999.9 MB"},
        {UINT64_MAX, true, "18446.8 PB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quvo::memorySizeText(c.bytes, c.up), c.expected) << c.bytes;
}

TEST(MemoryAdmission, RefusalNamesWhatAndBothSizes) {
    MemoryEnv env("1M");
    EXPECT_EQ(quvo::availableMemory(), 1u << 20);
    // A need exactly equal to what is available is admitted, and the empty text means no refusal.
    EXPECT_EQ(quvo::memoryRefusal("fft", 1u << 20), "");
    EXPECT_EQ(quvo::memoryRefusal("fft", 5'400'000'000), "not enough memory for fft: needs 5.4 GB, 1.0 MB available");
    // The decimal point stays whatever the locale would write.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        // Runs only where this locale is installed, since setlocale otherwise returns null.
        EXPECT_EQ(quvo::memoryRefusal("x", 2'500'000), "not enough memory for x: needs 2.5 MB, 1.0 MB available");
        std::setlocale(LC_ALL, "C");
    }
}

// The expected values are bytes per element times 256 x 256 = 65536 elements: 21 without scratch,
// 29 with the transform's.
TEST(MemoryAdmission, OperationBytesCountPlanesAndScratchWithoutWrapping) {
    using quvo::Scratch;
    EXPECT_EQ(quvo::operationBytes(256, 256, Scratch::none), 21u * 65536);
    EXPECT_EQ(quvo::operationBytes(256, 256, Scratch::transform), 29u * 65536);
    EXPECT_EQ(quvo::operationBytes(256, 256, Scratch::gaussFilter, 2), 46u * 65536);
    EXPECT_EQ(quvo::operationBytes(0, 256, Scratch::transform), 0u);
    // 2^62 elements fit 64 bits but their bytes do not; in the next case the element count itself
    // overflows. Both must give the largest value, as a wrapped one could look small enough to
    // admit.
    EXPECT_EQ(quvo::operationBytes(std::uint64_t{1} << 32, std::uint64_t{1} << 30, Scratch::none), UINT64_MAX);
    EXPECT_EQ(quvo::operationBytes(UINT64_MAX, 2, Scratch::none), UINT64_MAX);
}

TEST(MemoryAdmission, MalformedSettingLeavesTheMachinesBound) {
    std::uint64_t machine = 0;
    {
        // The inner scope ends before the malformed setting is made, so this destructor cannot
        // remove it.
        MemoryEnv env(nullptr);
        machine = quvo::availableMemory();
    }
    MemoryEnv env("lots");
    // Other processes move MemAvailable meanwhile; a malformed setting must
    // not cut the bound to nothing nor lift it beyond the machine's.
    EXPECT_GT(quvo::availableMemory(), machine / 2);
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    std::uint64_t kilobytes = 0;
    // The loop ends at the first line that breaks the name, number, unit pattern; MemTotal comes
    // before that.
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemTotal:") {
            EXPECT_LE(quvo::availableMemory(), kilobytes * 1024);
        }
    }
}

TEST(MemoryAdmission, AddressSpaceLimitBoundsWhatIsAvailable) {
    // In a child, so that the limit cannot hurt the rest of the tests.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsetenv("QUVO_MAX_MEMORY");
        const std::uint64_t room = std::uint64_t{64} << 20;
        // RLIMIT_AS counts what is already mapped, so the present size is added to leave 64 MiB
        // free.
        const rlim_t limit = statusBytes("VmSize") + room;
        struct rlimit value{limit, limit};
        if (setrlimit(RLIMIT_AS, &value) != 0)
            _exit(2);
        const std::uint64_t available = quvo::availableMemory();
        // Reading /proc takes a little address space of its own.
        _exit(available <= room && available > room / 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has meaning only if no signal ended the child: 1 is a wrong bound, 2 a limit
    // that could not be set.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
